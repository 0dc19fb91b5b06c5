/* Untrusted text on a terminal and in JSON: nothing in it may drive, hide or
 * reorder what is shown. */
#include "inspect.h"

#include <stdlib.h>
#include <string.h>

#include "unicode_hidden.h"

/** Returns the length of the UTF-8 character at s (at most n bytes), 0 when invalid; sets *cp. */
size_t utf8_len(const unsigned char *s, size_t n, uint32_t *cp_out) {
    size_t len;
    uint32_t cp;
    if (s[0] < 0x80) {
        *cp_out = s[0];
        return 1;
    }
    if (s[0] >= 0xC2 && s[0] <= 0xDF) len = 2, cp = s[0] & 0x1Fu;
    else if (s[0] >= 0xE0 && s[0] <= 0xEF) len = 3, cp = s[0] & 0x0Fu;
    else if (s[0] >= 0xF0 && s[0] <= 0xF4) len = 4, cp = s[0] & 0x07u;
    else return 0;
    if (len > n) return 0;
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (s[i] & 0x3Fu);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    *cp_out = cp;
    return len;
}

/* The code points never shown as they are: every one that Unicode makes
 * Default_Ignorable_Code_Point or Bidi_Control, and the controls, format
 * characters and line and paragraph separators (the generated table). */
int is_hidden(uint32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return 0;
    size_t lo = 0, hi = sizeof hidden_ranges / sizeof hidden_ranges[0];
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (cp < hidden_ranges[mid].first) hi = mid;
        else if (cp > hidden_ranges[mid].last) lo = mid + 1;
        else return 1;
    }
    return 0;
}

/** The greatest character boundary at or before `at` in the n bytes at s. */
size_t char_floor(const char *s, size_t n, size_t at) {
    if (at >= n) return n;
    size_t k = at, steps = 0;
    while (k > 0 && steps < 3 && ((unsigned char)s[k] & 0xC0) == 0x80) k--, steps++;
    /* only a boundary when the character that starts there is whole and reaches past at */
    uint32_t cp;
    size_t len = utf8_len((const unsigned char *)s + k, n - k, &cp);
    return len && k + len > at ? k : at;
}

/** The least character boundary at or after `at` in the n bytes at s. */
size_t char_ceil(const char *s, size_t n, size_t at) {
    size_t f = char_floor(s, n, at);
    if (f == at) return at;
    uint32_t cp;
    return f + utf8_len((const unsigned char *)s + f, n - f, &cp);
}

/* Appends untrusted text so that it cannot drive or spoof the terminal:
 * control bytes and invalid UTF-8 become \xNN, the hidden code points
 * \u{XXXX}; `keep_newlines` passes line ends through. */
void esc_text(struct buf *b, const char *s, size_t n, int keep_newlines) {
    char tmp[16];
    for (size_t i = 0; i < n;) {
        const unsigned char *p = (const unsigned char *)s + i;
        uint32_t cp = 0;
        size_t k = utf8_len(p, n - i, &cp);
        if (k == 0 || (k == 1 && cp < 0x20 && !(cp == '\n' && keep_newlines))) {
            snprintf(tmp, sizeof tmp, "\\x%02x", *p);
            buf_str(b, tmp);
            k = 1;
        } else if (cp >= 0x20 && is_hidden(cp)) {
            snprintf(tmp, sizeof tmp, "\\u{%04x}", (unsigned)cp);
            buf_str(b, tmp);
        } else {
            buf_add(b, (const char *)p, k);
        }
        i += k;
    }
}

/* Prints a JSON text written by yyjson: valid UTF-8 with no raw control byte;
 * the hidden code points become JSON escapes, so it stays the same JSON. */
void put_json_text(FILE *to, const char *s) {
    size_t n = strlen(s), plain = 0; /* s[plain..i) is written as it is, in one go */
    for (size_t i = 0; i < n;) {
        if ((unsigned char)s[i] >= 0x20 && (unsigned char)s[i] < 0x7F) {
            i++;
            continue;
        }
        uint32_t cp = 0;
        size_t k = utf8_len((const unsigned char *)s + i, n - i, &cp);
        if (k == 0) k = 1, cp = 0xFFFD; /* never from yyjson */
        if (cp == 0x7F || (cp >= 0x80 && (is_hidden(cp) || cp == 0xFFFD))) {
            fwrite(s + plain, 1, i - plain, to);
            if (cp > 0xFFFF) fprintf(to, "\\u%04x\\u%04x", (unsigned)(0xD800 + ((cp - 0x10000) >> 10)),
                                     (unsigned)(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            else fprintf(to, "\\u%04x", (unsigned)cp);
            plain = i + k;
        }
        i += k;
    }
    fwrite(s + plain, 1, n - plain, to);
}

/** Returns a copy of s in which every invalid UTF-8 byte (and NUL) is U+FFFD, for JSON strings. */
char *utf8_clean(const char *s, size_t n) {
    size_t o = 0;
    char *d = alloc_n(n * 3);
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        size_t k = utf8_len((const unsigned char *)s + i, n - i, &cp);
        if (k && cp) {
            memcpy(d + o, s + i, k);
            o += k, i += k;
        } else {
            memcpy(d + o, "\xEF\xBF\xBD", 3);
            o += 3, i++;
        }
    }
    d[o] = '\0';
    return d;
}

/* Prints untrusted text escaped, cut (before escaping, on a character
 * boundary) after CUT_AT bytes unless --full. */
void put_cut(FILE *to, const char *s, size_t n) {
    struct buf b = {0};
    size_t show = !g_full && n > CUT_AT ? char_floor(s, n, CUT_AT) : n;
    esc_text(&b, s, show, 0);
    if (b.p) fputs(b.p, to);
    if (show < n) fprintf(to, "... (%zu more bytes; --full)", n - show);
    buf_free(&b);
}

/* Prints untrusted text escaped; the copy is wiped (it may hold a password). */
void put_safe(FILE *to, const char *s) {
    struct buf b = {0};
    esc_text(&b, s, strlen(s), 0);
    if (b.p) fputs(b.p, to);
    buf_free(&b);
}
