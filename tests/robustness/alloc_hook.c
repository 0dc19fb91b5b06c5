/* The allocator of the allocation-failure test executable: it forwards to
 * glibc's own entry points and, inside a window, counts every request, fails
 * the chosen ones and tracks the blocks handed out so that a leak or a
 * release of a block the call never got shows up in the report.
 *
 * Single-threaded by design: the executable that links this runs one library
 * call at a time. Nothing here allocates. */
#include "alloc_hook.h"

#include <stdint.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t n, size_t size);
extern void *__libc_realloc(void *p, size_t size);
extern void __libc_free(void *p);

/* Open addressing over pointers; a window of one library call holds a few
 * dozen blocks at most, so 1 << 14 slots is far more than enough. */
#define SLOTS (1u << 14)
#define TOMBSTONE ((void *)(uintptr_t)1)

static void *g_slots[SLOTS];
static int g_tracking;
static enum alloc_fail_mode g_mode;
static unsigned long g_k;
static struct alloc_report g_rep;

static size_t slot_of(const void *p) {
    uintptr_t h = (uintptr_t)p;
    h ^= h >> 17;
    h *= (uintptr_t)0x9E3779B97F4A7C15ull;
    return (size_t)(h >> 40) & (SLOTS - 1);
}

static void track_add(void *p) {
    size_t i = slot_of(p);
    for (size_t n = 0; n < SLOTS; n++, i = (i + 1) & (SLOTS - 1)) {
        if (g_slots[i] == NULL || g_slots[i] == TOMBSTONE) {
            g_slots[i] = p;
            g_rep.live++;
            return;
        }
    }
    g_rep.table_full = 1;
}

/** Forgets `p`; returns whether it was tracked. */
static int track_remove(const void *p) {
    size_t i = slot_of(p);
    for (size_t n = 0; n < SLOTS && g_slots[i] != NULL; n++, i = (i + 1) & (SLOTS - 1)) {
        if (g_slots[i] == p) {
            g_slots[i] = TOMBSTONE;
            g_rep.live--;
            return 1;
        }
    }
    return 0;
}

/** Counts one request and answers whether it must fail. */
static int must_fail(void) {
    if (!g_tracking) return 0;
    unsigned long n = ++g_rep.attempts;
    int fail = (g_mode == ALLOC_FAIL_ONLY && n == g_k) || (g_mode == ALLOC_FAIL_FROM && n >= g_k);
    if (fail) g_rep.injected++;
    return fail;
}

void alloc_hook_begin(enum alloc_fail_mode mode, unsigned long k) {
    for (size_t i = 0; i < SLOTS; i++) g_slots[i] = NULL;
    struct alloc_report zero = {0, 0, 0, 0, 0};
    g_rep = zero;
    g_mode = mode;
    g_k = k;
    g_tracking = 1;
}

void alloc_hook_stop_failing(void) { g_mode = ALLOC_FAIL_NONE; }

void alloc_hook_end(struct alloc_report *out) {
    g_tracking = 0;
    *out = g_rep;
}

void *malloc(size_t size) {
    if (must_fail()) return NULL;
    void *p = __libc_malloc(size);
    if (p && g_tracking) track_add(p);
    return p;
}

void *calloc(size_t n, size_t size) {
    if (must_fail()) return NULL;
    void *p = __libc_calloc(n, size);
    if (p && g_tracking) track_add(p);
    return p;
}

void *realloc(void *old, size_t size) {
    if (old && size == 0) {
        /* glibc releases the block and returns NULL */
        if (g_tracking && !track_remove(old)) g_rep.foreign_frees++;
        return __libc_realloc(old, 0);
    }
    if (must_fail()) return NULL; /* the old block stays the caller's */
    if (g_tracking && old && !track_remove(old)) g_rep.foreign_frees++;
    void *p = __libc_realloc(old, size);
    if (g_tracking) {
        if (p) {
            track_add(p);
        } else if (old) {
            track_add(old); /* a real failure also leaves the old block */
        }
    }
    return p;
}

void free(void *p) {
    if (!p) return;
    if (g_tracking && !track_remove(p)) g_rep.foreign_frees++;
    __libc_free(p);
}
