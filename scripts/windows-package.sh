#!/bin/bash
# The zip for Windows users, from a finished Windows build:
#   scripts/windows-package.sh [build-windows]
# gives <build>/Pyrelume-<version>-windows.zip with one folder Pyrelume/ holding
# Pyrelume.scr, Quorvane/Pyrelume.exe, Brightmoor.bas and README.txt.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-build-windows}" && pwd)
DIST="$BUILD/dist"
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ -n "$VERSION" ] || { echo "windows-package: no project version in $BUILD/CMakeCache.txt" >&2; exit 1; }
for f in Pyrelume.scr Quorvane/Pyrelume.exe Brightmoor.bas; do
    [ -f "$DIST/$f" ] || { echo "windows-package: $DIST/$f is missing (make windows)" >&2; exit 1; }
done

ZIP="$BUILD/Pyrelume-$VERSION-windows.zip"
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
mkdir -p "$STAGE/Pyrelume/Quorvane"
cp "$DIST/Pyrelume.scr" "$DIST/Brightmoor.bas" "$STAGE/Pyrelume/"
cp "$DIST/Quorvane/Pyrelume.exe" "$STAGE/Pyrelume/Quorvane/"
x86_64-w64-mingw32-strip "$STAGE/Pyrelume/Pyrelume.scr" "$STAGE/Pyrelume/Quorvane/Pyrelume.exe"
# Windows line ends, so every editor shows the README as written.
sed 's/$/\r/' "$ROOT/packaging/windows/README.txt" >"$STAGE/Pyrelume/README.txt"
rm -f "$ZIP"
(cd "$STAGE" && zip -q -X -r "$ZIP" Pyrelume)
echo "$ZIP"
