/* The released-block watch of alloc_hook.h, shared by both allocator
 * backends. Called from inside the allocator: nothing here allocates or calls
 * the C library. */
#include "alloc_hook.h"

#define FILL_BYTE 0xA5 /* in no secret: they are text */

static const char *g_secret[ALLOC_WATCH_MAX_SECRETS];
static size_t g_secret_len[ALLOC_WATCH_MAX_SECRETS];
static size_t g_count;
static struct alloc_watch_report g_watch;

void alloc_watch_set(const char *const *secrets, size_t count) {
    if (count > ALLOC_WATCH_MAX_SECRETS) count = ALLOC_WATCH_MAX_SECRETS;
    for (size_t i = 0; i < count; i++) {
        size_t n = 0;
        while (secrets[i][n]) n++;
        g_secret[i] = secrets[i];
        g_secret_len[i] = n;
    }
    g_count = count;
    struct alloc_watch_report zero = {0, 0, -1, 0, 0, 0, 0, 0, 0};
    g_watch = zero;
}

void alloc_watch_get(struct alloc_watch_report *out) { *out = g_watch; }

int alloc_watch_active(void) { return g_count > 0; }

void alloc_watch_on_alloc(void *p, size_t n) {
    if (!g_count || !p) return;
    volatile unsigned char *b = (volatile unsigned char *)p;
    for (size_t i = 0; i < n; i++) b[i] = FILL_BYTE;
}

/** Whether the `g` bytes at `piece` occur in secret `s` of length `n`. */
static int in_secret(const unsigned char *piece, size_t g, const char *s, size_t n) {
    for (size_t i = 0; i + g <= n; i++) {
        size_t k = 0;
        while (k < g && piece[k] == (unsigned char)s[i + k]) k++;
        if (k == g) return 1;
    }
    return 0;
}

/** Where the wipe of a block of `n` bytes starts: after a size header, or at 0.
 * The header is the library's alignof(max_align_t): ALLOC_WATCH_HEADER, or
 * half of it where the library's compiler aligns to 8 (clang on 32-bit ARM
 * and x86, whose library the Linux programs of the android stage load). */
static size_t wipe_start(const unsigned char *b, size_t n) {
    size_t rest = 0;
    if (n < ALLOC_WATCH_HEADER / 2) return 0;
    for (size_t i = 0; i < sizeof rest; i++) ((unsigned char *)&rest)[i] = b[i];
    if (n >= ALLOC_WATCH_HEADER && rest == n - ALLOC_WATCH_HEADER) return ALLOC_WATCH_HEADER;
    return rest == n - ALLOC_WATCH_HEADER / 2 ? ALLOC_WATCH_HEADER / 2 : 0;
}

void alloc_watch_on_release(const void *p, size_t n) {
    if (!g_count || !p) return;
    const unsigned char *b = (const unsigned char *)p;
    g_watch.released++;
    g_watch.last_unwiped = 0;
    for (size_t i = wipe_start(b, n); i < n; i++) {
        if (b[i] != 0) {
            if (g_watch.unwiped++ == 0) {
                g_watch.unwiped_size = n;
                g_watch.unwiped_offset = i;
            }
            g_watch.last_unwiped = 1;
            break;
        }
    }
    for (size_t s = 0; s < g_count; s++) {
        size_t g = g_secret_len[s] < ALLOC_WATCH_GRAM ? g_secret_len[s] : ALLOC_WATCH_GRAM;
        if (g == 0) continue;
        for (size_t i = 0; i + g <= n; i++) {
            if (in_secret(b + i, g, g_secret[s], g_secret_len[s])) {
                if (g_watch.hits++ == 0) {
                    g_watch.first_secret = (int)s;
                    g_watch.first_size = n;
                    g_watch.first_offset = i;
                }
                return;
            }
        }
    }
}
