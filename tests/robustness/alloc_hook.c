/* The allocator of the allocation-failure and wipe test executables: it
 * forwards to glibc's own entry points and, inside a window, counts every
 * request, fails the chosen ones and tracks the blocks handed out (with their
 * sizes) so that a leak or a release of a block the call never got shows up
 * in the report; with a released-block watch set it also shows every block it
 * releases to the watch (alloc_watch.c).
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
static size_t g_sizes[SLOTS];
static int g_tracking;
static enum alloc_fail_mode g_mode;
static unsigned long g_k;
static struct alloc_report g_rep;

static size_t slot_of(const void *p) {
    /* 64 bits wide on every target, 32-bit ones too */
    uint64_t h = (uint64_t)(uintptr_t)p;
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    return (size_t)(h >> 40) & (SLOTS - 1);
}

static void track_add(void *p, size_t size) {
    size_t i = slot_of(p);
    for (size_t n = 0; n < SLOTS; n++, i = (i + 1) & (SLOTS - 1)) {
        if (g_slots[i] == NULL || g_slots[i] == TOMBSTONE) {
            g_slots[i] = p;
            g_sizes[i] = size;
            g_rep.live++;
            return;
        }
    }
    g_rep.table_full = 1;
}

/** Forgets `p`; returns whether it was tracked, and then its size in `*size`. */
static int track_remove(const void *p, size_t *size) {
    size_t i = slot_of(p);
    for (size_t n = 0; n < SLOTS && g_slots[i] != NULL; n++, i = (i + 1) & (SLOTS - 1)) {
        if (g_slots[i] == p) {
            g_slots[i] = TOMBSTONE;
            *size = g_sizes[i];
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
    if (p && g_tracking) {
        track_add(p, size);
        alloc_watch_on_alloc(p, size);
    }
    return p;
}

void *calloc(size_t n, size_t size) {
    if (must_fail()) return NULL;
    void *p = __libc_calloc(n, size);
    if (p && g_tracking) track_add(p, n * size);
    return p;
}

/** Releases a block of the window: tracked, shown to the watch, freed. */
static void release(void *p) {
    size_t size = 0;
    if (!track_remove(p, &size)) {
        g_rep.foreign_frees++;
    } else {
        alloc_watch_on_release(p, size);
    }
    __libc_free(p);
}

void *realloc(void *old, size_t size) {
    if (old && size == 0) {
        /* glibc releases the block and returns NULL */
        if (g_tracking) {
            release(old);
            return NULL;
        }
        return __libc_realloc(old, 0);
    }
    if (must_fail()) return NULL; /* the old block stays the caller's */
    size_t old_size = 0;
    if (g_tracking && old && alloc_watch_active() && track_remove(old, &old_size)) {
        /* watched: always move, so that the block given up is seen */
        void *p = __libc_malloc(size);
        if (!p) {
            track_add(old, old_size);
            return NULL;
        }
        alloc_watch_on_alloc(p, size);
        const unsigned char *from = old;
        unsigned char *to = p;
        for (size_t i = 0; i < old_size && i < size; i++) to[i] = from[i];
        alloc_watch_on_release(old, old_size);
        __libc_free(old);
        track_add(p, size);
        return p;
    }
    if (g_tracking && old && !track_remove(old, &old_size)) g_rep.foreign_frees++;
    void *p = __libc_realloc(old, size);
    if (g_tracking) {
        if (p) {
            track_add(p, size);
        } else if (old) {
            track_add(old, old_size); /* a real failure also leaves the old block */
        }
    }
    return p;
}

void free(void *p) {
    if (!p) return;
    if (g_tracking) {
        release(p);
        return;
    }
    __libc_free(p);
}
