/*
 * native-policy: times kdauth_session_policy_json of the native library on
 * the token and bases given, for bench.mjs to print beside the WebAssembly
 * figure of the same run.
 *
 *   native-policy TOKEN NOW DIST HUB ROUNDS ITERATIONS
 *
 * Prints the nanoseconds per call of each round, one line.
 */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "kdauth.h"

static double now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

int main(int argc, char **argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: %s TOKEN NOW DIST HUB ROUNDS ITERATIONS\n", argv[0]);
        return 2;
    }
    const char *jwt = argv[1];
    long long now = atoll(argv[2]);
    int rounds = atoi(argv[5]);
    long iterations = atol(argv[6]);
    for (int r = 0; r < rounds; r++) {
        double start = now_ns();
        for (long i = 0; i < iterations; i++) {
            char *policy = kdauth_session_policy_json(jwt, now, argv[3], argv[4]);
            if (!policy) return 1;
            kdauth_free(policy);
        }
        printf("%s%.1f", r ? " " : "", (now_ns() - start) / (double)iterations);
    }
    printf("\n");
    return 0;
}
