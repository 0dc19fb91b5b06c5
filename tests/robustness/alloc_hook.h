/* Allocation-failure injection for the test executable that defines
 * malloc, calloc, realloc and free itself (alloc_hook.c). The shared library
 * and the JSON code inside it bind to these definitions, so every allocation
 * of a library call can be counted, failed and checked for leaks. */
#ifndef KDAUTH_ALLOC_HOOK_H
#define KDAUTH_ALLOC_HOOK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum alloc_fail_mode {
    ALLOC_FAIL_NONE = 0, /* count and track only */
    ALLOC_FAIL_ONLY = 1, /* fail the k-th allocation, let the others through */
    ALLOC_FAIL_FROM = 2  /* fail the k-th allocation and every one after it */
};

struct alloc_report {
    unsigned long attempts;      /* malloc, calloc and realloc calls that asked for memory */
    unsigned long injected;      /* how many of them were failed on purpose */
    unsigned long live;          /* blocks allocated in the window and not released */
    unsigned long foreign_frees; /* releases of blocks not allocated in the window */
    int table_full;              /* the tracker ran out of slots: live is not exact */
};

/* Starts a window: counters reset, every allocation tracked, failures per `mode`/`k`. */
void alloc_hook_begin(enum alloc_fail_mode mode, unsigned long k);
/* Stops failing allocations; tracking of releases goes on until alloc_hook_end. */
void alloc_hook_stop_failing(void);
/* Ends the window and reports it. */
void alloc_hook_end(struct alloc_report *out);

/* Released-block watch (the wipe test). While secrets are set, every block
 * allocated in a window is filled with a pattern before it is handed out, so
 * that only bytes somebody wrote can be found, and every block released in a
 * window (by free, or the old block of a realloc; the interposer makes every
 * realloc move) is searched for any piece of ALLOC_WATCH_GRAM bytes of each
 * secret (the whole secret when it is shorter), and checked for a wipe: a
 * block is wiped when every byte of it is zero, or, when it starts with a
 * header of ALLOC_WATCH_HEADER bytes whose first size_t is the size of the
 * rest (the blocks of the library's documents that hold a password), every
 * byte after the header. */
#define ALLOC_WATCH_GRAM 8
#define ALLOC_WATCH_MAX_SECRETS 4
#define ALLOC_WATCH_HEADER 16

struct alloc_watch_report {
    unsigned long released; /* released blocks searched */
    unsigned long hits;     /* released blocks that held a piece of a secret */
    int first_secret;       /* the secret found in the first hit, -1 for none */
    size_t first_size;      /* the size of that block */
    size_t first_offset;    /* where in it the piece starts */
    unsigned long unwiped;  /* released blocks that were not wiped */
    size_t unwiped_size;    /* the size of the first of them */
    size_t unwiped_offset;  /* its first byte that is not zero */
    int last_unwiped;       /* whether the block released last was not wiped */
};

/* Sets the secrets (kept by pointer, at most ALLOC_WATCH_MAX_SECRETS) and
 * clears the report; count 0 ends the watch. */
void alloc_watch_set(const char *const *secrets, size_t count);
/* The report since alloc_watch_set. */
void alloc_watch_get(struct alloc_watch_report *out);

/* For the allocator backends (alloc_hook.c, alloc_hook_sanitizer.c). */
int alloc_watch_active(void);
void alloc_watch_on_alloc(void *p, size_t n);
void alloc_watch_on_release(const void *p, size_t n);

#ifdef __cplusplus
}
#endif

#endif
