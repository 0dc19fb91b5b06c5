/*
 * wipe_preload.c - for the JNI test's wipe check (KdauthJniTest --wipe),
 * preloaded into the JVM: every block that free() releases is searched for
 * the test's password, in UTF-8 and in UTF-16 (the glue's copy of the char[]),
 * and the counts are written when the process ends. The JNI glue and the
 * library release through free(): after their calls no freed block may hold
 * the password. The test builds the password at run time (its class file holds
 * it reversed), so that the JVM's own copies of the class file do not count.
 */
#define _GNU_SOURCE
#include <malloc.h>
#include <stdatomic.h>
#include <stdio.h>
#include <unistd.h>

void __libc_free(void *p);

/* The password reversed, and matched without a forward copy anywhere: a
 * copy in this library's data or on the stack of its free() would be found
 * in whatever block of the JVM's own happens to hold a copy of that memory
 * (seen with a 32-bit JVM: a hit now and then with no password in the
 * process at all). */
static const char k_reversed[] = "rekram-epiw-htuadk";
#define MARKER_LEN (sizeof k_reversed - 1)
static atomic_long g_freed, g_held;

/* Whether the n bytes at b hold the password in UTF-8 (step 1) or UTF-16
 * (step 2, each character followed by a zero byte). */
static int holds(const unsigned char *b, size_t n, size_t step)
{
  size_t i, j, span = MARKER_LEN * step;
  if (n < span) return 0;
  for (i = 0; i + span <= n; i++) {
    for (j = 0; j < MARKER_LEN; j++) {
      if (b[i + j * step] != (unsigned char)k_reversed[MARKER_LEN - 1 - j]) break;
      if (step == 2 && b[i + j * step + 1] != 0) break;
    }
    if (j == MARKER_LEN) return 1;
  }
  return 0;
}

void free(void *p)
{
  if (p != NULL) {
    size_t n = malloc_usable_size(p);
    atomic_fetch_add(&g_freed, 1);
    if (holds(p, n, 1) || holds(p, n, 2)) atomic_fetch_add(&g_held, 1);
  }
  __libc_free(p);
}

__attribute__((destructor)) static void report(void)
{
  char line[128];
  int n = snprintf(line, sizeof line, "wipe check: %ld freed blocks, %ld held the password\n",
                   atomic_load(&g_freed), atomic_load(&g_held));
  if (n > 0 && write(2, line, (size_t)n) < 0) return;
}
