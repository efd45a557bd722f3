#!/usr/bin/env bash
# Installs the peer libraries the benchmarks compare against (SuiteSparse
# CHOLMOD), only when missing. Peers are never a build or test dependency
# of the package: only the benchmarks call this.
set -euo pipefail
exec bash "$(cd "$(dirname "$0")/.." && pwd)/scripts/install-deps.sh" libsuitesparse-dev
