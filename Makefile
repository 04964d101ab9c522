# make demo: build and run the example.  make test: build and run every test, then again
# under AddressSanitizer and UndefinedBehaviorSanitizer.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)

.PHONY: all deps build build-sanitize windows test-windows demo pictures bench soak fuzz test test-fast format clean

all: build

deps:
	@scripts/setup-deps

build: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	@cmake --build $(BUILD) -j $(JOBS)

build-sanitize: deps
	@test -f $(SANITIZE_BUILD)/CMakeCache.txt || cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVRIN_SANITIZE=ON
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)

# The engine for Windows, cross-built with mingw-w64 into build-windows/: for now the engine's
# core, as static libraries; the Windows platform comes next.
windows:
	@scripts/setup-deps windows
	@test -f $(WINDOWS_BUILD)/CMakeCache.txt || cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The Windows build's tests, run under Wine in a prefix of their own that goes afterwards.
test-windows: windows
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target formats_tests
	@scripts/wine-run $(WINDOWS_BUILD)/bin/formats_tests.exe

demo: build
	@scripts/demo $(BUILD)

# The benchmarks: the hot paths, then installs and uninstalls against cp -a and rm -rf, the
# start-up and the memory (bench/results.md gets the table).
bench: build
	@$(BUILD)/bin/micro_bench --benchmark_min_time=0.2
	@bench/install.sh $(BUILD)

# The kill sweep: a 2,000-file product installed, repaired and uninstalled, each run killed at
# one of a hundred points, then what a user runs next; the table of what each left.
soak: build
	@SOAK_POINTS=$${SOAK_POINTS:-100} SOAK_FILES=$${SOAK_FILES:-2000} $(BUILD)/bin/soak_tests

# The fuzzers: every reader of outside data fed mutated inputs for FUZZ_SECONDS each (default
# 60), built with clang's libFuzzer and both sanitizers; a table of the runs at the end.
# make test replays their corpus and every input that ever failed.
fuzz:
	@scripts/setup-deps fuzz
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIN_FUZZ=ON
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@scripts/fuzz $(FUZZ_BUILD)

# The pictures of the hello wizard in docs/pictures, drawn by the build tool's preview.
pictures: build
	@scripts/pictures $(BUILD)

# The tests of the optimized build only, for a quick round while working.
test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test: build build-sanitize
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
