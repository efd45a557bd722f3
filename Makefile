# make test           build and run the whole test suite (CTest)
# make test-sanitize  the same tests built with AddressSanitizer and UBSan
# make demo           build and run the example animal model (examples/)
# make fuzz           build the libFuzzer targets (fuzz/) with clang and run
#                     each for a fixed number of executions (FUZZ_RUNS overrides
#                     every target's own) from the seed FUZZ_SEED (default 1),
#                     FUZZ_PARALLEL (default 4) at once; FUZZ_TARGETS picks some.
#                     Runs, not seconds, so that CI and a local run of one commit
#                     try the same inputs whatever the machine's speed or load.
#                     FUZZ_SECONDS=N instead runs each for N seconds and keeps the
#                     corpus (exploratory rounds, e.g. with other seeds)
# make format-check   clang-format check of every source (make format applies it)
# make bench-build    build every benchmark program without running it
# Each installs the missing Debian packages first.

MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?=
FUZZ_RUNS ?=
FUZZ_SEED ?= 1
FUZZ_PARALLEL ?= 4
FUZZ_TARGETS ?=
# Extra CMake settings, for example CMAKE_ARGS=-DZAV_WERROR=ON in CI.
CMAKE_ARGS ?=

.PHONY: deps build test build-sanitize test-sanitize demo fuzz format format-check bench-build clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

build-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZAV_SANITIZE=ON $(CMAKE_ARGS) >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)

# The sanitizer run leaves out the end-to-end comparison of every sparse REML
# method (seven minutes under the sanitizers), the units table's two-trait
# and EM cases and the EM tests' long runs (minutes each there); the release
# run keeps them, and the sparse solver's own tests, the units table's AI
# and QORN cases on the animal model and the other EM tests run here.
SAN_EXCLUDE ?= ZavaiRun.SparseMethodsGiveTheDensePathsLikelihoodAndEstimates|ZavaiUnits.*(two_traits_|method[0-9]?[23][^0-9])|ZavaiEm.(EmReports|TervikEm)

test-sanitize: build-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -E '$(SAN_EXCLUDE)'

demo: build
	@bash examples/run_demo.sh $(BUILD)

fuzz: build
	@bash scripts/install-deps.sh clang-14 libclang-rt-14-dev libomp-14-dev
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_SEED=$(FUZZ_SEED) \
	  FUZZ_PARALLEL=$(FUZZ_PARALLEL) JOBS=$(JOBS) \
	  bash fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_TARGETS)

SOURCES = git ls-files -z '*.cpp' '*.h'

format:
	@bash scripts/install-deps.sh clang-format
	@$(SOURCES) | xargs -0 clang-format -i

format-check:
	@bash scripts/install-deps.sh clang-format
	@$(SOURCES) | xargs -0 clang-format --dry-run -Werror

bench-build: build
	@bash bench/build_all.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
