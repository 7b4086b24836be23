# Thin wrapper over CMake: configure once, then hand targets to cmake --build.
BUILD_DIR  ?= build
BUILD_TYPE ?= Release
CMAKE      ?= cmake
CTEST      ?= ctest

.PHONY: all deps build run test bench windows-check clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/CMakeCache.txt: | deps
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: deps $(BUILD_DIR)/CMakeCache.txt
	$(CMAKE) --build $(BUILD_DIR) --parallel

run: build
	$(BUILD_DIR)/LedPanel

test: build
	cd $(BUILD_DIR) && $(CTEST) --output-on-failure --parallel $$(nproc 2>/dev/null || echo 2)

# Start-up time and memory against an empty Qt window; not part of `make test`.
bench: build
	@scripts/install-deps bench
	bench/run $(BUILD_DIR)

# Cross-builds the driver layer for Windows and runs it under wine.
windows-check:
	windows/check

clean:
	rm -rf $(BUILD_DIR)
