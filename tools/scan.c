/* The tokens in the lines of a paste. A candidate is a word that starts
 * like a JWT header ("eyJ", a JSON object) and has dots, or any value of a
 * key the app looks for. White space never belongs to a token: a word that
 * stops short goes on over spaces and line ends (and over the log prefix a
 * logger puts before each chunk of a long line). Its extent is then what
 * the app would take: for a value where the app searches, up to the byte
 * that ends a value by the library's rule; elsewhere up to white space or
 * a wrapper. Every line is looked at once, and every byte of it a bounded
 * number of times. */
#include "inspect.h"

#include <stdlib.h>
#include <string.h>

/** Returns whether c belongs to the words a token is made of (both base64
 * alphabets, padding and the dots between segments). */
static int is_tok(int c) { return is_seg(c) || c == '=' || c == '.'; }

static int is_quote(int c) { return c == '"' || c == '\'' || c == '`'; }

static void note_strip(struct found *f, const char *what) {
    if (strstr(f->stripped, what)) return;
    size_t n = strlen(f->stripped);
    snprintf(f->stripped + n, sizeof f->stripped - n, "%s%s", n ? ", " : "", what);
}

/* What a line is, for the report: the first rule that fits. */
const char *line_kind(const char *s, size_t n) {
    while (n && is_space((unsigned char)*s)) s++, n--;
    if (n > 256) n = 256; /* the kind shows at the start */
    if (starts_with_ci(s, "authorization:")) return "Authorization header";
    if (starts_with_ci(s, "set-cookie:")) return "Set-Cookie header";
    if (starts_with_ci(s, "cookie:")) return "Cookie header";
    if (starts_with_ci(s, "curl ") || starts_with_ci(s, "curl.exe ")) return "cURL command";
    if (starts_with_ci(s, "-h ") || starts_with_ci(s, "--header ") || starts_with_ci(s, "-b ") ||
        starts_with_ci(s, "--cookie ") || starts_with_ci(s, "--url "))
        return "cURL option";
    if (starts_with_ci(s, "invoke-webrequest") || starts_with_ci(s, "invoke-restmethod") || starts_with_ci(s, "$session") ||
        contains_ci(s, n, "-headers @{"))
        return "PowerShell command";
    if (contains_ci(s, n, "\"name\"") || contains_ci(s, n, "\"value\"")) return "HAR header";
    if (contains_ci(s, n, " http/1.") || contains_ci(s, n, " http/2")) return "HTTP request line";
    if (starts_with_ci(s, "bearer ")) return "Bearer token";
    if ((*s >= '0' && *s <= '9') || *s == '[') return "log line"; /* a time stamp first */
    if (contains_ci(s, n, "://")) return "URL";
    if (contains_ci(s, n, " bearer ")) return "log line";
    if (memchr(s, '=', n)) return "key=value text";
    return "text";
}

/* The quotes of a line, found once for all its tokens. */
struct quotes {
    size_t *at;
    size_t n, cap;
    int done;
};

static void find_quotes(const struct line *l, struct quotes *qs) {
    if (qs->done) return;
    qs->done = 1;
    for (size_t i = 0; i < l->n; i++)
        if (is_quote((unsigned char)l->s[i])) {
            qs->at = grow(qs->at, &qs->cap, qs->n + 1, sizeof *qs->at);
            qs->at[qs->n++] = i;
        }
    WORK(l->n);
}

/* The field of a line that holds [from, to): the text between the quotes
 * around it when it is quoted (a HAR value, a cURL argument), else the line
 * (a long one only around the token). The cmd form's ^ before a closing
 * quote is not part of it. */
static char *field_around(const struct line *l, size_t from, size_t to, size_t *start, size_t *end, struct quotes *qs) {
    find_quotes(l, qs);
    size_t lo = 0, hi = qs->n;
    while (lo < hi) { /* the first quote at or after `to` */
        size_t mid = lo + (hi - lo) / 2;
        if (qs->at[mid] < to) lo = mid + 1;
        else hi = mid;
    }
    WORK(1);
    if (lo > 0 && lo < qs->n && qs->at[lo - 1] < from) {
        size_t a = qs->at[lo - 1] + 1, b = qs->at[lo];
        if (l->s[a - 1] == l->s[b]) {
            size_t e = b;
            if (e > a && l->s[e - 1] == '^') e--;
            *start = a, *end = e;
            return dup_n(l->s + a, e - a);
        }
    }
    size_t lim = 4096;
    size_t a = from > lim ? from - lim : 0, b = l->n - to > lim ? to + lim : l->n;
    *start = a, *end = b;
    return dup_n(l->s + a, b - a);
}

static int count_dots(const char *s, size_t n) {
    int d = 0;
    for (size_t i = 0; i < n; i++) d += s[i] == '.';
    return d;
}

/* Whether a word has 3 (or, encrypted, 5) non-empty segments. */
static int complete_shape(const char *s, size_t n) {
    int d = count_dots(s, n);
    if (d != 2 && d != 4) return 0;
    if (!n || s[0] == '.' || s[n - 1] == '.') return 0;
    for (size_t i = 1; i < n; i++)
        if (s[i] == '.' && s[i - 1] == '.') return 0;
    return 1;
}

static int is_hex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

static int has_percent_escape(const char *s, size_t n) {
    for (size_t i = 0; i + 2 < n; i++)
        if (s[i] == '%' && is_hex((unsigned char)s[i + 1]) && is_hex((unsigned char)s[i + 2])) return 1;
    return 0;
}

/* Names place `l` among the other places of a token already kept. */
static void note_also(struct found *o, const struct line *l) {
    size_t where = l->entry ? l->entry_no : l->number;
    size_t own = o->l->entry ? o->l->entry_no : o->l->number;
    if (where == own || where == o->also_last) return;
    size_t k = strlen(o->also);
    if (k + 24 < sizeof o->also)
        snprintf(o->also + k, sizeof o->also - k, "%s%s%zu", k ? ", " : "", l->entry ? "entry " : "", where);
    else if (!strstr(o->also, "..."))
        snprintf(o->also + k, sizeof o->also - k, ", ...");
    o->also_last = where;
}

/* The token already kept with this text, or -1; -2 when it is one too many
 * (then it is counted). */
static long seen_or_full(struct finds *fs, const char *t, size_t n) {
    for (size_t i = 0; i < fs->n; i++) {
        struct found *o = &fs->v[i];
        WORK(1);
        if (o->len == n && !memcmp(o->token, t, n)) return (long)i;
    }
    if (fs->n < MAX_TOKENS) return -1;
    fs->skipped++;
    return -2;
}

static void add_found(struct finds *fs, struct found *f) {
    fs->v = grow(fs->v, &fs->cap, fs->n + 1, sizeof *fs->v);
    struct found *kept = &fs->v[fs->n++];
    *kept = *f;
    judge_app(kept);
    if (kept->l->via & (VIA_PERCENT1 | VIA_PERCENT2)) {
        /* the app never decodes: what it makes of the text as it was pasted */
        const struct line *l = kept->l;
        int twice = (l->via & VIA_PERCENT2) != 0, decoded_finds = kept->app_applies && kept->app_finds;
        size_t n = l->raw_n > 65536 ? 65536 : l->raw_n;
        char *raw = dup_n(l->raw, n);
        char *got = kdauth_extract_token(raw);
        char r[48] = "", fp[9] = "";
        if (got) token_ends(got, strlen(got), r, sizeof r), sha256_8(got, strlen(got), fp);
        kept->app_applies = 1;
        kept->app_finds = 0;
        snprintf(kept->app_why, sizeof kept->app_why,
                 "it is percent-encoded%s in the paste: the app takes a value as it stands, without decoding, and in the "
                 "text as pasted it finds %s%s%s%s%s%s",
                 twice ? " twice" : "", got ? "another value (" : "no token", r, got ? ", SHA-256 " : "", fp, got ? ")" : "",
                 !decoded_finds ? ""
                 : twice ? "; decoded once, as following a redirect does, it still holds `%`-escapes"
                         : "; decoded once, as following a redirect does, this is the token it finds");
        kdauth_free(got);
        free(raw);
    }
    free(kept->context);
    kept->context = NULL;
}

/* The first bytes of a line with every digit as 0: two lines of one logger
 * have the same shape of prefix (time, process, tag) before their text. */
static int same_shape(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        int x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= '0' && x <= '9') x = '0';
        if (y >= '0' && y <= '9') y = '0';
        if (x != y) return 0;
    }
    return 1;
}

struct cand {
    struct buf tok;
    size_t cur_line, cur_end; /* where the token ends (index into ls->v) */
    int joined_lines, joined_spaces, log_prefixes;
    size_t prev_width; /* the length of the line before the last one joined */
};

/* The next line that goes on with line li: the one after it, but not a
 * decoded copy of the same input line. */
static size_t next_line(const struct lines *ls, size_t li) {
    size_t k = li + 1;
    while (k < ls->n && ls->v[k].raw == ls->v[li].raw) k++;
    return k;
}

/* Joins what white space broke, starting with the word [w, q) of line li. */
static void join(const struct lines *ls, size_t li, size_t w, const char *key, struct cand *c) {
    int dots = count_dots(c->tok.p, c->tok.n);
    size_t prefix = w; /* the log prefix of the first line: what stands before the token */
    for (;;) {
        int incomplete = dots < 2 || c->tok.p[c->tok.n - 1] == '.';
        const struct line *cl = &ls->v[c->cur_line];
        size_t s = c->cur_end;
        while (s < cl->n && (cl->s[s] == ' ' || cl->s[s] == '\t')) s++;
        WORK(s - c->cur_end + 1);
        if (s < cl->n) {
            if (!incomplete || !is_tok((unsigned char)cl->s[s]) || s == c->cur_end) break;
            size_t e = s;
            while (e < cl->n && is_tok((unsigned char)cl->s[e])) e++;
            WORK(e - s);
            const char *eq = memchr(cl->s + s, '=', e - s);
            if (eq && !memchr(cl->s + s, '.', (size_t)(eq - (cl->s + s))) && eq[1] != '=' && eq + 1 < cl->s + e &&
                eq > cl->s + s)
                break; /* a key=value of its own */
            if (e - s >= 3 && !memcmp(cl->s + s, "eyJ", 3) && complete_shape(cl->s + s, e - s))
                break; /* a token of its own */
            buf_add(&c->tok, cl->s + s, e - s);
            dots += count_dots(cl->s + s, e - s);
            c->joined_spaces = 1;
            c->cur_end = e;
            continue;
        }
        /* the line ends inside the token: the next line goes on with it */
        size_t nx_i = next_line(ls, c->cur_line);
        if (nx_i >= ls->n) break;
        const struct line *nx = &ls->v[nx_i];
        size_t a = 0;
        int logged = 0;
        if (prefix > 0 && prefix < nx->n && prefix <= ls->v[li].n && same_shape(ls->v[li].s, nx->s, prefix) &&
            !is_space((unsigned char)ls->v[li].s[0])) {
            a = prefix, logged = 1;
        }
        WORK(prefix);
        while (a < nx->n && is_space((unsigned char)nx->s[a])) a++;
        size_t e = a;
        while (e < nx->n && is_tok((unsigned char)nx->s[e])) e++;
        WORK(e - a);
        if (e == a) break;
        if (nx->quote != cl->quote) break; /* another depth of e-mail quoting: another message */
        if (!incomplete) {
            /* a complete token goes on only into a line of nothing but
             * token characters without dots (the rest of a signature),
             * only from a line as long as the one before it (wrapped at a
             * width), and not when the app's search takes it as it is */
            size_t t = e;
            while (t < nx->n && is_space((unsigned char)nx->s[t])) t++;
            if (t < nx->n || memchr(nx->s + a, '.', e - a)) break;
            if (c->joined_lines && cl->n < c->prev_width) break;
            if (*key) {
                size_t fs, fe;
                struct quotes qs = {0};
                char *whole = field_around(cl, c->cur_end > c->tok.n ? c->cur_end - c->tok.n : 0, c->cur_end, &fs, &fe, &qs);
                int taken = lib_finds(whole, c->tok.p, c->tok.n);
                free(whole);
                free(qs.at);
                if (taken) break;
            }
        }
        buf_add(&c->tok, nx->s + a, e - a);
        dots += count_dots(nx->s + a, e - a);
        c->prev_width = cl->n;
        c->joined_lines++;
        c->log_prefixes += logged;
        c->cur_line = nx_i;
        c->cur_end = e;
    }
}

/* A byte that ends a token that no key introduces: white space and the
 * wrappers of text. */
static int ends_bare(int c) {
    return is_space(c) || c == '\0' || is_quote(c) || c == '<' || c == '>' || c == '(' || c == ')' || c == '[' ||
           c == ']' || c == '{' || c == '}' || c == ',' || c == ';' || c == '&' || c == '#' || c == '|' || c == '\\';
}

/* Trailing bytes a paste wraps a token in. */
static int trailing_wrapper(int c) {
    return c == '>' || c == ')' || c == ']' || c == '}' || c == '"' || c == '\'' || c == '`' || c == ',' || c == ':' ||
           c == '!' || c == '?' || c == ';';
}

static void scan_line(const struct lines *ls, size_t li, size_t from, struct finds *fs, size_t *resume_line,
                      size_t *resume_at) {
    const struct line *l = &ls->v[li];
    const char *kind = NULL; /* worked out for the first token of the line */
    struct quotes qs = {0};
    *resume_line = li + 1, *resume_at = 0;
    for (size_t p = from; p < l->n;) {
        WORK(1);
        if (!is_tok((unsigned char)l->s[p]) || (p > 0 && is_tok((unsigned char)l->s[p - 1]))) {
            p++;
            continue;
        }
        size_t q = p;
        while (q < l->n && is_tok((unsigned char)l->s[q])) q++;
        WORK(q - p);
        /* key=value: the key is a name (with dots only before a token) */
        char key[sizeof ((struct found *)0)->key] = "";
        size_t w = p, key_at = p;
        int quoted_value = 0;
        for (int rounds = 0; rounds < 8; rounds++) {
            const char *eq = memchr(l->s + w, '=', q - w);
            if (!eq || eq == l->s + w) break;
            size_t kn = (size_t)(eq - (l->s + w));
            const char *rest = eq + 1;
            int name_ok = 1, dotted = 0;
            for (size_t i = 0; i < kn && name_ok; i++) {
                int ch = (unsigned char)l->s[w + i];
                dotted |= ch == '.';
                name_ok = ch != '+' && ch != '/' && ch != '=';
            }
            WORK(kn);
            if (!name_ok) break;
            if (dotted && !(rest + 3 <= l->s + l->n && !memcmp(rest, "eyJ", 3))) break;
            int named_token = ends_with_ci(l->s + w, kn, "token");
            if (rest == l->s + q) {
                /* name= then a quote or '<': the value is what it wraps */
                if (q < l->n && (is_quote((unsigned char)l->s[q]) || l->s[q] == '<') && kn < sizeof key) {
                    memcpy(key, l->s + w, kn);
                    key[kn] = '\0';
                    key_at = w;
                    quoted_value = 1;
                }
                break;
            }
            if (!named_token && (*rest == '.' || *rest == '=')) break; /* base64 padding, not a key */
            if (kn < sizeof key) memcpy(key, l->s + w, kn), key[kn] = '\0';
            else key[0] = '\0';
            key_at = w;
            w = (size_t)(rest - l->s);
        }
        if (quoted_value) {
            /* the word after the wrapper carries the key */
            size_t v = q + 1;
            if (v < l->n && is_tok((unsigned char)l->s[v])) {
                size_t ve = v;
                while (ve < l->n && is_tok((unsigned char)l->s[ve])) ve++;
                WORK(ve - v);
                w = v, q = ve;
            } else {
                p = q;
                continue;
            }
        }
        int eyj = q - w >= 3 && !memcmp(l->s + w, "eyJ", 3);
        int keyed = *key && app_is_key(key, strlen(key));
        if (!eyj && !keyed) {
            p = q > p ? q : p + 1;
            continue;
        }
        struct cand c;
        memset(&c, 0, sizeof c);
        buf_add(&c.tok, l->s + w, q - w);
        c.cur_line = li, c.cur_end = q;
        if (eyj) join(ls, li, w, key, &c);
        const struct line *last = &ls->v[c.cur_line];
        if (!kind) kind = l->entry ? "HAR entry" : line_kind(l->s, l->n);
        int app_context = *key || !strcmp(kind, "Cookie header") || !strcmp(kind, "Set-Cookie header") ||
                          !strcmp(kind, "URL") ||
                          (l->entry && l->part && (strstr(l->part, "ookie") || strstr(l->part, "URL")));
        /* the extent: on to the byte that ends it */
        size_t fstart = 0, fend = last->n;
        if (c.cur_line == li && app_context && !quoted_value) {
            char *fld = field_around(l, *key ? key_at : w, q, &fstart, &fend, &qs);
            free(fld);
            if (fend < q) fend = last->n;
        }
        size_t x = c.cur_end;
        if (quoted_value) {
            /* a quoted value ends at its quote */
        } else if (app_context) {
            while (x < fend && !app_ends_value((unsigned char)last->s[x])) x++;
        } else {
            while (x < last->n && !ends_bare((unsigned char)last->s[x])) x++;
        }
        WORK(x - c.cur_end);
        buf_add(&c.tok, last->s + c.cur_end, x - c.cur_end);
        c.cur_end = x;
        /* wrappers and a full stop at the end are the paste's, not the token's */
        int full_stop = 0, stripped_wrap = 0;
        while (c.tok.n > 1) {
            char t = c.tok.p[c.tok.n - 1];
            if (t == '.' && complete_shape(c.tok.p, c.tok.n - 1)) full_stop = 1;
            else if (trailing_wrapper((unsigned char)t) && complete_shape(c.tok.p, c.tok.n - 1)) stripped_wrap = 1;
            else break;
            c.tok.p[--c.tok.n] = '\0';
            c.cur_end--;
        }
        int take = (eyj && count_dots(c.tok.p, c.tok.n) >= 1) || (keyed && c.tok.n > 0);
        /* percent-encoded: taken from the decoded copy of the line */
        if (take && has_percent_escape(c.tok.p, c.tok.n) && !(l->via & VIA_PERCENT2)) take = 0;
        long seen = take ? seen_or_full(fs, c.tok.p, c.tok.n) : -1;
        int again = seen >= 0 && !(app_context && !fs->v[seen].app_finds);
        if (seen == -2 || again) {
            if (again) note_also(&fs->v[seen], l);
            buf_free(&c.tok);
        } else if (take) {
            struct found f;
            memset(&f, 0, sizeof f);
            f.token = c.tok.p;
            f.len = c.tok.n;
            f.l = l;
            f.lines_in = ls->physical;
            f.kind = kind;
            f.joined_lines = c.joined_lines;
            f.joined_spaces = c.joined_spaces;
            f.log_prefixes = c.log_prefixes;
            snprintf(f.key, sizeof f.key, "%s", key);
            if (quoted_value) note_strip(&f, "quotes around the value");
            if (w > 0 && !*key && is_quote((unsigned char)l->s[w - 1])) note_strip(&f, "quotes");
            if (w > 0 && !*key && l->s[w - 1] == '<') note_strip(&f, "angle brackets");
            if (full_stop) note_strip(&f, "a trailing full stop");
            if (stripped_wrap) note_strip(&f, "the characters around it");
            if (l->via & VIA_QUOTING) note_strip(&f, "e-mail quoting");
            if (c.log_prefixes) note_strip(&f, "the log prefixes of the joined lines");
            size_t start, end;
            f.context = field_around(l, *key ? key_at : w, c.cur_line == li ? c.cur_end : l->n, &start, &end, &qs);
            f.key_at = (*key ? key_at : w) - start;
            f.tok_at = w - start;
            f.line_at = w;
            f.line_end = c.cur_line == li ? c.cur_end : l->n;
            f.app_applies = app_context;
            c.tok.p = NULL;
            if (seen >= 0) {
                /* the same token where the app would find it: that place is the one to report */
                judge_app(&f);
                struct found *o = &fs->v[seen];
                free(f.context);
                f.context = NULL;
                if (f.app_finds) {
                    const struct line *was = o->l;
                    char also[sizeof o->also];
                    memcpy(also, o->also, sizeof also);
                    free(o->token);
                    *o = f;
                    memcpy(o->also, also, sizeof also);
                    note_also(o, was);
                } else {
                    note_also(o, l);
                    free(f.token);
                }
            } else {
                add_found(fs, &f);
            }
        } else {
            buf_free(&c.tok);
        }
        if (c.cur_line != li) { /* the rest of the last joined line is searched next */
            *resume_line = c.cur_line, *resume_at = c.cur_end;
            free(qs.at);
            return;
        }
        /* the words the token took are used up, taken or not */
        p = c.cur_end > q ? c.cur_end : q > p ? q : p + 1;
    }
    free(qs.at);
}

/* The whole input as one word: what to inspect when no candidate was found
 * (a word after Bearer or an Authorization header name too). */
static void single_word(const struct lines *ls, struct finds *fs) {
    for (size_t li = 0; li < ls->n; li++) {
        const struct line *l = &ls->v[li];
        if (l->raw != l->s && l->via & (VIA_PERCENT1 | VIA_PERCENT2)) continue;
        size_t a = 0, e = l->n;
        while (a < e && is_space((unsigned char)l->s[a])) a++;
        while (e > a && is_space((unsigned char)l->s[e - 1])) e--;
        if (a == e) continue;
        const char *kind = "text";
        if (e - a > 14 && starts_with_ci(l->s + a, "authorization:")) {
            kind = "Authorization header";
            for (a += 14; a < e && is_space((unsigned char)l->s[a]); a++) {}
        }
        if (e - a > 7 && starts_with_ci(l->s + a, "bearer") && is_space((unsigned char)l->s[a + 6])) {
            if (!strcmp(kind, "text")) kind = "Bearer token";
            for (a += 7; a < e && is_space((unsigned char)l->s[a]); a++) {}
        }
        size_t c = a;
        while (c < e && !is_space((unsigned char)l->s[c])) c++;
        if (c != e) return;
        /* and nothing on the other lines */
        for (size_t k = li + 1; k < ls->n; k++)
            for (size_t i = 0; i < ls->v[k].n; i++)
                if (!is_space((unsigned char)ls->v[k].s[i]) && ls->v[k].raw != l->raw) return;
        struct found f;
        memset(&f, 0, sizeof f);
        f.token = dup_n(l->s + a, e - a);
        f.len = e - a;
        f.l = l;
        f.lines_in = ls->physical;
        f.kind = kind;
        f.context = dup_s(f.token);
        f.line_at = a;
        f.line_end = e;
        add_found(fs, &f);
        return;
    }
}

void find_tokens(const struct lines *ls, struct finds *fs) {
    memset(fs, 0, sizeof *fs);
    size_t li = 0, at = 0;
    while (li < ls->n) {
        size_t nl, na;
        scan_line(ls, li, at, fs, &nl, &na);
        li = nl, at = na;
    }
    if (fs->n == 0) single_word(ls, fs);
    if (ls->bom)
        for (size_t k = 0; k < fs->n; k++)
            if (fs->v[k].l->number == 1) note_strip(&fs->v[k], "a UTF-8 BOM");
}

void free_finds(struct finds *fs) {
    for (size_t k = 0; k < fs->n; k++) {
        free(fs->v[k].token);
        free(fs->v[k].context);
    }
    free(fs->v);
    memset(fs, 0, sizeof *fs);
}
