// The test bench.floor: the documents the benchmark's floor writes (bench_cases.cpp) are byte for
// byte the library's and the expected ones, with the contract's members, so that the floor the
// figures are judged against does the library's work. The benchmark program runs the same check
// before it measures; this one runs with the unit tests, where no benchmark is built.
#include <stdio.h>

#include "bench_cases.h"

int main() {
    bench_init();
    if (const char *bad = bench_self_check()) {
        fprintf(stderr, "%s\n", bad);
        return 1;
    }
    puts("bench floor: the claims and policy documents are the library's and the contract's");
    return 0;
}
