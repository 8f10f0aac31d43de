# Cross-compiles the programs to WebAssembly with Debian's emscripten (package
# emscripten; never its "ports", which download from the internet) and runs
# them under node:
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake \
#     -DKRX_WEB_DEPS=<the WebAssembly libraries tools/build-web builds>
# tools/build-web does all of it.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# emscripten runs node scripts that need modules from Debian's folder, where
# this node does not look: at configure time, and for every compile and link.
set(ENV{NODE_PATH} /usr/share/nodejs)
set(CMAKE_CXX_COMPILER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_COMPILER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

# Node 18 and later would fetch the module's .wasm path instead of reading it.
find_program(KRX_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KRX_NODE};--no-experimental-fetch)
