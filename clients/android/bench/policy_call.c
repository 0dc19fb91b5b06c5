/* The C call alone, for clients/android/bench/KdauthJvmBench.java: the median
 * time of kdauth_session_policy_json plus kdauth_free over alternating
 * rounds, printed in nanoseconds per call (nothing else on success).
 *
 *   kdauth_policy_call TOKEN NOW DIST HUB */
#define _POSIX_C_SOURCE 199309L
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "kdauth.h"

static double now_ns(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static int cmp(const void *a, const void *b)
{
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
  enum { ROUNDS = 11 };
  double ns[ROUNDS], t0;
  long calls = 1, i;
  int r;
  int64_t now;
  if (argc != 5) {
    fprintf(stderr, "usage: %s TOKEN NOW DIST HUB\n", argv[0]);
    return 2;
  }
  now = (int64_t)strtoll(argv[2], NULL, 10);
  /* calls per round: about 40 ms */
  for (;;) {
    t0 = now_ns();
    for (i = 0; i < calls; i++) kdauth_free(kdauth_session_policy_json(argv[1], now, argv[3], argv[4]));
    if (now_ns() - t0 > 10e6) break;
    calls *= 2;
  }
  calls *= 4;
  for (r = 0; r < ROUNDS; r++) {
    t0 = now_ns();
    for (i = 0; i < calls; i++) kdauth_free(kdauth_session_policy_json(argv[1], now, argv[3], argv[4]));
    ns[r] = (now_ns() - t0) / (double)calls;
  }
  qsort(ns, ROUNDS, sizeof ns[0], cmp);
  printf("%.1f\n", ns[ROUNDS / 2]);
  return 0;
}
