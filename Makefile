# Thin wrapper over the CMake presets. `make run` and `make test` set up everything
# they need on a fresh Debian/Ubuntu machine.
JOBS ?= $(shell nproc)

.PHONY: all deps build run test asan tsan fuzz fuzz-long soak bench package clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

# Builds the window's program and what it links, nothing else (no tests, no
# benchmarks), so it starts as soon as it is built.
run: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS) --target brimlock
	scripts/seed-registry
	scripts/run-brimlock build/dev

test: build
	ctest --preset dev -j $(JOBS)

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzzers build/fuzz

# A Debian package in build/release (brimlock_VERSION_ARCH.deb).
package: deps
	cmake --preset release -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build --preset release -j $(JOBS)
	cd build/release && cpack -G DEB

# Each fuzz target for FUZZ_SECONDS (default an hour), adding what it finds to the corpus.
fuzz-long: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$${FUZZ_SECONDS:-3600} scripts/run-fuzzers --long build/fuzz

# A day of audio through the detector at the pace it holds (SOAK_HOURS, default 24);
# not part of make test. tests/pulse/pulse_capture_soak SECONDS does the same live.
# Then as long a live scan through the simulated backend at 360 times real time, the
# sound server going away SOAK_OUTAGES times (default 100), compared with an offline
# scan of the same audio (make test runs it for an hour with 5 outages).
soak: build
	build/dev/tests/soak/detector_soak $${SOAK_HOURS:-24}
	BRIMLOCK_LONG_RUN_HOURS=$${SOAK_HOURS:-24} BRIMLOCK_LONG_RUN_OUTAGES=$${SOAK_OUTAGES:-100} \
	  build/dev/tests/scan/live_long_run_test

bench: build
	scripts/run-bench build/dev

clean:
	rm -rf build
