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
#include <string.h>
#include <unistd.h>

void __libc_free(void *p);

static const char k_marker[] = "kdauth-wipe-marker";
static atomic_long g_freed, g_held;

void free(void *p)
{
  if (p != NULL) {
    size_t n = malloc_usable_size(p), i;
    char wide[2 * (sizeof k_marker - 1)];
    for (i = 0; i < sizeof k_marker - 1; i++) {
      wide[2 * i] = k_marker[i];
      wide[2 * i + 1] = 0;
    }
    atomic_fetch_add(&g_freed, 1);
    if (memmem(p, n, k_marker, sizeof k_marker - 1) != NULL || memmem(p, n, wide, sizeof wide) != NULL) {
      atomic_fetch_add(&g_held, 1);
    }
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
