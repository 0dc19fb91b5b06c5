/*
 * The benchmark cases shared by the Google Benchmark program (kdauth-bench)
 * and the callgrind driver (kdauth-bench-driver): one table, so a case has the
 * same name and does the same work in both.
 *
 * A case is one call on fixed, realistic inputs with its result released:
 * the library's exports, the "floor" (the same work done by hand with yyjson,
 * the least the design can cost) and, when they were found at configure
 * time, two generic JWT libraries decoding the same tokens without verifying
 * them.
 */
#ifndef KDAUTH_BENCH_CASES_H
#define KDAUTH_BENCH_CASES_H

#include <stddef.h>

struct bench_case {
    const char *name;  /* "BM_<what>/<input>" */
    void (*run)();     /* one call, result released */
    size_t bytes;      /* input bytes one call reads, 0 when not meaningful */
};

/** Builds the inputs; call once before any case runs. */
void bench_init();

/** The table of cases, in report order. */
const bench_case *bench_cases(size_t *count);

/** The case called `name`, or NULL. */
const bench_case *bench_find(const char *name);

/** Checks that the library and the floor both build exactly the expected
 * documents (tests/kdauth_expected.h, written without the library), the
 * floor's with the members of contract/kdauth.json in order, and that the
 * peers read the claims of the tokens. Returns NULL when all agree, otherwise
 * a description of the first disagreement: where the texts first differ, and for the
 * floor's own documents the file that writes them. */
const char *bench_self_check();

/** Calls `emit` with the key facts of the inputs (sizes, peer availability). */
void bench_describe(void (*emit)(const char *key, const char *value));

#endif
