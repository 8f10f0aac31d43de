# Cross-compiles native 64-bit Windows console programs with mingw-w64 (Debian
# package g++-mingw-w64-x86-64-posix: the posix thread model, so std::thread
# works) and runs them under wine (Debian package wine64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KRX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KRX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KRX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KRX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KRX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: each program is one .exe that
# needs no DLLs beyond the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and the test discovery run the programs through wine. WINEPREFIX and
# WINEDEBUG come from the environment (see .ci/run).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
