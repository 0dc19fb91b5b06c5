/*
 * Calls one benchmark case N times, for callgrind (bench/callgrind.sh): a run
 * with N calls minus a run with 0 calls, divided by N, is the instruction
 * count of one call. Both runs make one warm-up call first, so lazy set-up
 * (the allocator's first arena, the thread's last-error buffer) stays in the
 * baseline.
 *
 *   kdauth-bench-driver --list           the case names, one a line
 *   kdauth-bench-driver CASE N           N calls of CASE
 *
 * Built a second time as kdauth-bench-driver-allocs with an interposed
 * malloc counter (alloc_counter.c); that one prints the allocations and the
 * bytes requested per call.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_cases.h"

#ifndef KDAUTH_BENCH_COUNT_ALLOCS
#define KDAUTH_BENCH_COUNT_ALLOCS 0
#endif

#if KDAUTH_BENCH_COUNT_ALLOCS
extern "C" {
extern unsigned long kdauth_bench_allocs, kdauth_bench_alloc_bytes, kdauth_bench_frees;
extern int kdauth_bench_counting;
}
#endif

/* The measured loop, a function of its own so that callgrind can collect
 * inside it alone (--toggle-collect=measured_calls*) for callgrind_annotate. */
__attribute__((noinline)) void measured_calls(const bench_case *c, long calls) {
    for (long i = 0; i < calls; i++) c->run();
}

int main(int argc, char **argv) {
    bench_init();
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        size_t n = 0;
        const bench_case *cases = bench_cases(&n);
        for (size_t i = 0; i < n; i++) puts(cases[i].name);
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: %s --list | CASE CALLS\n", argv[0]);
        return 2;
    }
    const bench_case *c = bench_find(argv[1]);
    char *end = nullptr;
    long calls = strtol(argv[2], &end, 10);
    if (!c || !end || *end || calls < 0) {
        fprintf(stderr, "%s: unknown case or bad count: %s %s\n", argv[0], argv[1], argv[2]);
        return 2;
    }
    c->run(); /* warm-up, part of the baseline */
#if KDAUTH_BENCH_COUNT_ALLOCS
    kdauth_bench_counting = 1;
#endif
    measured_calls(c, calls);
#if KDAUTH_BENCH_COUNT_ALLOCS
    kdauth_bench_counting = 0;
    double d = calls ? static_cast<double>(calls) : 1.0;
    printf("allocs %.2f bytes %.1f frees %.2f\n", static_cast<double>(kdauth_bench_allocs) / d,
           static_cast<double>(kdauth_bench_alloc_bytes) / d,
           static_cast<double>(kdauth_bench_frees) / d);
#endif
    return 0;
}
