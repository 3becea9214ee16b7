# SPDX-License-Identifier: MIT
# clang for WebAssembly with the WASI C library (Debian: clang, lld-14,
# wasi-libc, libc++-14-dev-wasm32): the browser page's module. The caller
# names the compiler in VELMORA_WASM_CXX.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER ${VELMORA_WASM_CXX})
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# A module has no start files: compilers are checked by building a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
