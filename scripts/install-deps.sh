#!/bin/sh
# Installs the Debian packages Pyrelume needs to build, run and test. Packages that
# are already installed are skipped; apt-get runs through sudo when not root.
set -eu

PACKAGES="build-essential cmake pkg-config python3 clang-format
libsdl2-dev libsdl2-mixer-dev libepoxy-dev libegl-dev libgl1-mesa-dri zlib1g-dev libpng-dev libwebp-dev
libgtest-dev libgmock-dev libbenchmark-dev
libx11-dev libxext-dev libgtk-3-dev
xvfb xauth xdotool x11-apps x11-utils imagemagick
xscreensaver xsecurelock dbus-daemon pulseaudio pulseaudio-utils
dpkg-dev file"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
echo "Installing:$missing"
$SUDO apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
