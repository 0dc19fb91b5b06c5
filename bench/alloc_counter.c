/*
 * Counts heap allocations while kdauth_bench_counting is set. The driver
 * defines the allocator entry points itself, so the library's and yyjson's
 * calls land here first (the executable comes first in symbol lookup) and
 * are passed on to the C library's allocator.
 */
#include <stddef.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t n, size_t size);
extern void *__libc_realloc(void *ptr, size_t size);
extern void __libc_free(void *ptr);

unsigned long kdauth_bench_allocs, kdauth_bench_alloc_bytes, kdauth_bench_frees;
int kdauth_bench_counting;

void *malloc(size_t size) {
    if (kdauth_bench_counting) {
        kdauth_bench_allocs++;
        kdauth_bench_alloc_bytes += size;
    }
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size) {
    if (kdauth_bench_counting) {
        kdauth_bench_allocs++;
        kdauth_bench_alloc_bytes += n * size;
    }
    return __libc_calloc(n, size);
}

void *realloc(void *ptr, size_t size) {
    if (kdauth_bench_counting) {
        kdauth_bench_allocs++;
        kdauth_bench_alloc_bytes += size;
    }
    return __libc_realloc(ptr, size);
}

void free(void *ptr) {
    if (kdauth_bench_counting && ptr) kdauth_bench_frees++;
    __libc_free(ptr);
}
