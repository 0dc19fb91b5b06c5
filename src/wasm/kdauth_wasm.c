/*
 * kdauth_wasm.c - the marshalling exports of the WebAssembly module kdauth.wasm
 *
 * The module exports the library's twelve functions unchanged. A JavaScript
 * caller passes its argument strings by copying their UTF-8 bytes into the
 * module's memory, so it also needs a way to obtain and release that memory:
 * these exports, which are no part of the library's interface; and it
 * measures the library's results with the C library's strlen, which is
 * faster than a search in JavaScript.
 *
 * Results of the library are still released with kdauth_free().
 */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#define KDAUTH_WASM_EXPORT __attribute__((visibility("default")))

/** Returns `size` bytes of the module's heap (at least one), or NULL. */
KDAUTH_WASM_EXPORT void *kdauth_wasm_alloc(size_t size) { return malloc(size ? size : 1); }

/** Releases a block from kdauth_wasm_alloc(); NULL does nothing. */
KDAUTH_WASM_EXPORT void kdauth_wasm_free(void *ptr) { free(ptr); }

/** Returns the length of the NUL-terminated text at `s`. */
KDAUTH_WASM_EXPORT size_t kdauth_wasm_strlen(const char *s) { return strlen(s); }
