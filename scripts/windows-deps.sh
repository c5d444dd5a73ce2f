#!/bin/bash
# Installs what the Windows build needs from Debian's packages (the MinGW-w64 cross
# compilers, zlib for MinGW, Wine, GoogleTest's sources, zip) and builds, once, the
# libraries Debian does not package for Windows: SDL2 and SDL2_mixer (with libmodplug for
# MOD/XM music) as static libraries, and GoogleTest. They are built from Debian's own
# source packages into a cache folder outside the checkout, keyed by their versions, so
# every clone and every later run reuses them:
#
#   ${PYRELUME_WINDOWS_CACHE:-~/.cache/pyrelume-windows}/x86_64-w64-mingw32-sdl2-<v>-mixer-<v>-modplug-<v>-gtest-<v>/
#
# A prefix is used only once its READY marker exists; it is built in a staging folder
# and renamed into place, so an interrupted build is never taken for a finished one.
#
# Progress goes to stderr; the prefix's path is the one line on stdout.
#   scripts/windows-deps.sh                 install, build if needed, print the prefix
#   scripts/windows-deps.sh --print-prefix  print the prefix the build would use
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
TRIPLE=x86_64-w64-mingw32
CACHE=${PYRELUME_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pyrelume-windows}
JOBS=${JOBS:-$(nproc)}
# The versions this build was made and tested with; apt must offer exactly these.
SDL_VERSION=2.26.5
MIXER_VERSION=2.6.2

say() { echo "windows-deps: $*" >&2; }
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

# --- Debian packages --------------------------------------------------------------------
PACKAGES="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
wine wine64 googletest zip unzip cmake make dpkg-dev xz-utils
xvfb xauth xdotool x11-apps x11-utils imagemagick python3"

install_packages() {
    local missing="" p
    for p in $PACKAGES; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $p"
        fi
    done
    [ -z "$missing" ] && return 0
    say "installing:$missing"
    # shellcheck disable=SC2086
    if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >&2; then
        say "apt-get install failed; updating the package lists and retrying"
        $SUDO apt-get update -qq >&2
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >&2
    fi
}

# --- Debian source packages, through an apt configuration of our own ---------------------
# The system's sources stay as they are: deb-src lines, package lists and downloads live
# under the cache folder.
APT_DIR="$CACHE/apt"
apt_private() {
    "$@" -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$APT_DIR/sources.list.d" \
        -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" \
        -o Dir::State::status=/var/lib/dpkg/status -o Debug::NoLocking=1 -qq
}

source_lists() {
    mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    cat >"$APT_DIR/sources.list.d/debian-src.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    if ! ls "$APT_DIR"/lists/*Sources* >/dev/null 2>&1; then
        say "fetching Debian's source package lists (into $APT_DIR)"
        apt_private apt-get update >&2
    fi
}

# The newest Debian version of a source package whose upstream version is $2.
debian_version() {
    apt_private apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' |
        while read -r v; do
            u=${v#*:}
            u=${u%-*}
            u=${u%+dfsg*}
            [ "$u" = "$2" ] && echo "$v"
        done | sort -V | tail -n 1
}

upstream() {
    local u=${1#*:}
    u=${u%-*}
    echo "${u%+dfsg*}"
}

resolve_versions() {
    source_lists
    SDL_DEB=$(debian_version libsdl2 "$SDL_VERSION")
    MIXER_DEB=$(debian_version libsdl2-mixer "$MIXER_VERSION")
    if [ -z "$SDL_DEB" ] || [ -z "$MIXER_DEB" ]; then
        say "refreshing Debian's source package lists"
        apt_private apt-get update >&2
        SDL_DEB=$(debian_version libsdl2 "$SDL_VERSION")
        MIXER_DEB=$(debian_version libsdl2-mixer "$MIXER_VERSION")
    fi
    [ -n "$SDL_DEB" ] || { say "Debian offers no source of libsdl2 $SDL_VERSION"; exit 1; }
    [ -n "$MIXER_DEB" ] || { say "Debian offers no source of libsdl2-mixer $MIXER_VERSION"; exit 1; }
    MODPLUG_DEB=$(apt_private apt-cache showsrc libmodplug | sed -n 's/^Version: //p' | sort -V | tail -n 1)
    [ -n "$MODPLUG_DEB" ] || { say "Debian offers no source of libmodplug"; exit 1; }
    GTEST_DEB=$(dpkg-query -W -f='${Version}' googletest)
    KEY="$TRIPLE-sdl2-$(upstream "$SDL_DEB")-mixer-$(upstream "$MIXER_DEB")-modplug-$(upstream "$MODPLUG_DEB")-gtest-$(upstream "$GTEST_DEB")"
    PREFIX="$CACHE/$KEY"
}

# --- the build ---------------------------------------------------------------------------
cmake_build() { # <name> <source> <build> [cmake options...]
    local name=$1 src=$2 bld=$3
    shift 3
    say "$name: configuring"
    cmake -S "$src" -B "$bld" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DPYRELUME_WINDOWS_PREFIX="$STAGE_PREFIX" -DPYRELUME_WINDOWS_BOOTSTRAP=ON \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@" >"$bld.log" 2>&1 ||
        { tail -n 40 "$bld.log" >&2; return 1; }
    say "$name: building (-j$JOBS)"
    cmake --build "$bld" -j "$JOBS" >>"$bld.log" 2>&1 || { tail -n 40 "$bld.log" >&2; return 1; }
    DESTDIR="$STAGE" cmake --install "$bld" >>"$bld.log" 2>&1 || { tail -n 40 "$bld.log" >&2; return 1; }
}

build_prefix() {
    local work="$CACHE/.build-$KEY-$$"
    rm -rf "$work"
    mkdir -p "$work/src"
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" EXIT
    # Installed with DESTDIR into the stage, so every path in the packages already names
    # the final prefix; the stage is renamed to it at the end.
    STAGE="$work/stage"
    STAGE_PREFIX="$STAGE$PREFIX"
    local start=$SECONDS

    say "downloading the sources of libsdl2 $SDL_DEB, libsdl2-mixer $MIXER_DEB, libmodplug $MODPLUG_DEB"
    (cd "$work/src" && apt_private apt-get source --download-only \
        "libsdl2=$SDL_DEB" "libsdl2-mixer=$MIXER_DEB" "libmodplug=$MODPLUG_DEB" >&2)
    local dsc
    for dsc in "$work"/src/*.dsc; do
        (cd "$work/src" && dpkg-source --no-check -x "$(basename "$dsc")" >/dev/null)
    done
    local sdl_src mixer_src modplug_src
    sdl_src=$(echo "$work"/src/libsdl2-[0-9]*/)
    mixer_src=$(echo "$work"/src/libsdl2-mixer-[0-9]*/)
    modplug_src=$(echo "$work"/src/libmodplug-[0-9]*/)

    # SDL2: the show needs video (GDI windows, the window surface, WGL), events, timers,
    # threads and audio. No joysticks, haptics, sensors, HID, power, locale or renderers
    # (the show draws itself), which also keeps this build short.
    cmake_build SDL2 "$sdl_src" "$work/sdl2" \
        -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_STATIC_PIC=OFF -DSDL_TEST=OFF -DSDL_TESTS=OFF \
        -DSDL2_DISABLE_UNINSTALL=ON -DSDL_CCACHE=OFF \
        -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
        -DSDL_LOCALE=OFF -DSDL_RENDER=OFF -DSDL_RENDER_D3D=OFF -DSDL_XINPUT=OFF \
        -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF -DSDL_OPENGL=ON

    # libmodplug (MOD, XM and the other tracker formats, as on Linux): autotools only.
    say "libmodplug: configuring"
    mkdir -p "$work/modplug"
    (cd "$work/modplug" && "$modplug_src/configure" --host=$TRIPLE --prefix="$PREFIX" \
        --enable-static --disable-shared CC=$TRIPLE-gcc-posix CXX=$TRIPLE-g++-posix \
        CXXFLAGS="-O2 -DMODPLUG_STATIC" CFLAGS="-O2 -DMODPLUG_STATIC") >"$work/modplug.log" 2>&1 ||
        { tail -n 40 "$work/modplug.log" >&2; return 1; }
    say "libmodplug: building (-j$JOBS)"
    (make -C "$work/modplug" -j "$JOBS" && make -C "$work/modplug" install DESTDIR="$STAGE") \
        >>"$work/modplug.log" 2>&1 || { tail -n 40 "$work/modplug.log" >&2; return 1; }

    # SDL2_mixer: WAV, Ogg Vorbis (its own stb_vorbis), FLAC and MP3 (its own dr_libs),
    # MOD/XM through libmodplug; all linked in, nothing loaded at run time.
    cmake_build SDL2_mixer "$mixer_src" "$work/mixer" \
        -DBUILD_SHARED_LIBS=OFF -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
        -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_CMD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF \
        -DSDL2MIXER_FLAC=ON -DSDL2MIXER_FLAC_LIBFLAC=OFF -DSDL2MIXER_FLAC_DRFLAC=ON \
        -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_MPG123=OFF -DSDL2MIXER_MP3_DRMP3=ON \
        -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_WAVE=ON \
        -DSDL2MIXER_MOD=ON -DSDL2MIXER_MOD_MODPLUG=ON -DSDL2MIXER_MOD_MODPLUG_SHARED=OFF \
        -DSDL2MIXER_MOD_XMP=OFF -Dmodplug_COMPILE_OPTIONS=-DMODPLUG_STATIC

    # A static-only SDL2_mixer names its target SDL2_mixer::SDL2_mixer-static; give it the
    # usual name too, as SDL2's own package does for its static-only build.
    cat >>"$STAGE_PREFIX/lib/cmake/SDL2_mixer/SDL2_mixerConfig.cmake" <<'EOF'

# Added by Pyrelume's scripts/windows-deps.sh: the target name of the shared build.
if(TARGET SDL2_mixer::SDL2_mixer-static AND NOT TARGET SDL2_mixer::SDL2_mixer)
    add_library(SDL2_mixer::SDL2_mixer ALIAS SDL2_mixer::SDL2_mixer-static)
endif()
EOF

    # GoogleTest from Debian's sources in /usr/src/googletest.
    cmake_build GoogleTest /usr/src/googletest "$work/gtest" \
        -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF -DINSTALL_GTEST=ON

    # The stage must not be named anywhere in what is installed.
    if grep -rlF "$STAGE" "$STAGE_PREFIX" >&2; then
        say "the files above name the staging folder"
        return 1
    fi
    echo "sdl2 $SDL_DEB, sdl2-mixer $MIXER_DEB, modplug $MODPLUG_DEB, googletest $GTEST_DEB" \
        >"$STAGE_PREFIX/READY"
    rm -rf "$PREFIX"
    mv "$STAGE_PREFIX" "$PREFIX"
    say "built $PREFIX in $((SECONDS - start)) s"
}

# --- main --------------------------------------------------------------------------------
if [ "${1:-}" = "--print-prefix" ]; then
    resolve_versions
    echo "$PREFIX"
    exit 0
fi

install_packages
mkdir -p "$CACHE"
resolve_versions
if [ ! -f "$PREFIX/READY" ]; then
    # One builder at a time per cache; a second one waits and then finds READY.
    exec 9>"$CACHE/.lock"
    flock 9
    if [ ! -f "$PREFIX/READY" ]; then
        say "building the Windows libraries into $PREFIX (once; later runs reuse them)"
        build_prefix
    fi
fi
echo "$PREFIX"
