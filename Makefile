# The two set-up commands are `make run` and `make test`; both install what is missing.
BUILD ?= target/release
CMAKE_TYPE ?= Release

.PHONY: setup page build debug run test test-native test-page test-e2e bench clean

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

test: build
	$(MAKE) --no-print-directory test-native test-page test-e2e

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
