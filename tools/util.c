/* Small helpers: memory, ASCII text, growing buffers, SHA-256. */
#include "inspect.h"

#include <stdlib.h>
#include <string.h>

void die_oom(void) {
    restore_terminal();
    fputs("kdauth-inspect: out of memory\n", stderr);
    exit(EXIT_UNREADABLE);
}

/** Returns a buffer of n + 1 bytes holding the empty text; exits when memory ran out. */
char *alloc_n(size_t n) {
    char *d = n < SIZE_MAX ? malloc(n + 1) : NULL;
    if (!d) die_oom();
    d[0] = '\0';
    return d;
}

char *dup_n(const char *s, size_t n) {
    char *d = alloc_n(n);
    if (n) memcpy(d, s, n);
    d[n] = '\0';
    return d;
}

char *dup_s(const char *s) { return dup_n(s, strlen(s)); }

/** Makes room for `need` elements of `size` bytes in the array p of *cap. */
void *grow(void *p, size_t *cap, size_t need, size_t size) {
    if (need <= *cap) return p;
    size_t c = *cap ? *cap : 4;
    while (c < need) c *= 2;
    void *q = realloc(p, c * size);
    if (!q) die_oom();
    *cap = c;
    return q;
}

/** Returns whether c is white space in the C locale. */
int is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

/** Returns whether text starts with prefix (lower case), ignoring ASCII case. */
int starts_with_ci(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++)
        if (lower((unsigned char)*text) != (unsigned char)*prefix) return 0;
    return 1;
}

/** Returns whether the n bytes at s end with suffix, ignoring ASCII case. */
int ends_with_ci(const char *s, size_t n, const char *suffix) {
    size_t k = strlen(suffix);
    return n >= k && starts_with_ci(s + n - k, suffix);
}

/** Returns whether the n bytes at s hold `needle`, ignoring ASCII case. */
int contains_ci(const char *s, size_t n, const char *needle) {
    size_t k = strlen(needle);
    for (size_t i = 0; i + k <= n; i++)
        if (lower((unsigned char)s[i]) == (unsigned char)needle[0] && starts_with_ci(s + i, needle)) return 1;
    return 0;
}

void wipe(volatile char *p, size_t n) {
    while (n--) *p++ = 0;
}

void buf_add(struct buf *b, const char *s, size_t n) {
    if (b->n + n + 1 > b->cap) {
        size_t cap = b->cap ? b->cap : 256;
        while (cap < b->n + n + 1) cap *= 2;
        char *p = alloc_n(cap);
        if (b->p) {
            memcpy(p, b->p, b->n);
            wipe(b->p, b->n); /* it may have held a password */
        }
        free(b->p);
        b->p = p, b->cap = cap;
    }
    if (n) memcpy(b->p + b->n, s, n);
    b->n += n;
    b->p[b->n] = '\0';
}

void buf_str(struct buf *b, const char *s) { buf_add(b, s, strlen(s)); }

void buf_fmt(struct buf *b, const char *fmt, ...) {
    char tmp[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    if (n > 0) buf_add(b, tmp, (size_t)n < sizeof tmp ? (size_t)n : sizeof tmp - 1);
}

void buf_free(struct buf *b) {
    if (b->p) wipe(b->p, b->n);
    free(b->p);
    b->p = NULL, b->n = b->cap = 0;
}

/*---- SHA-256, for a token's fingerprint ----*/

static const uint32_t sha_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

static uint32_t ror(uint32_t x, int n) { return x >> n | x << (32 - n); }

static void sha_block(uint32_t h[8], const unsigned char *p) {
    uint32_t w[64], v[8];
    for (int i = 0; i < 16; i++)
        w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ w[i - 15] >> 3;
        uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ w[i - 2] >> 10;
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    memcpy(v, h, sizeof v);
    for (int i = 0; i < 64; i++) {
        uint32_t t1 = v[7] + (ror(v[4], 6) ^ ror(v[4], 11) ^ ror(v[4], 25)) + ((v[4] & v[5]) ^ (~v[4] & v[6])) +
                      sha_k[i] + w[i];
        uint32_t t2 = (ror(v[0], 2) ^ ror(v[0], 13) ^ ror(v[0], 22)) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
        memmove(v + 1, v, 7 * sizeof v[0]);
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; i++) h[i] += v[i];
}

/** Writes the first 8 hex digits of the SHA-256 of the n bytes at s. */
void sha256_8(const char *s, size_t n, char out[9]) {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char last[128] = {0};
    size_t full = n / 64 * 64, rest = n - full;
    for (size_t i = 0; i < full; i += 64) sha_block(h, (const unsigned char *)s + i);
    memcpy(last, s + full, rest);
    last[rest] = 0x80;
    size_t tail = rest < 56 ? 64 : 128;
    uint64_t bits = (uint64_t)n * 8;
    for (int i = 0; i < 8; i++) last[tail - 1 - i] = (unsigned char)(bits >> (8 * i));
    for (size_t i = 0; i < tail; i += 64) sha_block(h, last + i);
    snprintf(out, 9, "%08x", (unsigned)h[0]);
}

