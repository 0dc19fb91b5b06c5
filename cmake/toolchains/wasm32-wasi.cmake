# WebAssembly (wasm32-wasi) with Debian's clang, wasi-libc and lld:
#   apt-get install clang lld wasi-libc libclang-rt-14-dev-wasm32
# Debian's clang finds wasi-libc's headers and libraries for this target by
# itself (/usr/include/wasm32-wasi, /usr/lib/wasm32-wasi), so no sysroot is set.
# Used by the `wasm` preset; the top-level CMakeLists.txt builds the reactor
# module kdauth.wasm instead of the shared library when it sees this target.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(_kdauth_wasm_triple wasm32-wasi)
find_program(KDAUTH_WASM_CLANG NAMES clang clang-14 REQUIRED)
find_program(KDAUTH_WASM_CLANGXX NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_C_COMPILER "${KDAUTH_WASM_CLANG}")
set(CMAKE_CXX_COMPILER "${KDAUTH_WASM_CLANGXX}")
set(CMAKE_C_COMPILER_TARGET ${_kdauth_wasm_triple})
set(CMAKE_CXX_COMPILER_TARGET ${_kdauth_wasm_triple})

# The compiler checks build a static library: no WASI host is needed to run
# anything at configuration time.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Nothing of the build machine's own libraries or headers applies.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
