# The two set-up commands are `make run` and `make test`; both install what is missing.
BUILD ?= target/release
CMAKE_TYPE ?= Release

.PHONY: setup page build debug run test test-native test-page test-e2e bench clean test-asan test-asan-subset fuzz

setup:
	@scripts/setup

page: setup
	npm run --silent build:ui

build: page
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(CMAKE_TYPE) >/dev/null
	cmake --build $(BUILD)

debug:
	$(MAKE) build BUILD=target/debug CMAKE_TYPE=Debug

run: build
	./$(BUILD)/penrik

# The sanitized part of `make test` (see test-asan-subset); empty leaves it out.
TEST_ASAN ?= test-asan-subset

test: build
	$(MAKE) --no-print-directory test-native test-page test-e2e $(TEST_ASAN)

test-native:
	ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc)

test-page:
	npm run --silent typecheck
	npm run --silent test:ui

test-e2e:
	PENRIK_BIN=$(CURDIR)/$(BUILD)/penrik scripts/with-display npm run --silent test:e2e

bench: build
	scripts/bench

clean:
	rm -rf target ui/dist

# --- sanitizers --------------------------------------------------------------------
# The native tests and the fuzz corpora, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (-O1) in a folder of their own. Any report fails the test
# that caused it; tests/sanitizers/ holds the few suppressions, each for a library's
# own fault, with its cause.
ASAN_BUILD ?= target/asan
ASAN_JOBS ?= $$(nproc)
# Which tests to run (a ctest -R pattern); empty runs them all.
ASAN_TESTS ?=
# Tests that only pass where a development build lives (target/release or target/debug).
ASAN_EXCLUDE = DevelopmentBuild\.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPENRIK_SANITIZE=ON >/dev/null
	$(SANITIZER_ENV) cmake --build $(ASAN_BUILD) --target penrik_tests fuzz_targets
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(ASAN_JOBS) \
		-E '^subset\.|^penrik_tests_subset_NOT_BUILT$$|$(ASAN_EXCLUDE)' $(if $(ASAN_TESTS),-R '$(ASAN_TESTS)')

# What `make test` runs under the sanitizers, as the whole set does not fit CI's time:
# the tests of parsers and file writes (PENRIK_SANITIZED_TESTS in CMakeLists.txt,
# built as their own program) and the replay of every fuzz corpus.
ASAN_SUBSET = ^(subset\.|fuzz_replay_)
test-asan-subset: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPENRIK_SANITIZE=ON >/dev/null
	$(SANITIZER_ENV) cmake --build $(ASAN_BUILD) --target penrik_tests_subset fuzz_targets
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(ASAN_JOBS) \
		-R '$(ASAN_SUBSET)' -E '$(ASAN_EXCLUDE)'

# --- fuzzing -----------------------------------------------------------------------
# Every target of fuzz/ under libFuzzer (clang), FUZZ_SECONDS each, FUZZ_JOBS at once.
# New inputs go to $(FUZZ_BUILD)/corpus, crashes to $(FUZZ_BUILD)/crashes; the
# committed seeds in fuzz/corpus are only read.
FUZZ_BUILD ?= target/fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 4

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPENRIK_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) --target fuzz_targets
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)
