# The two commands a new user needs: `make demo` and `make test`.
# Everything else here serves them.
JOBS      ?= $(shell nproc)
BUILD     ?= build
CMAKE_ARGS ?=

.PHONY: all setup build test unit package package-test asan tsan fuzz windows windows-test windows-soak soak demo bench bench-lab format clean

all: build

setup:
	@scripts/setup

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Every test of the normal build and of its Debian package, then the same
# suites under ASan+UBSan and, without the window, under TSan, then the
# Windows builds under Wine.
test: unit package-test asan tsan fuzz windows-test

unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The Debian package of the build: $(BUILD)/package/quellix_VERSION_ARCH.deb.
package: build
	rm -rf $(BUILD)/package
	cd $(BUILD) && cpack -G DEB
	@ls -l $(BUILD)/package/*.deb

# Checks the package without installing it: lintian, its programs run from an
# unpacked copy, its desktop entry, metainfo, manual pages and systemd unit.
package-test: package
	BUILD=$(BUILD) scripts/package-test

SAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
          LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
          UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
          TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

asan: setup
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUELLIX_SANITIZE=address,undefined >/dev/null
	cmake --build build-asan -j $(JOBS)
	$(SAN_ENV) ctest --test-dir build-asan --output-on-failure -j $(JOBS)

tsan: setup
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUELLIX_SANITIZE=thread -DQUELLIX_GUI=OFF >/dev/null
	cmake --build build-tsan -j $(JOBS)
	$(SAN_ENV) ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

# libFuzzer targets built with clang, each run for FUZZ_SECONDS (60) from
# the corpus kept in fuzz/corpus.
fuzz: setup
	scripts/fuzz

# The component, the decoder and the command-line tools for 64-bit and
# 32-bit Windows (build-win64, build-win32): MinGW-w64, static .exe files,
# and a zip of each to hand out (build-winNN/quellix-VERSION-winNN.zip).
windows:
	scripts/setup windows
	JOBS=$(JOBS) scripts/windows build

# Their tests under Wine, against the Linux build's simulator and decoder.
windows-test: windows build
	JOBS=$(JOBS) BUILD=$(BUILD) scripts/windows test

# By hand: a minute of quellix-log.exe against the simulator (SOAK_SECONDS).
windows-soak: windows build
	BUILD=$(BUILD) scripts/windows soak

# The long run against the simulated device: SOAK_MINUTES (30), not part of test.
soak: setup
	BUILD=$(BUILD) JOBS=$(JOBS) scripts/soak

demo: build
	scripts/demo

# The peers are installed before the build is configured, so that the build
# finds libserialport and its consumer takes part.
bench:
	scripts/setup bench
	$(MAKE) --no-print-directory build
	BUILD=$(BUILD) scripts/bench

# The lab of instruments: 1, 8 and 32 simulated instruments in one
# quellix-log publishing to a private broker, beside the Python bridge, then
# the broker restarted mid-run; unpinned and pinned (scripts/bench-lab).
bench-lab:
	scripts/setup bench
	$(MAKE) --no-print-directory build
	BUILD=$(BUILD) scripts/bench-lab

# Lays the C++ sources out as .clang-format says (make test checks it).
format:
	scripts/format

clean:
	rm -rf build build-asan build-tsan build-fuzz build-win64 build-win32
