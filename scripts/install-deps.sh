#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Safe to run again: it does nothing when everything is present. Further
# package names on the command line are installed the same way (make fuzz
# passes clang, the format check clang-format, the benchmarks their peers).
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libgtest-dev
  libopenblas-dev liblapack-dev liblapacke-dev
  libmumps-seq-dev libmetis-dev
  gzip xz-utils bzip2
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq </dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
