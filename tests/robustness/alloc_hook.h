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

#ifdef __cplusplus
}
#endif

#endif
