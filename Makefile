# Pyrelume: the two commands a newcomer needs are `make run` and `make test`.
# Both install the Debian packages they need, configure and build first.

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
# The screensaver hosts find hacks and their settings only under /usr, and the show has
# its data folder compiled in: every tree is configured for the prefix it is installed to.
PREFIX     ?= /usr
# ccache, when the machine has it, makes rebuilds and second trees cheap; CI works without.
LAUNCHER   := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Paths below the checkout count as relative, so another clone hits the same cache.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: run test deps build build-asan build-tsan install package bench format clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(LAUNCHER)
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

# Every test, in the normal build and again under ASan + UBSan; the particle engine's
# also under ThreadSanitizer.
test: build build-asan build-tsan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/particles_tests --gtest_filter='*Golden*:SplitWork*'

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
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
