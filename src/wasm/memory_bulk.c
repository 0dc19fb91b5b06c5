/*
 * memory_bulk.c - memcpy, memmove and memset for kdauth.wasm as the single
 * bulk-memory instructions memory.copy and memory.fill, in place of
 * wasi-libc's loops (yyjson copies every string it reads and writes).
 * Built with -mbulk-memory, outside the link-time optimisation (there, the
 * feature would also change how the library's thread_local is lowered), as
 * plain definitions that the linker takes before the C library's.
 */
#include <stddef.h>

void *memcpy(void *restrict dst, const void *restrict src, size_t n) {
    __builtin_memcpy(dst, src, n);
    return dst;
}

void *memmove(void *dst, const void *src, size_t n) {
    __builtin_memmove(dst, src, n);
    return dst;
}

void *memset(void *dst, int c, size_t n) {
    __builtin_memset(dst, c, n);
    return dst;
}
