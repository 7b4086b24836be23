# Thin wrapper over CMake: configure once, then hand targets to cmake --build.
BUILD_DIR  ?= build
BUILD_TYPE ?= Release
CMAKE      ?= cmake
CTEST      ?= ctest
# At most this many compilers (and tests) at once: the cores this process may
# run on (nproc follows taskset). The linux preset's Makefiles generator would
# take a bare --parallel as make -j without a limit.
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build run test test-sanitize fuzz bench windows-check windows-gui-check install package package-check release release-check clean FORCE

all: build

deps:
	@scripts/install-deps

# Configured once; again only when BUILD_TYPE differs from the one the build
# folder was configured with.
CACHE_LINES := $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),$(file <$(BUILD_DIR)/CMakeCache.txt))
ifeq ($(filter CMAKE_BUILD_TYPE:STRING=$(BUILD_TYPE),$(CACHE_LINES)),)
$(BUILD_DIR)/CMakeCache.txt: FORCE
endif

$(BUILD_DIR)/CMakeCache.txt: | deps
	$(CMAKE) -S . --preset linux -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

FORCE:

build: deps $(BUILD_DIR)/CMakeCache.txt
	$(CMAKE) --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	$(BUILD_DIR)/LedPanel

# Every test but the slow checks (label slow), which the targets below run.
test: build
	cd $(BUILD_DIR) && $(CTEST) --output-on-failure --parallel $(JOBS) -LE slow

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer,
# halting on the first report; leaks Qt makes once per process are suppressed.
SANITIZE_DIR ?= build-sanitize
test-sanitize: deps
	@[ -f $(SANITIZE_DIR)/CMakeCache.txt ] || $(CMAKE) -S . --preset sanitize -B $(SANITIZE_DIR)
	$(CMAKE) --build $(SANITIZE_DIR) --parallel $(JOBS)
	cd $(SANITIZE_DIR) && \
	    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:verify_asan_link_order=0 \
	    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	    $(CTEST) --output-on-failure --parallel $(JOBS) -LE slow

# Differential fuzzing of the field conversion for FUZZ_SECONDS.
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@scripts/install-deps fuzz
	@[ -f $(FUZZ_DIR)/CMakeCache.txt ] || $(CMAKE) -S . --preset fuzz -B $(FUZZ_DIR)
	$(CMAKE) --build $(FUZZ_DIR) --parallel $(JOBS) --target conversion_fuzz
	mkdir -p $(FUZZ_DIR)/corpus
	$(FUZZ_DIR)/fuzz/conversion_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    $(FUZZ_DIR)/corpus fuzz/seeds

# Start-up time and memory against an empty Qt window, with and without a
# session bus; not part of `make test`. BENCH_CPUS pins it (taskset -c).
bench: build
	@scripts/install-deps bench
	$(CMAKE) $(BUILD_DIR) >/dev/null
	$(CMAKE) --build $(BUILD_DIR) --parallel $(JOBS) --target mapwatch emptywindow
	$(if $(BENCH_CPUS),taskset -c $(BENCH_CPUS)) bench/run.py $(BUILD_DIR) $(BENCH_ARGS)

# The Windows builds are CTest fixtures of the Linux build (tests/windows/builds):
# the first CTest run configures and builds them, the second runs their checks
# beside the others of the label. The JUnit report is kept in the build folder.
windows_ctest = cd $(BUILD_DIR) && $(CTEST) --output-on-failure -R '\.build$$' -L '^$(1)$$' && \
    $(CTEST) --output-on-failure --parallel $(2) -L '^$(1)$$' --output-junit $(1)-check.xml

# Cross-builds the driver layer for Windows and runs it under wine, with the
# DLL check program of the Windows zips and their licence notices.
windows-check: build
	@scripts/install-deps windows
	$(call windows_ctest,windows,$(JOBS))

# cmake --install, into PREFIX when it is given.
install: build
	$(CMAKE) --install $(BUILD_DIR) $(if $(PREFIX),--prefix $(PREFIX))

# The Debian package $(BUILD_DIR)/ledpanel_<version>_<arch>.deb (CPack), and
# its check: lintian, its files, the unpacked program, the driver choice.
package: build
	@scripts/install-deps package
	$(CMAKE) --build $(BUILD_DIR) --target package

package-check: build
	@scripts/install-deps package
	cd $(BUILD_DIR) && $(CTEST) --output-on-failure -L package

# Cross-builds LedPanel.exe, 64-bit and 32-bit, against Qt built here for
# Windows (windows/build-qt, cached outside the clone) and runs its tests, a
# scripted session and the start states under wine. With few cores the checks
# run one at a time, as they would compete with the other build's compilers.
windows-gui-check: build
	@scripts/install-deps windows-gui
	$(call windows_ctest,windows-gui,$(if $(filter 1 2 3 4 5,$(JOBS)),1,4))
	@/usr/bin/python3 tests/windows/junit_summary.py $(BUILD_DIR)/windows-gui-check.xml

# The release of the last commit in release/: the package, the two Windows
# zips, release notes and SHA256SUMS; release-check builds it twice from two
# fresh clones, compares them byte for byte and checks one.
RELEASE_DIR ?= release
RELEASE_BUILD_DIR ?= build-release
release:
	scripts/release $(RELEASE_DIR) $(RELEASE_BUILD_DIR)

# Also: the check leaves nothing in its temporary folder, and it refuses a
# release that lacks one of its files (tests/linux/CMakeLists.txt).
release-check: build
	@scripts/install-deps release windows-gui
	cd $(BUILD_DIR) && $(CTEST) --output-on-failure -L release

# Every build folder this Makefile makes; caches kept outside the clone stay.
clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(RELEASE_BUILD_DIR)
