# Thin wrapper over CMake's presets (CMakePresets.json): each build is a
# preset with a folder of its own, and most targets run one preset's
# workflow (configure, build, test) or one of its steps.
CMAKE ?= cmake
CTEST ?= ctest
# At most this many compilers (and tests) at once: the cores this process may
# run on (nproc follows taskset). cmake --build and ctest take it from the
# environment, also inside a workflow, which has no options.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

.PHONY: all deps build run test test-sanitize fuzz bench windows-check windows-gui-check install package package-check release release-check clean

all: build

deps:
	@scripts/install-deps

# The linux preset, in build/: configured once, built by every target.
build: deps
	@[ -f build/CMakeCache.txt ] || $(CMAKE) --preset linux
	$(CMAKE) --build --preset linux

run: build
	build/LedPanel

# Every test but the slow checks (label slow), which the targets below run.
test: build
	$(CTEST) --preset linux

# The quick tests again with AddressSanitizer and UndefinedBehaviorSanitizer,
# halting on the first report; leaks Qt makes once per process are
# suppressed (tests/support/lsan.supp). In build-sanitize/.
test-sanitize: deps
	$(CMAKE) --workflow --preset sanitize

# Differential fuzzing of the field conversion for FUZZ_SECONDS, in build-fuzz/.
FUZZ_SECONDS ?= 60
fuzz: deps
	@scripts/install-deps fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) $(CMAKE) --workflow --preset fuzz

# Start-up time and memory against an empty Qt window, with and without a
# session bus; not part of the checks. BENCH_CPUS pins it (taskset -c).
bench: build
	@scripts/install-deps bench
	$(CMAKE) --preset linux >/dev/null  # again, to find the libxcb headers just installed
	$(CMAKE) --build --preset linux --target mapwatch emptywindow
	$(if $(BENCH_CPUS),taskset -c $(BENCH_CPUS)) env PYTHONPATH=$(CURDIR)/tests/support PYTHONDONTWRITEBYTECODE=1 \
	    bench/run.py build $(BENCH_ARGS)

# The Qt-free driver layer cross-built for Windows and run under wine, 64-bit
# then 32-bit: the 32-bit build's checks include KvusbDllCheck's, on the
# simulator DLLs of both builds. No Linux build is needed.
windows-check:
	@scripts/install-deps windows
	$(CMAKE) --workflow --preset win64-driver
	$(CMAKE) --workflow --preset win32-driver

# LedPanel.exe, 64-bit and 32-bit, against Qt built here for Windows
# (windows/build-qt, cached outside the clone), and its tests, a scripted
# session and the start states under wine, each build on a private desktop
# of its own. With 6 cores or more the two workflows run at once, each one's
# output shown as it ends (make -O): most of a build's checks wait on wine,
# and the other build compiles meanwhile. Each build's JUnit report
# (windows-gui-check.xml in its folder) is summed up at the end.
windows-gui-check:
	@scripts/install-deps windows-gui
	$(MAKE) --no-print-directory -O -j$(if $(filter 1 2 3 4 5,$(JOBS)),1,2) windows-gui-win64 windows-gui-win32
	@/usr/bin/python3 tests/windows-gui/junit_summary.py build-win64/windows-gui-check.xml build-win32/windows-gui-check.xml

.PHONY: windows-gui-win64 windows-gui-win32
windows-gui-win64 windows-gui-win32: windows-gui-%:
	$(CMAKE) --workflow --preset $*

# cmake --install, into PREFIX when it is given.
install: build
	$(CMAKE) --install build $(if $(PREFIX),--prefix $(PREFIX))

# The Debian package build/ledpanel_<version>_<arch>.deb (CPack), and its
# check: lintian, its files, the unpacked program, the driver choice.
package: build
	@scripts/install-deps package
	$(CMAKE) --build --preset linux --target package

package-check: build
	@scripts/install-deps package
	$(CTEST) --preset linux-package

# The release of the last commit in release/: the package, the two Windows
# zips, release notes and SHA256SUMS (scripts/release, from the release
# presets, which have no tests). release-check builds it twice from two fresh
# clones, compares them byte for byte and checks one; it also checks the
# zips' notices and that it refuses a release lacking a file. Its builds,
# Qt for Windows's included, keep to JOBS through CMAKE_BUILD_PARALLEL_LEVEL.
RELEASE_DIR ?= release
RELEASE_BUILD_DIR ?= build-release
release:
	scripts/release $(RELEASE_DIR) $(RELEASE_BUILD_DIR)

release-check: build
	@scripts/install-deps release windows-gui
	$(CTEST) --preset linux-release

# Every build folder of the presets; caches kept outside the clone stay.
clean:
	rm -rf build build-sanitize build-fuzz build-win64 build-win32 build-win64-driver build-win32-driver $(RELEASE_BUILD_DIR)
