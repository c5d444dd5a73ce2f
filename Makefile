# Pyrelume: the two commands a newcomer needs are `make run` and `make test`.
# Both install the Debian packages they need, configure and build first.

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
WINDOWS_BUILD ?= build-windows
JOBS       ?= $(shell nproc)
# The screensaver hosts find hacks and their settings only under /usr, and the show has
# its data folder compiled in: every tree is configured for the prefix it is installed to.
PREFIX     ?= /usr
# ccache, when the machine has it, makes rebuilds and second trees cheap; CI works without.
LAUNCHER   := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Paths below the checkout count as relative, so another clone hits the same cache.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: run test deps build build-asan build-tsan windows windows-package install package bench format clean

deps:
	@./scripts/install-deps.sh

CONFIGURE_BUILD = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(LAUNCHER)

build: deps
	$(CONFIGURE_BUILD)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(LAUNCHER)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The particle engine's tests under ThreadSanitizer: the effects' update runs on two
# threads. Only what those tests need is built.
build-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Thread -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(LAUNCHER)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target particles_tests

# Starts the show full screen through the launcher, as the screensaver settings would:
# the launcher starts Quorvane/Pyrelume in the dist folder (where Brightmoor.bas lies)
# and ends at once; any key or a mouse move ends the show.
run: build
	cd $(BUILD)/dist && ./Pyrelume.scr /s

# The Windows programs, cross-built with MinGW-w64 into $(WINDOWS_BUILD)/dist/: Pyrelume.scr,
# Quorvane/Pyrelume.exe and Brightmoor.bas. The Windows libraries come from
# scripts/windows-deps.sh (built once, then taken from its cache); the archive is the
# Linux build's, made by its pyrekit: the file is the same on both systems.
windows: deps
	$(CONFIGURE_BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target pyrelume_content
	prefix=$$(JOBS=$(JOBS) ./scripts/windows-deps.sh) && \
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	    -DPYRELUME_WINDOWS_PREFIX="$$prefix" -DCMAKE_BUILD_TYPE=Release \
	    -DPYRELUME_ARCHIVE=$(CURDIR)/$(BUILD)/dist/Brightmoor.bas $(LAUNCHER)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The zip for Windows users: $(WINDOWS_BUILD)/Pyrelume-<version>-windows.zip, one folder
# Pyrelume/ with the three files and README.txt.
windows-package: windows
	./scripts/windows-package.sh $(WINDOWS_BUILD)

# Every test, in the normal build and again under ASan + UBSan; the particle engine's
# also under ThreadSanitizer; then the Windows programs' under Wine.
test: build build-asan build-tsan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/particles_tests --gtest_filter='*Golden*:SplitWork*'
	$(MAKE) windows-package
	JOBS=$(JOBS) tests/windows/run-stage $(WINDOWS_BUILD) $(BUILD)

# Installs the hack, its settings, the MATE entry, the archive and the tools under
# $(PREFIX), through sudo when not root; DESTDIR=/some/root stages them there instead.
INSTALL_SUDO := $(if $(DESTDIR),,$(if $(filter 0,$(shell id -u)),,sudo))
install: build
	DESTDIR=$(DESTDIR) $(INSTALL_SUDO) cmake --install $(BUILD) --strip

# The Debian package: $(BUILD)/pyrelume_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	$(BUILD)/bench/pyrelume-bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(WINDOWS_BUILD)
