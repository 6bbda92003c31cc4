# The two commands of the README: `make demo` and `make test`. Both do all set-up first.
.PHONY: all setup configure build test test-main test-maker-release build-asan test-asan build-tsan test-tsan demo demo-fetch fuzz bench package clean

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE ?= cmake
CTEST ?= ctest
GENERATOR ?= Ninja

all: build

setup:
	@tools/setup.sh

configure: setup
	$(CMAKE) -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# Every test through CTest, then the whole suite once under ASan/UBSan, then the engine and
# queue tests (files marked "// ctest-labels: tsan", the only ones a TSan build registers).
# The sanitizer builds make the test programs and what they run, nothing else.
test: test-main test-asan test-tsan test-maker-release

test-main: build
	$(CTEST) --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The README's guide for makers with its release build of the downloader (only that target,
# in $(BUILD)-maker-release; minutes of compiling on a cold cache), the way a maker follows it.
test-maker-release: build
	tests/e2e/maker/guide-test.sh $(BUILD) --release

build-asan: setup
	$(CMAKE) -S . -B $(BUILD)-asan -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DBL_SANITIZE=address,undefined
	$(CMAKE) --build $(BUILD)-asan -j $(JOBS) --target test_programs

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		$(CTEST) --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

build-tsan: setup
	$(CMAKE) -S . -B $(BUILD)-tsan -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBL_SANITIZE=thread
	$(CMAKE) --build $(BUILD)-tsan -j $(JOBS) --target tsan_tests

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
		$(CTEST) --test-dir $(BUILD)-tsan --output-on-failure -j $(JOBS)

# The program from window start to a started product (unattended without a display).
demo: build
	@tools/demo.sh $(BUILD)

# The download engine alone: killed half-way, resumed, MD5 checked.
demo-fetch: build
	@tools/demo-fetch.sh $(BUILD)

# Runs every libFuzzer target (or those named in FUZZ_TARGETS) for FUZZ_SECONDS each, one at a
# time on one core (clang build in $(BUILD)-fuzz). Findings land in $(BUILD)-fuzz/artifacts/ and
# fail the run.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz: setup
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(BUILD)-fuzz -G $(GENERATOR) -DBL_FUZZ=ON \
		-DBL_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_targets
	nice tools/run-fuzzers.sh $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: build
	bench/run.sh $(BUILD)

# The Debian package of the downloader and the maker's tools, in $(BUILD)/package/.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
