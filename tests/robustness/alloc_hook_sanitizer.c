/* The window and the released-block watch of alloc_hook.h in a sanitizer
 * build, whose runtime owns malloc and free so that the test executable
 * cannot define them. The runtime calls the hooks installed here on every
 * allocation (after it) and every release (before the block is given up; a
 * sanitizer's realloc always moves, so the old block is released too).
 * Failures cannot be injected here: alloc_hook_begin accepts only
 * ALLOC_FAIL_NONE, and the report counts requests but tracks no blocks (the
 * sanitizer's own leak check covers leaks). */
#include <sanitizer/allocator_interface.h>
#include <stdint.h>
#include <stdlib.h>

#include "alloc_hook.h"

static int g_tracking;
static int g_installed;
static struct alloc_report g_rep;

static void on_malloc(const volatile void *p, size_t size) {
    if (!g_tracking) return;
    g_rep.attempts++;
    alloc_watch_on_alloc((void *)(uintptr_t)p, size);
}

static void on_free(const volatile void *p) {
    if (!g_tracking || !p) return;
    alloc_watch_on_release((const void *)(uintptr_t)p,
                           __sanitizer_get_allocated_size((const void *)(uintptr_t)p));
}

void alloc_hook_begin(enum alloc_fail_mode mode, unsigned long k) {
    (void)k;
    if (mode != ALLOC_FAIL_NONE) abort(); /* cannot fail allocations here */
    if (!g_installed) {
        if (!__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free)) abort();
        g_installed = 1;
    }
    struct alloc_report zero = {0, 0, 0, 0, 0};
    g_rep = zero;
    g_tracking = 1;
}

void alloc_hook_stop_failing(void) {}

void alloc_hook_end(struct alloc_report *out) {
    g_tracking = 0;
    *out = g_rep;
}
