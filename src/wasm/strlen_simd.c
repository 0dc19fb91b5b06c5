/*
 * strlen_simd.c - strlen for kdauth.wasm with WebAssembly SIMD, 16 bytes a
 * step, in place of wasi-libc's word loop (the library measures every token
 * and the package every result with it: about 5% of the session policy).
 *
 * Every load is of an aligned 16-byte block that holds at least one byte of
 * the text, so it never reaches past the end of the module's memory (a
 * multiple of 64 KiB). Built without link-time optimisation, as a plain
 * definition that the linker takes before the C library's.
 */
#include <stddef.h>
#include <stdint.h>
#include <wasm_simd128.h>

size_t strlen(const char *s) {
    uintptr_t at = (uintptr_t)s;
    const v128_t *block = (const v128_t *)(at & ~(uintptr_t)15);
    const v128_t zero = wasm_i8x16_splat(0);
    /* the first block: the bytes before `s` shifted out of the mask */
    uint32_t nul = wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(block), zero)) >> (at & 15);
    if (nul) return (size_t)__builtin_ctz(nul);
    for (;;) {
        block++;
        nul = wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(block), zero));
        if (nul) return (size_t)((const char *)block - s) + (size_t)__builtin_ctz(nul);
    }
}
