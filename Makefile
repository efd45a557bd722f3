# make test           build and run the whole test suite (CTest)
# make test-sanitize  the same tests built with AddressSanitizer and UBSan
# make demo           build and run the example animal model (examples/)
# make fuzz           build the libFuzzer targets (fuzz/) with clang and run
#                     each for FUZZ_SECONDS (default 60); FUZZ_TARGETS picks some
# Each installs the missing Debian packages first.

MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=

.PHONY: deps build test build-sanitize test-sanitize demo fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

build-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZAV_SANITIZE=ON >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)

test-sanitize: build-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

demo: build
	@bash examples/run_demo.sh $(BUILD)

fuzz: build
	@bash scripts/install-deps.sh clang-14 libclang-rt-14-dev libomp-14-dev
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
