/* What of the input may be shown. The rule is applied to a whole line before
 * any of it is cut: every run of token characters (base64url, and standard
 * base64's `+` and `/`) long enough to be a segment is shown only as its
 * ends, wherever it stands, and the values of password-like keys are shown
 * only as their length. The token under examination is shown whole only with
 * --show-token. */
#include "inspect.h"

#include <string.h>

/* A run of this many segment characters is a secret until shown otherwise. */
#define SEGMENT_RUN 16

/** Returns whether c can be part of a token segment (base64url or standard base64). */
int is_seg(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '+' || c == '/';
}

static int is_name(int c) { return is_seg(c) && c != '+' && c != '/'; }

/* A key whose value is a secret: a password, a client secret, a refresh token. */
static int secret_key(const char *k, size_t n) {
    return ends_with_ci(k, n, "password") || ends_with_ci(k, n, "passwd") || ends_with_ci(k, n, "secret") ||
           (n == 3 && starts_with_ci(k, "pwd")) || ends_with_ci(k, n, "_pwd") ||
           (n == 13 && starts_with_ci(k, "refresh_token")) || (n == 4 && starts_with_ci(k, "pass"));
}

static void add_span(struct spans *sp, size_t a, size_t b) {
    if (b <= a) return;
    sp->v = grow(sp->v, &sp->cap, sp->n + 1, sizeof *sp->v);
    sp->v[sp->n].a = a, sp->v[sp->n].b = b;
    sp->n++;
}

/* The end of a JSON string value that starts at `i` (after its opening
 * quote); `escaped` when the JSON is itself inside a JSON string (\"...\"). */
static size_t json_string_end(const char *s, size_t n, size_t i, int escaped) {
    for (; i < n; i++) {
        WORK(1);
        if (s[i] != '"') continue;
        size_t bs = 0;
        while (bs < i && s[i - 1 - bs] == '\\') bs++;
        if (!escaped && bs % 2 == 0) return i;
        if (escaped && bs % 4 == 1) return i - 1;
    }
    return n;
}

static size_t skip_ws(const char *s, size_t n, size_t i) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) i++;
    return i;
}

/* Finds, in one line, the values that are secret whatever they look like:
 * the value of a password-like key (form `password=...`, JSON
 * `"password": "..."`, also inside a JSON string as HAR writes a body, a
 * HAR `"name": "password", "value": "..."`, a header `X-Secret: ...`), the
 * credentials after `Basic`, and a cURL `-u`/`--user` value. One pass.
 * `decoded`: the line is a percent-decoded copy. */
void find_secret_values(const char *s, size_t n, struct spans *sp, int decoded) {
    sp->n = 0;
    for (size_t i = 0; i < n;) {
        WORK(1);
        if (!is_name((unsigned char)s[i]) || (i > 0 && is_name((unsigned char)s[i - 1]))) {
            i++;
            continue;
        }
        size_t e = i;
        while (e < n && is_name((unsigned char)s[e])) e++;
        WORK(e - i);
        size_t kn = e - i;
        const char *k = s + i;
        if (kn == 5 && starts_with_ci(k, "basic") && e < n && s[e] == ' ') {
            size_t a = skip_ws(s, n, e), b = a;
            while (b < n && (is_seg((unsigned char)s[b]) || s[b] == '=' || s[b] == '.' || s[b] == '~')) b++;
            if (b - a >= 4) add_span(sp, a, b);
            i = b > e ? b : e;
            continue;
        }
        if ((kn == 2 && k[0] == '-' && k[1] == 'u') || (kn == 6 && !memcmp(k, "--user", 6))) {
            size_t a = skip_ws(s, n, e);
            if (a > e || (a < n && s[a] == '=')) {
                if (a < n && s[a] == '=') a++;
                char q = a < n && (s[a] == '\'' || s[a] == '"') ? s[a] : 0;
                size_t b = a + (q != 0);
                while (b < n && (q ? s[b] != q : !is_space((unsigned char)s[b]))) b++;
                add_span(sp, a + (q != 0), b);
                i = b;
                continue;
            }
        }
        if (!secret_key(k, kn)) {
            i = e;
            continue;
        }
        size_t a = e, b;
        if (a < n && s[a] == '=' && !(a + 1 < n && s[a + 1] == '=')) {
            /* a form value */
            a++;
            b = a;
            /* (in a percent-decoded copy, a space was %20 and is part of the value) */
            while (b < n && s[b] != '&' && s[b] != ';' && s[b] != '#' && s[b] != '"' && s[b] != '\'' &&
                   !(is_space((unsigned char)s[b]) && !(decoded && s[b] == ' ')))
                b++;
            add_span(sp, a, b);
            i = b;
            continue;
        }
        /* a JSON member, plain or escaped, or a HAR name/value pair */
        int escaped = a + 1 < n && s[a] == '\\' && s[a + 1] == '"';
        if (a < n && (s[a] == '"' || escaped)) {
            a += escaped ? 2 : 1;
            a = skip_ws(s, n, a);
            if (a < n && s[a] == ',') {
                /* "name": "password", "value": "..." */
                a = skip_ws(s, n, a + 1);
                const char *val = escaped ? "\\\"value\\\"" : "\"value\"";
                size_t vl = strlen(val);
                if (a + vl <= n && !memcmp(s + a, val, vl)) a += vl;
                else {
                    i = e;
                    continue;
                }
                a = skip_ws(s, n, a);
            }
            if (a < n && s[a] == ':') {
                a = skip_ws(s, n, a + 1);
                if (a < n && s[a] == '"' && !escaped) {
                    b = json_string_end(s, n, a + 1, 0);
                    add_span(sp, a + 1, b);
                    i = b;
                    continue;
                }
                if (a + 1 < n && s[a] == '\\' && s[a + 1] == '"' && escaped) {
                    b = json_string_end(s, n, a + 2, 1);
                    add_span(sp, a + 2, b);
                    i = b;
                    continue;
                }
                b = a;
                while (b < n && s[b] != ',' && s[b] != '}' && s[b] != '\\' && !is_space((unsigned char)s[b])) b++;
                add_span(sp, a, b);
                i = b > e ? b : e;
                continue;
            }
            i = e;
            continue;
        }
        if (a < n && s[a] == ':' && a + 1 < n && s[a + 1] == ' ') {
            /* a header */
            a = skip_ws(s, n, a + 1);
            b = a;
            while (b < n && !is_space((unsigned char)s[b]) && s[b] != '"' && s[b] != '\'') b++;
            add_span(sp, a, b);
            i = b > e ? b : e;
            continue;
        }
        i = e;
    }
}

/* Shows a piece (segment characters and dots) that holds a secret-sized
 * run: its first and last few characters only. */
static void piece_ends(struct buf *b, const char *p, size_t n) {
    size_t head = n / 4 < 6 ? n / 4 : 6, tail = n / 5 < 4 ? n / 5 : 4;
    buf_add(b, p, head);
    buf_str(b, "...");
    buf_add(b, p + n - tail, tail);
}

/* Appends bytes [from, to) of the line s, redacted: the secret values of
 * `sp` as "[redacted, N bytes]" (N: the whole value, also when the window
 * holds only a part), every piece with a run of SEGMENT_RUN segment
 * characters as its ends. With `escape`, for the terminal; else the data. */
void redact_append(struct buf *b, const char *s, size_t from, size_t to, const struct spans *sp, int escape) {
    size_t k = 0; /* the first span that may still matter */
    while (sp && k < sp->n && sp->v[k].b <= from) k++;
    for (size_t i = from; i < to;) {
        WORK(1);
        if (sp && k < sp->n && sp->v[k].a <= i) {
            buf_fmt(b, "[redacted, %zu bytes]", sp->v[k].b - sp->v[k].a);
            i = sp->v[k].b;
            k++;
            continue;
        }
        size_t stop = sp && k < sp->n && sp->v[k].a < to ? sp->v[k].a : to;
        unsigned char c = (unsigned char)s[i];
        if (is_seg(c) || c == '.') {
            size_t j = i, run = 0, longest = 0;
            while (j < stop && (is_seg((unsigned char)s[j]) || s[j] == '.')) {
                run = s[j] == '.' ? 0 : run + 1;
                if (run > longest) longest = run;
                j++;
            }
            WORK(j - i);
            if (longest >= SEGMENT_RUN) piece_ends(b, s + i, j - i);
            else buf_add(b, s + i, j - i);
            i = j;
            continue;
        }
        size_t j = i + 1;
        while (j < stop && !is_seg((unsigned char)s[j]) && s[j] != '.') j++;
        WORK(j - i);
        if (escape) esc_text(b, s + i, j - i, 0);
        else buf_add(b, s + i, j - i);
        i = j;
    }
}

/* "eyJhbG...c2ln": the ends of a token on character boundaries, or nothing
 * of a short one. */
void token_ends(const char *t, size_t n, char *out, size_t cap) {
    if (n < 20) {
        snprintf(out, cap, "...");
        return;
    }
    size_t head = char_floor(t, n, 6), tail = char_ceil(t, n, n - 4);
    if (tail < head) tail = head;
    snprintf(out, cap, "%.*s...%.*s", (int)head, t, (int)(n - tail), t + tail);
}

/* Appends the token under examination as shown: whole with --show-token,
 * else its ends. */
void add_token_text(struct buf *b, const char *t, size_t n, int escape) {
    char r[48];
    const char *s = t;
    size_t len = n;
    if (!g_show_token) {
        token_ends(t, n, r, sizeof r);
        s = r, len = strlen(r);
    }
    if (escape) esc_text(b, s, len, 0);
    else buf_add(b, s, len);
}
