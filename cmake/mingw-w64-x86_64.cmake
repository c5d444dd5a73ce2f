# Cross-builds the Windows programs with Debian's MinGW-w64 (the posix thread model, so
# std::thread works) and runs what the build runs (tests, tools asked to run) under Wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DPYRELUME_WINDOWS_PREFIX=<prefix printed by scripts/windows-deps.sh>
#
# The prefix holds SDL2, SDL2_mixer and GoogleTest built for Windows (static libraries and
# their CMake packages); scripts/windows-deps.sh builds it once and prints its path.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PYRELUME_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PYRELUME_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PYRELUME_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PYRELUME_MINGW_TRIPLE}-windres)

# try_compile() projects read this file again: hand them the prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PYRELUME_WINDOWS_PREFIX PYRELUME_WINDOWS_BOOTSTRAP)
if(NOT PYRELUME_WINDOWS_PREFIX AND DEFINED ENV{PYRELUME_WINDOWS_PREFIX})
    set(PYRELUME_WINDOWS_PREFIX "$ENV{PYRELUME_WINDOWS_PREFIX}")
endif()
# PYRELUME_WINDOWS_BOOTSTRAP: the deps script building the prefix's own libraries with
# this file, before the prefix is finished.
if(NOT PYRELUME_WINDOWS_PREFIX OR (NOT PYRELUME_WINDOWS_BOOTSTRAP AND NOT EXISTS "${PYRELUME_WINDOWS_PREFIX}/READY"))
    message(FATAL_ERROR
        "PYRELUME_WINDOWS_PREFIX must name a finished prefix of the Windows libraries "
        "(got '${PYRELUME_WINDOWS_PREFIX}'); scripts/windows-deps.sh builds one and prints it.")
endif()

# Libraries, headers and packages only from the prefix and MinGW's own sysroot, never
# the Linux ones; programs (pyrekit, python3, ...) from the build machine.
set(CMAKE_FIND_ROOT_PATH "${PYRELUME_WINDOWS_PREFIX}" /usr/${PYRELUME_MINGW_TRIPLE})
set(CMAKE_PREFIX_PATH "${PYRELUME_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the prefix's .pc files (Windows ones), never the Linux ones.
set(ENV{PKG_CONFIG_LIBDIR} "${PYRELUME_WINDOWS_PREFIX}/lib/pkgconfig")

# MinGW's zlib comes as libz.a and as an import library of zlib1.dll: take the first.
set(ZLIB_USE_STATIC_LIBS ON)

# One .exe with everything in it: no libstdc++, libgcc or winpthread DLLs to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and add_custom_command(... COMMAND <target>) run the .exe through Wine.
if(NOT PYRELUME_WINDOWS_BOOTSTRAP)
    get_filename_component(PYRELUME_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run" ABSOLUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${PYRELUME_WINE_RUN}")
endif()
