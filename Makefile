# make run   - installs what is missing, builds the game, its shader compiler's helper and the
#              generated data (no test program), starts the game on the bundled data
# make game  - the same build without starting the game
# make test  - installs what is missing, builds everything, runs every test through CTest (headless)
# make test-asan - the same tests built with AddressSanitizer, LeakSanitizer and UBSan
#                  in a folder of their own ($(BUILD)-asan)
# make test-whole - after make test (or make test-asan with BUILD=build-asan): runs every test
#                  program whole, once in its order and once shuffled with a fixed seed, so a
#                  test that leans on what another left behind fails (CTest runs one test per
#                  process and cannot see that)
# make fuzz  - builds the fuzz targets of tests/fuzz with clang, libFuzzer and the sanitizers
#              in $(BUILD)-fuzz and runs each for FUZZ_SECONDS (default 60); FUZZ_TARGETS picks
#              some ("lwo tga"), FUZZ_JOBS how many run at once (default 3)
# make bench - builds and runs the benchmarks in bench/; every program runs, and the run fails
#              when one of them failed
# make bench-smoke - the same programs, each benchmark run once briefly (figures not judged);
#                  fails when a program fails or a benchmark stops with an error

BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Tests run headless: SDL's offscreen video driver (Mesa's software OpenGL), no sound card,
# and a user folder of their own under the build folder.
TEST_ENV = SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$(abspath $(BUILD))/test-home

# The sanitizer build: Debug at -O1 (see CMakeLists.txt), no benchmarks. Leak detection is
# on for everything, with no suppressions.
ASAN_BUILD ?= $(BUILD)-asan
ASAN_TEST_ENV = SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$(abspath $(ASAN_BUILD))/test-home

.PHONY: all deps configure build game run test test-asan test-whole fuzz fuzz-build bench bench-smoke clean

all: build

deps:
	tools/setup-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# Only what the game needs: the game, vellmoor-shaderc, the data generators and their data.
game: configure
	cmake --build $(BUILD) -j$(JOBS) --target game

# The game reads its data from the folder it starts in (the one that holds data/).
run: game
	./$(BUILD)/vellmoor

# CTest starts the tests it knows to take long first (its cost data, which it keeps in the build
# folder after each run), so that the long game tests and fuzz replays do not begin last and hold
# up the end of a run. A build folder that has not run its tests yet starts from the times of an
# earlier run (tests/ctest-costs.txt: the tests that took 8 s or more in a run of the sanitizer build).
seed_test_costs = [ -f $(1)/Testing/Temporary/CTestCostData.txt ] || { mkdir -p $(1)/Testing/Temporary && \
  cp tests/ctest-costs.txt $(1)/Testing/Temporary/CTestCostData.txt; }

# Each test runs once: the tests of the whole game step its clock in fixed frames, so they do
# not depend on the machine's speed or load.
test: build
	mkdir -p $(BUILD)/test-home
	$(call seed_test_costs,$(BUILD))
	cd $(BUILD) && $(TEST_ENV) ctest --output-on-failure -j$(JOBS)

# Each test runs once: a test program runs its leak check itself when its tests are done (see
# tests/support/testmain.cpp), before the OpenGL driver's threads are torn down.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DASAN=ON -DVM_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	mkdir -p $(ASAN_BUILD)/test-home
	$(call seed_test_costs,$(ASAN_BUILD))
	cd $(ASAN_BUILD) && $(ASAN_TEST_ENV) ctest --output-on-failure -j$(JOBS)

# Every test program of an existing build as one process, its tests in order and then
# shuffled with seed 68; JOBS programs at once. Each failing program and order is named.
WHOLE_SEED ?= 68
test-whole:
	mkdir -p $(BUILD)/test-home
	@ls $(BUILD)/tests/test_* | while read -r t; do [ -x "$$t" ] && echo "$$(realpath $$t)"; done | \
	  xargs -P $(JOBS) -I{} sh -c 'cd $(BUILD) && for order in "" "--gtest_shuffle --gtest_random_seed=$(WHOLE_SEED)"; do \
	    $(TEST_ENV) {} $$order > /dev/null 2>&1 || { echo "FAILED: {} $$order"; exit 1; }; done'

# The fuzz build: clang, the engine instrumented for libFuzzer's coverage, AddressSanitizer and
# UBSan (Debug at -O1), and only the fuzz targets with the demo data they read (the generators
# run first, so a fresh clone needs nothing from `make test`). tests/fuzz/run-fuzzers replays each
# target's kept inputs, then fuzzes it; a fault fails the run and names its input.
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_JOBS ?= 3
FUZZ_CXXFLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -O1 -g -fno-omit-frame-pointer
FUZZ_CFLAGS = -fsanitize=fuzzer-no-link,address,undefined -O1

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVM_FUZZ=ON \
	  "-DCMAKE_CXX_FLAGS=$(FUZZ_CXXFLAGS)" "-DCMAKE_C_FLAGS=$(FUZZ_CFLAGS)" $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_all

fuzz: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) tests/fuzz/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVM_BUILD_TESTS=OFF -DVM_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j$(JOBS)
	@failed=0; for b in $(BUILD)-bench/bench/bench_*; do [ -x "$$b" ] || continue; \
	  "$$b" || { echo "FAILED: $$b (exit code $$?)"; failed=1; }; done; exit $$failed

bench-smoke: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DVM_BUILD_TESTS=OFF -DVM_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j$(JOBS)
	mkdir -p $(BUILD)-bench/test-home
	SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$(abspath $(BUILD))-bench/test-home bench/smoke $(BUILD)-bench/bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(ASAN_BUILD) $(FUZZ_BUILD)
