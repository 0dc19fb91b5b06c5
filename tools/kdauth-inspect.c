/*
 * kdauth-inspect: shows what the session token library makes of a token.
 *
 * Every verdict comes from the library's exports: the claims document, the
 * session policy, the token search of kdauth_extract_token and the error
 * texts. The inspector decodes the header and payload segments itself, but
 * only to show them (and to warn about alg "none"); nothing it decodes takes
 * part in a decision. It only prints: nothing is ever sent anywhere.
 *
 * The manual page kdauth-inspect.1 is also the --help text: the build embeds
 * it (kdauth-inspect-page.h, one string per line) and render_page() below
 * turns its few roff requests into plain text.
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "kdauth.h"
#include "kdauth-inspect-page.h"
#include "yyjson.h"

/*==============================================================================
 * Constants
 *============================================================================*/

/* payload: {"sub":"3f2b8c1e-6a4d-4e2f-9b7a-0c5d8e1f2a3b","email":"ada@example.com",
 * "iss":"https://auth.tarnwave.example","iat":1766361600,"exp":4102444800,
 * "permissions":["library","wishlist"]} */
static const char sample_token[] =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJzdWIiOiIzZjJiOGMxZS02YTRkLTRlMmYtOWI3YS0wYzVkOGUxZjJhM2IiLCJlbWFpbCI6ImFkYUBleGFtcGxl"
    "LmNvbSIsImlzcyI6Imh0dHBzOi8vYXV0aC50YXJud2F2ZS5leGFtcGxlIiwiaWF0IjoxNzY2MzYxNjAwLCJleHAi"
    "OjQxMDI0NDQ4MDAsInBlcm1pc3Npb25zIjpbImxpYnJhcnkiLCJ3aXNobGlzdCJdfQ."
    "c2FtcGxlLXNpZ25hdHVyZQ";

static const char sample_label[] = "built-in sample";
static const char not_verified[] =
    "nothing was verified: the signature is never checked, anyone can make a token like "
    "this one; only the server that receives it can tell whether it is genuine";

/* Longest input read from a pipe or file. */
#define MAX_INPUT_BYTES (16u << 20)
/* Width of the report's label column. */
#define LABEL "%-10s"

enum { EXIT_GOOD = 0, EXIT_REFUSED = 1, EXIT_USAGE = 2 };

/*==============================================================================
 * Small helpers
 *============================================================================*/

/** Returns a buffer of n + 1 bytes holding the empty text; exits when memory ran out. */
static char *alloc_n(size_t n) {
    char *d = malloc(n + 1);
    if (!d) {
        fputs("kdauth-inspect: out of memory\n", stderr);
        exit(EXIT_REFUSED);
    }
    d[0] = '\0';
    return d;
}

static char *dup_n(const char *s, size_t n) {
    char *d = alloc_n(n);
    memcpy(d, s, n);
    d[n] = '\0';
    return d;
}

static char *dup_s(const char *s) { return dup_n(s, strlen(s)); }

/** Returns whether c is white space in the C locale. */
static int is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

static const char *skip_space(const char *s) {
    while (is_space((unsigned char)*s)) s++;
    return s;
}

/** Returns s past its leading white space and sets *end to where its trailing white space starts. */
static const char *trim(const char *s, const char **end) {
    const char *e = s + strlen(s);
    s = skip_space(s);
    while (e > s && is_space((unsigned char)e[-1])) e--;
    *end = e;
    return s;
}

/** Returns whether text starts with prefix, ignoring ASCII case. */
static int starts_with_ci(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++) {
        int a = (unsigned char)*text, b = (unsigned char)*prefix;
        if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
        if (a != b) return 0;
    }
    return 1;
}

/** Returns the length of the UTF-8 character at s (at most n bytes), 0 when invalid. */
static size_t utf8_len(const unsigned char *s, size_t n) {
    size_t len;
    uint32_t cp;
    if (s[0] < 0x80) return 1;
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
    return len;
}

/** Returns a copy of s in which every invalid UTF-8 byte is U+FFFD, for JSON strings. */
static char *utf8_clean(const char *s) {
    size_t n = strlen(s), o = 0;
    char *d = alloc_n(n * 3);
    for (size_t i = 0; i < n;) {
        size_t k = utf8_len((const unsigned char *)s + i, n - i);
        if (k) {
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

/* Prints untrusted text so that it cannot drive the terminal: control bytes
 * and invalid UTF-8 become \xNN, DEL and the C1 controls \u00NN. A JSON text
 * written by yyjson keeps its meaning (inside its strings those are valid
 * escapes, and it has no raw control bytes), except that `keep_newlines`
 * passes its line ends through. */
static void put_text(FILE *to, const char *s, size_t n, int keep_newlines) {
    for (size_t i = 0; i < n;) {
        const unsigned char *p = (const unsigned char *)s + i;
        size_t k = utf8_len(p, n - i);
        if (k == 1 && ((*p >= 0x20 && *p != 0x7F) || (*p == '\n' && keep_newlines))) {
            fputc(*p, to);
        } else if (k == 1 && *p == 0x7F) {
            fputs("\\u007f", to);
        } else if (k == 2 && p[0] == 0xC2 && p[1] < 0xA0) {
            fprintf(to, "\\u%04x", p[1]); /* C1 controls */
        } else if (k > 1) {
            fwrite(p, 1, k, to);
        } else {
            fprintf(to, "\\x%02x", *p);
            k = 1;
        }
        i += k;
    }
}

static void put_safe(FILE *to, const char *s, size_t n) { put_text(to, s, n, 0); }

/** Prints a library result (a JSON text or URL) and a line end. */
static void put_line(const char *s) {
    put_safe(stdout, s, strlen(s));
    fputc('\n', stdout);
}

/*==============================================================================
 * Colour
 *============================================================================*/

static int g_colour;

static const char *paint(const char *sgr) { return g_colour ? sgr : ""; }
#define BOLD paint("\033[1m")
#define GREEN paint("\033[32m")
#define YELLOW paint("\033[33m")
#define RED paint("\033[31m")
#define PLAIN paint("\033[0m")

/** Colour only on a terminal, not for TERM=dumb, not with NO_COLOR set and non-empty. */
static int want_colour(int no_colour_option) {
    const char *no = getenv("NO_COLOR"), *term = getenv("TERM");
    if (no_colour_option || (no && *no)) return 0;
    if (term && !strcmp(term, "dumb")) return 0;
    return isatty(STDOUT_FILENO);
}

static void label(const char *name) { printf("%s" LABEL "%s", BOLD, name, PLAIN); }

/*==============================================================================
 * The manual page as --help text
 *============================================================================*/

/* A word-wrapping writer: words go to `indent`, lines stop at `width`. */
struct pager {
    int col, indent, width, blank_pending, started;
};

static void pg_newline(struct pager *p) {
    if (p->col > 0) fputc('\n', stdout);
    p->col = 0;
}

static void pg_break(struct pager *p) {
    pg_newline(p);
    if (p->started) p->blank_pending = 1;
}

/* Prints the blank line a paragraph break left pending. */
static void pg_blank(struct pager *p) {
    if (p->blank_pending) fputc('\n', stdout), p->blank_pending = 0;
}

static void pg_word(struct pager *p, const char *w, int n) {
    if (n <= 0) return;
    pg_blank(p);
    p->started = 1;
    if (p->col > p->indent && p->col + 1 + n > p->width) pg_newline(p);
    if (p->col < p->indent) {
        printf("%*s", p->indent - p->col, "");
        p->col = p->indent;
    } else if (p->col > p->indent) {
        fputc(' ', stdout);
        p->col++;
    }
    for (int i = 0; i < n; i++) fputc(w[i] == '\001' ? ' ' : w[i], stdout);
    p->col += n;
}

/* Appends the text of roff source `s` to `out` with its escapes resolved
 * (an unbreakable space becomes \001). */
static size_t unescape(const char *s, char *out, size_t cap) {
    size_t o = 0;
    while (*s && o + 2 < cap) {
        if (*s != '\\') {
            out[o++] = *s++;
            continue;
        }
        s++;
        if (*s == 'f') {
            s++;
            if (*s == '(') s += *(s + 1) && *(s + 2) ? 3 : 1;
            else if (*s) s++;
        } else if (*s == '(') {
            if (!strncmp(s, "(aq", 3)) out[o++] = '\'';
            else if (!strncmp(s, "(dq", 3) || !strncmp(s, "(lq", 3) || !strncmp(s, "(rq", 3)) out[o++] = '"';
            for (int i = 0; i < 3 && *s; i++) s++;
        } else if (*s == '-') {
            out[o++] = '-', s++;
        } else if (*s == 'e') {
            out[o++] = '\\', s++;
        } else if (*s == ' ' || *s == '~') {
            out[o++] = '\001', s++;
        } else if (*s == '&') {
            s++;
        } else if (*s) {
            out[o++] = *s++;
        }
    }
    out[o] = '\0';
    return o;
}

/* Splits the arguments of a request line: blanks separate them, double
 * quotes group them ("" inside quotes is one quote). */
static int split_args(const char *s, char args[][256], int max) {
    int n = 0;
    while (*s && n < max) {
        while (*s == ' ' || *s == '\t') s++;
        if (!*s) break;
        size_t o = 0;
        if (*s == '"') {
            for (s++; *s && o < 255; s++) {
                if (*s == '"' && s[1] == '"') args[n][o++] = '"', s++;
                else if (*s == '"') { s++; break; }
                else args[n][o++] = *s;
            }
        } else {
            while (*s && *s != ' ' && *s != '\t' && o < 255) args[n][o++] = *s++;
        }
        args[n++][o] = '\0';
    }
    return n;
}

static void pg_text(struct pager *p, const char *src) {
    char buf[1024];
    unescape(src, buf, sizeof buf);
    for (char *w = buf; *w;) {
        while (*w == ' ' || *w == '\t') w++;
        char *e = w;
        while (*e && *e != ' ' && *e != '\t') e++;
        pg_word(p, w, (int)(e - w));
        w = e;
    }
}

/* Returns whether `req` is .B, .I or one of the alternating font requests
 * (two of B, I and R, as .BR, .IB or .RI). */
static int font_request(const char *req) {
    if (!req[0] || !strchr("BIR", req[0])) return 0;
    if (!req[1]) return req[0] != 'R';
    return strchr("BIR", req[1]) && !req[2] && !(req[0] == 'R' && req[1] == 'R');
}

/* Renders the embedded manual page: headings at column 0, text at 7, the
 * body of a tagged paragraph at 14, as man(1) lays it out. */
static void render_page(void) {
    struct pager p = {0, 7, 79, 0, 0};
    int nofill = 0, tag_next = 0;
    char args[8][256];
    for (const char *const *lp = page_lines; *lp; lp++) {
        const char *l = *lp;
        if (l[0] != '.') {
            if (nofill) {
                char buf[1024];
                unescape(l, buf, sizeof buf);
                pg_blank(&p);
                for (char *c = buf; *c; c++) if (*c == '\001') *c = ' ';
                printf("%*s%s\n", p.indent, "", buf);
                p.started = 1;
            } else {
                pg_text(&p, l);
            }
        } else {
            char req[8] = {0};
            size_t k = 0;
            const char *a = l + 1;
            while (*a && *a != ' ' && k < sizeof req - 1) req[k++] = *a++;
            int n = split_args(a, args, 8);
            if (!strcmp(req, "SH")) {
                pg_break(&p);
                pg_blank(&p);
                for (int i = 0; i < n; i++) printf("%s%s", i ? " " : "", args[i]);
                fputc('\n', stdout);
                p.started = 0; /* no blank line right under a heading */
                p.indent = 7;
            } else if (!strcmp(req, "PP") || !strcmp(req, "P") || !strcmp(req, "LP")) {
                pg_break(&p);
                p.indent = 7;
            } else if (!strcmp(req, "TP")) {
                pg_break(&p);
                p.indent = 7;
                tag_next = 1;
                continue;
            } else if (!strcmp(req, "br")) {
                pg_newline(&p);
            } else if (!strcmp(req, "nf")) {
                pg_newline(&p);
                nofill = 1;
            } else if (!strcmp(req, "fi")) {
                nofill = 0;
            } else if (font_request(req)) {
                /* .B and .I join their arguments with spaces, the alternating
                 * requests (.BR, .IR, .RB, ...) without */
                char joined[1024] = "";
                for (int i = 0; i < n; i++) {
                    if (req[1] == '\0' && i) strcat(joined, " ");
                    if (strlen(joined) + strlen(args[i]) + 2 < sizeof joined) strcat(joined, args[i]);
                }
                pg_text(&p, joined);
            }
            /* .TH, .nh, .ad and comments print nothing */
        }
        if (tag_next && !(l[0] == '.' && l[1] == '\\')) {
            /* that was the tag of .TP: the body starts at 14, on the same
             * line when the tag leaves room */
            tag_next = 0;
            if (p.col + 1 > 14) pg_newline(&p);
            else printf("%*s", 14 - 1 - p.col, ""), p.col = 13;
            p.indent = 14;
        }
    }
    pg_newline(&p);
}

/*==============================================================================
 * Usage errors
 *============================================================================*/

/* Says "kdauth-inspect: <message>" on one line of stderr. */
static void vcomplain(const char *fmt, va_list ap) {
    fputs("kdauth-inspect: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
}

static int usage_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vcomplain(fmt, ap);
    va_end(ap);
    fputs("Try 'kdauth-inspect --help' for more information.\n", stderr);
    return EXIT_USAGE;
}

static int refuse(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vcomplain(fmt, ap);
    va_end(ap);
    return EXIT_REFUSED;
}

/*==============================================================================
 * Reading the input and taking the token from what people paste
 *============================================================================*/

/* Reads all of stdin; NULL with *why set on failure. */
static char *read_all(size_t *len, const char **why) {
    size_t cap = 4096, n = 0;
    char *buf = alloc_n(cap);
    for (;;) {
        if (n + 1 >= cap) {
            if (cap >= MAX_INPUT_BYTES) {
                free(buf);
                *why = "is longer than 16 MiB";
                return NULL;
            }
            cap *= 2;
            char *b = realloc(buf, cap);
            if (!b) {
                free(buf);
                *why = "does not fit in memory";
                return NULL;
            }
            buf = b;
        }
        size_t got = fread(buf + n, 1, cap - 1 - n, stdin);
        n += got;
        if (got == 0) break;
    }
    if (ferror(stdin)) {
        free(buf);
        *why = "cannot be read";
        return NULL;
    }
    buf[n] = '\0';
    *len = n;
    return buf;
}

/* Reads one line from stdin without its line end; NULL on EOF or error. */
static char *read_line(void) {
    char *line = NULL;
    size_t cap = 0;
    ssize_t n = getline(&line, &cap, stdin);
    if (n < 0) {
        free(line);
        return NULL;
    }
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    return line;
}

struct input {
    const char *source;   /* "the TOKEN argument", "standard input", "the --from text", sample_label */
    const char *kind;     /* the same for --json: "argument", "stdin", "from", sample_label */
    char *text;           /* the input as found */
    int trimmed;          /* surrounding white space was dropped */
    const char *stripped; /* the prefix dropped in front of the token */
    char line[48];        /* which line of several was taken */
    const char *found_in; /* where kdauth_extract_token found the token */
    const char *key;      /* the key whose value it took */
    char *token;          /* NULL: no token in the text */
};

static void free_input(struct input *in) {
    free(in->text);
    free(in->token);
}

/* Finds the token in `text` with the library's search and notes where. */
static void extract(struct input *in, const char *text, const char *where) {
    char *tok = kdauth_extract_token(text);
    in->found_in = where;
    if (tok) {
        const char *q = strstr(text, "qd_token=");
        in->key = q && !strncmp(q + 9, tok, strlen(tok)) ? "qd_token=" : "token=";
        in->token = dup_s(tok);
    }
    kdauth_free(tok);
}

/* Takes the token out of one line of pasted text (already trimmed). */
static void take_line(struct input *in, const char *l) {
    if (starts_with_ci(l, "authorization:")) {
        l = skip_space(l + 14);
        in->stripped = "the Authorization header name";
        if (starts_with_ci(l, "bearer") && is_space((unsigned char)l[6])) {
            l = skip_space(l + 6);
            in->stripped = "the Authorization header name, the Bearer scheme";
        }
    } else if (starts_with_ci(l, "bearer") && is_space((unsigned char)l[6])) {
        l = skip_space(l + 6);
        in->stripped = "the Bearer scheme";
    } else if (starts_with_ci(l, "cookie:")) {
        extract(in, l + 7, "the Cookie header line");
        return;
    } else if (starts_with_ci(l, "set-cookie:")) {
        extract(in, l + 11, "the Set-Cookie header line");
        return;
    }
    /* a URL: a scheme, then "://" */
    const char *c = l;
    if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')) {
        while ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ||
               *c == '+' || *c == '.' || *c == '-')
            c++;
        if (!strncmp(c, "://", 3)) {
            extract(in, l, "the URL");
            return;
        }
    }
    if (strstr(l, "token=")) {
        extract(in, l, "the text");
        return;
    }
    in->token = dup_s(l);
}

/* Trims the input's text, picks the line to use and takes the token from it.
 * Returns 0, or EXIT_REFUSED after saying why. */
static int take_token(struct input *in) {
    const char *e, *s = trim(in->text, &e);
    const char *what = in->source == sample_label ? "the built-in sample" : in->source;
    if (!*in->text) return refuse("%s is empty: give a TOKEN, a header line or a URL (see --help)", what);
    if (s == e) return refuse("%s is blank (white space only): give a TOKEN, a header line or a URL", what);
    in->trimmed = s != in->text || *e != '\0';
    char *work = dup_n(s, (size_t)(e - s));
    if (!strpbrk(work, "\n\r")) {
        take_line(in, work);
        free(work);
        return 0;
    }
    /* several lines: the first header line that can carry the token */
    int count = 1, taken = 0;
    for (const char *c = work; *c; c++) count += *c == '\n';
    int no = 0;
    for (char *l = strtok(work, "\n"); l; l = strtok(NULL, "\n")) {
        no++;
        const char *end, *line = trim(l, &end);
        l[end - l] = '\0';
        if (!taken && (starts_with_ci(line, "authorization:") || starts_with_ci(line, "cookie:") ||
                       starts_with_ci(line, "set-cookie:"))) {
            snprintf(in->line, sizeof in->line, "line %d of %d", no, count);
            take_line(in, line);
            taken = 1;
        }
    }
    free(work);
    if (!taken)
        return refuse("%s holds %d lines and none is an Authorization, Cookie or Set-Cookie "
                      "header line: give one token, header line or URL", what, count);
    return 0;
}

/*==============================================================================
 * Display-only decoding of the segments
 *============================================================================*/

enum seg_state { SEG_OBJECT, SEG_NOT_OBJECT, SEG_NOT_BASE64, SEG_BAD_CHARS };

/* Asks the library what it would make of `seg` as a payload: a JSON object,
 * another JSON text or bytes, not base64url, or not token characters. The
 * header and signature are never decoded by the library itself, so this is
 * how the header gets the library's own reading. */
static enum seg_state probe_segment(const char *seg, size_t n) {
    char *probe = alloc_n(n + 4);
    probe[0] = 'x', probe[1] = '.';
    memcpy(probe + 2, seg, n);
    memcpy(probe + 2 + n, ".x", 3);
    char *claims = kdauth_parse_jwt_claims_json(probe, 0);
    const char *err = kdauth_last_error();
    enum seg_state st = claims ? SEG_OBJECT
                       : !strcmp(err, "jwt payload is not json object") ? SEG_NOT_OBJECT
                       : !strcmp(err, "invalid jwt base64url payload") ? SEG_NOT_BASE64
                       : SEG_BAD_CHARS;
    kdauth_free(claims);
    free(probe);
    return st;
}

/* base64url without padding, leftover bits ignored; only called on segments
 * the library decoded. */
static char *b64url_decode(const char *s, size_t n, size_t *out_len) {
    while (n > 0 && s[n - 1] == '=') n--;
    char *out = alloc_n(n);
    uint32_t acc = 0;
    int bits = 0;
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        int c = (unsigned char)s[i], v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '-') v = 62;
        else if (c == '_') v = 63;
        else continue;
        acc = acc << 6 | (uint32_t)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[o++] = (char)(acc >> bits & 0xFF);
        }
    }
    out[o] = '\0';
    *out_len = o;
    return out;
}

struct segment {
    const char *name;
    enum seg_state state;
    char *bytes;     /* decoded, when the library could decode it */
    size_t len;
    yyjson_doc *doc; /* the decoded JSON, numbers kept as written */
};

static void decode_segment(struct segment *sg, const char *seg, size_t n) {
    sg->state = probe_segment(seg, n);
    if (sg->state == SEG_OBJECT || sg->state == SEG_NOT_OBJECT) {
        sg->bytes = b64url_decode(seg, n, &sg->len);
        sg->doc = yyjson_read(sg->bytes, sg->len, YYJSON_READ_NUMBER_AS_RAW);
    }
}

static void free_segment(struct segment *sg) {
    free(sg->bytes);
    yyjson_doc_free(sg->doc);
}

static const char *seg_problem(enum seg_state st) {
    switch (st) {
    case SEG_NOT_OBJECT: return "not a JSON object";
    case SEG_NOT_BASE64: return "not decodable as base64url";
    case SEG_BAD_CHARS: return "empty, or holds characters a token cannot";
    default: return NULL;
    }
}

/* Prints a decoded segment under its label: indented JSON, or the bytes. */
static void print_segment(const struct segment *sg) {
    label(sg->name);
    if (sg->state == SEG_NOT_BASE64 || sg->state == SEG_BAD_CHARS) {
        printf("(%s)\n", seg_problem(sg->state));
        return;
    }
    if (sg->state == SEG_NOT_OBJECT) printf("(not a JSON object) ");
    char *pretty = sg->doc ? yyjson_write(sg->doc, YYJSON_WRITE_PRETTY_TWO_SPACES, NULL) : NULL;
    if (!pretty) {
        fputc('"', stdout);
        put_safe(stdout, sg->bytes, sg->len);
        fputs("\"\n", stdout);
        return;
    }
    for (const char *l = pretty; *l;) {
        const char *nl = strchr(l, '\n');
        size_t n = nl ? (size_t)(nl - l) : strlen(l);
        if (l != pretty) printf("%10s", "");
        put_safe(stdout, l, n);
        fputc('\n', stdout);
        l += n + (nl != NULL);
    }
    free(pretty);
}

/*==============================================================================
 * Times
 *============================================================================*/

/* "2026-12-24 09:30:00 UTC" (iso: "2026-12-24T09:30:00Z"), or "out of range". */
static void utc_text(int64_t t, int iso, char *out, size_t cap) {
    struct tm tm;
    time_t tt = (time_t)t;
    if ((int64_t)tt != t || !gmtime_r(&tt, &tm) ||
        !strftime(out, cap, iso ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S UTC", &tm))
        snprintf(out, cap, "out of range");
}

/* A distance in words: "45 s", "12 min", "3 h 12 min", "1 day 4 h", "9 days", "74 years". */
static void span_text(uint64_t s, char *out, size_t cap) {
    if (s < 60) snprintf(out, cap, "%llu s", (unsigned long long)s);
    else if (s < 3600) snprintf(out, cap, "%llu min", (unsigned long long)(s / 60));
    else if (s < 86400 && s / 60 % 60) snprintf(out, cap, "%llu h %llu min", (unsigned long long)(s / 3600), (unsigned long long)(s / 60 % 60));
    else if (s < 86400) snprintf(out, cap, "%llu h", (unsigned long long)(s / 3600));
    else if (s < 2 * 86400 && s / 3600 % 24) snprintf(out, cap, "1 day %llu h", (unsigned long long)(s / 3600 % 24));
    else if (s < 2 * 86400) snprintf(out, cap, "1 day");
    else if (s < 730 * 86400ull) snprintf(out, cap, "%llu days", (unsigned long long)(s / 86400));
    else snprintf(out, cap, "%llu years", (unsigned long long)(s / 31557600));
}

static uint64_t distance(int64_t a, int64_t b) {
    return a >= b ? (uint64_t)a - (uint64_t)b : (uint64_t)b - (uint64_t)a;
}

/* What exp means at `now`, worded from the library's isExpired. */
static void exp_phrase(int64_t exp, int64_t now, int expired, char *out, size_t cap) {
    char span[64];
    span_text(distance(exp, now), span, sizeof span);
    if (exp == INT64_MIN) snprintf(out, cap, "out of range: the token never expires");
    else if (exp <= 0) snprintf(out, cap, "not positive: the token never expires");
    else if (expired && exp == now) snprintf(out, cap, "expired this second");
    else if (expired) snprintf(out, cap, "expired %s ago", span);
    else if (now <= 0) snprintf(out, cap, "not judged: the time of judgement is 0 or less");
    else snprintf(out, cap, "expires in %s", span);
}

static void iat_phrase(int64_t iat, int64_t now, char *out, size_t cap) {
    char span[64];
    span_text(distance(iat, now), span, sizeof span);
    if (iat == INT64_MIN) snprintf(out, cap, "out of range");
    else if (now <= 0) snprintf(out, cap, "not compared: the time of judgement is 0 or less");
    else if (iat > now) snprintf(out, cap, "issued %s in the future: check the device clock", span);
    else if (iat == now) snprintf(out, cap, "issued this second");
    else snprintf(out, cap, "issued %s ago", span);
}

/*==============================================================================
 * The inspection
 *============================================================================*/

struct options {
    const char *token, *from, *dist, *hub;
    int64_t now;
    int now_given, cookie, json, no_colour;
};

static int64_t get_i64(yyjson_val *v) {
    if (yyjson_is_uint(v)) return (int64_t)yyjson_get_uint(v);
    return yyjson_get_sint(v);
}

struct report {
    struct input in;
    int selftest;
    char *claims, *claims_error, *policy, *cookie, *cookie_error;
    yyjson_doc *claims_doc, *policy_doc;
    struct segment seg[2];
    int segments;          /* dot-separated parts of the token */
    size_t sig_len;
    const char *hint;      /* why the shape was refused, when plain to see */
    char hint_buf[96];
    int signed_in, admin;
    const char *reasons[4];
    int nreasons;
    char verdict[512];
    const char *warnings[3];
    int nwarnings;
    int64_t exp, iat;
    int expired, have_claims;
};

static const char *claim_str(yyjson_doc *d, const char *key) {
    const char *s = yyjson_get_str(yyjson_obj_get(yyjson_doc_get_root(d), key));
    return s ? s : "";
}

/* Names, for a token the library refused as malformed, what is plain to see. */
static const char *shape_hint(struct report *r) {
    const char *t = r->in.token;
    if (r->segments != 3) {
        snprintf(r->hint_buf, sizeof r->hint_buf, "%d segment%s, a token has 3", r->segments, r->segments == 1 ? "" : "s");
        return r->hint_buf;
    }
    for (size_t i = 0; t[i]; i++) {
        unsigned char c = (unsigned char)t[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '=' || c == '.')) {
            if (is_space(c)) snprintf(r->hint_buf, sizeof r->hint_buf, "white space at byte %zu: paste the token alone", i);
            else if (c >= 0x20 && c < 0x7F) snprintf(r->hint_buf, sizeof r->hint_buf, "'%c' at byte %zu is not a token character", c, i);
            else snprintf(r->hint_buf, sizeof r->hint_buf, "byte 0x%02x at byte %zu is not a token character", c, i);
            return r->hint_buf;
        }
    }
    const char *d1 = strchr(t, '.'), *d2 = strchr(d1 + 1, '.');
    if (d1 == t) return "the header segment is empty";
    if (d2 == d1 + 1) return "the payload segment is empty";
    if (!d2[1]) return "the signature segment is empty";
    return NULL;
}

static void add_reason(struct report *r, const char *reason) {
    if (r->nreasons < 4) r->reasons[r->nreasons++] = reason;
}

/* Runs the library on the token and works out the verdict from its results. */
static int inspect(struct report *r, const struct options *o) {
    const char *tok = r->in.token;
    r->selftest = kdauth_selftest();
    if (tok) {
        r->claims = kdauth_parse_jwt_claims_json(tok, o->now);
        if (!r->claims) r->claims_error = dup_s(kdauth_last_error());
    }
    r->policy = kdauth_session_policy_json(tok, o->now, o->dist, o->hub);
    if (!r->policy)
        return refuse("the library could not write the session policy (out of memory, or a "
                      "--dist or --hub that is not valid UTF-8)");
    if (o->cookie && tok) {
        r->cookie = kdauth_build_cookie_value(tok);
        if (!r->cookie) r->cookie_error = dup_s(kdauth_last_error());
    }
    r->policy_doc = yyjson_read(r->policy, strlen(r->policy), 0);
    yyjson_val *proot = yyjson_doc_get_root(r->policy_doc);
    r->signed_in = yyjson_get_bool(yyjson_obj_get(proot, "isSignedIn"));
    r->admin = yyjson_get_bool(yyjson_obj_get(proot, "isAdmin"));

    /* segments, for display */
    if (tok) {
        r->segments = 1;
        for (const char *c = tok; *c; c++) r->segments += *c == '.';
        if (r->segments == 3) {
            const char *d1 = strchr(tok, '.'), *d2 = strchr(d1 + 1, '.');
            r->seg[0].name = "header";
            r->seg[1].name = "payload";
            decode_segment(&r->seg[0], tok, (size_t)(d1 - tok));
            decode_segment(&r->seg[1], d1 + 1, (size_t)(d2 - d1 - 1));
            r->sig_len = strlen(d2 + 1);
            yyjson_val *alg = yyjson_obj_get(yyjson_doc_get_root(r->seg[0].doc), "alg");
            if (r->seg[0].state == SEG_OBJECT && yyjson_is_str(alg) && starts_with_ci(yyjson_get_str(alg), "none") &&
                yyjson_get_len(alg) == 4)
                r->warnings[r->nwarnings++] = "the header's alg is \"none\": the token says it is unsigned";
            if (r->sig_len == 0)
                r->warnings[r->nwarnings++] = "the signature segment is empty: the token is unsigned";
        }
    }

    /* the claims the verdict is worded from */
    if (r->claims) {
        r->claims_doc = yyjson_read(r->claims, strlen(r->claims), 0);
        yyjson_val *root = yyjson_doc_get_root(r->claims_doc);
        r->have_claims = r->claims_doc != NULL;
        r->exp = get_i64(yyjson_obj_get(root, "exp"));
        r->iat = get_i64(yyjson_obj_get(root, "iat"));
        r->expired = yyjson_get_bool(yyjson_obj_get(root, "isExpired"));
    }

    char *v = r->verdict;
    size_t cap = sizeof r->verdict;
    if (r->signed_in) {
        const char *uid = yyjson_get_str(yyjson_obj_get(proot, "userId"));
        const char *email = yyjson_get_str(yyjson_obj_get(proot, "email"));
        snprintf(v, cap, "signed in as %s (%s), %s", uid ? uid : "?", email && *email ? email : "no e-mail",
                 r->admin ? "administrator" : "not an administrator");
        return 0;
    }
    if (!tok) {
        add_reason(r, "no token");
        snprintf(v, cap, "guest: no token (no qd_token= or token= value in %s)", r->in.found_in ? r->in.found_in : "the input");
    } else if (!r->claims) {
        const char *e = r->claims_error;
        if (!strcmp(e, "malformed jwt")) {
            add_reason(r, "not a token");
            r->hint = shape_hint(r);
            snprintf(v, cap, "guest: not a token (the library: \"%s\")%s%s", e, r->hint ? ": " : "", r->hint ? r->hint : "");
        } else if (!strcmp(e, "invalid jwt base64url payload")) {
            add_reason(r, "payload not decodable");
            snprintf(v, cap, "guest: payload not decodable (the library: \"%s\")", e);
        } else if (!strcmp(e, "jwt payload is not json object")) {
            add_reason(r, "not a JSON object");
            snprintf(v, cap, "guest: not a JSON object (the library: \"%s\")", e);
        } else {
            add_reason(r, "claims not written");
            snprintf(v, cap, "guest: the library could not write the claims (out of memory)");
        }
    } else {
        yyjson_val *root = yyjson_doc_get_root(r->claims_doc);
        int guid = yyjson_get_bool(yyjson_obj_get(root, "hasValidGuid"));
        char exp_part[128] = "", sub_part[160] = "";
        if (r->expired) {
            add_reason(r, "expired");
            exp_phrase(r->exp, o->now, 1, exp_part, sizeof exp_part);
        }
        if (!guid) {
            const char *sub = claim_str(r->claims_doc, "sub");
            add_reason(r, "subject is not a GUID");
            if (*sub) snprintf(sub_part, sizeof sub_part, "subject is not a GUID (sub \"%.100s\")", sub);
            else snprintf(sub_part, sizeof sub_part, "subject is not a GUID (no sub)");
        }
        if (r->nreasons == 0) {
            add_reason(r, "unexplained");
            snprintf(v, cap, "guest, although the claims show an unexpired GUID subject");
        } else {
            snprintf(v, cap, "guest: %s%s%s", exp_part, *exp_part && *sub_part ? "; " : "", sub_part);
        }
    }
    return 0;
}

static void free_report(struct report *r) {
    free_input(&r->in);
    kdauth_free(r->claims);
    kdauth_free(r->policy);
    free(r->claims_error);
    kdauth_free(r->cookie);
    free(r->cookie_error);
    yyjson_doc_free(r->claims_doc);
    yyjson_doc_free(r->policy_doc);
    free_segment(&r->seg[0]);
    free_segment(&r->seg[1]);
}

static void print_input_line(const struct report *r) {
    const struct input *in = &r->in;
    label("input");
    if (in->source == sample_label) {
        printf("%s%s token%s (no TOKEN given and standard input is a terminal)\n", YELLOW, sample_label, PLAIN);
        return;
    }
    fputs(in->source, stdout);
    if (*in->line) printf(", %s", in->line);
    if (in->trimmed || in->stripped)
        printf("; stripped %s%s%s", in->trimmed ? "surrounding white space" : "",
               in->trimmed && in->stripped ? ", " : "", in->stripped ? in->stripped : "");
    if (in->found_in && in->token) printf("; token found in %s (%s)", in->found_in, in->key);
    else if (in->found_in) printf("; no token found in %s", in->found_in);
    fputc('\n', stdout);
    if (in->found_in || in->stripped || *in->line) {
        /* what was recognised, without the white space around it */
        const char *e, *s = trim(in->text, &e);
        label("as found");
        put_safe(stdout, s, (size_t)(e - s));
        fputc('\n', stdout);
    }
}

static void print_report(const struct report *r, const struct options *o) {
    char t1[64], t2[128];
    label("library");
    printf("%s (ABI %d), %s", kdauth_version(), kdauth_abi_version(),
           r->selftest == 0 ? "self-test passed" : "");
    if (r->selftest) printf("%sSELF-TEST FAILED (%d): its verdicts cannot be trusted%s", RED, r->selftest, PLAIN);
    fputc('\n', stdout);
    print_input_line(r);
    label("token");
    if (r->in.token) {
        put_safe(stdout, r->in.token, strlen(r->in.token));
        if (r->in.source == sample_label) printf(" %s(%s)%s", YELLOW, sample_label, PLAIN);
    } else {
        fputs("(none)", stdout);
    }
    fputc('\n', stdout);
    if (r->segments == 3) {
        print_segment(&r->seg[0]);
        print_segment(&r->seg[1]);
        label("signature");
        printf("%zu characters, not verified\n", r->sig_len);
    }
    label("claims");
    if (r->claims) put_line(r->claims);
    else if (r->in.token) printf("(none: the library says \"%s\")\n", r->claims_error);
    else printf("(none: no token)\n");

    utc_text(o->now, 0, t1, sizeof t1);
    label("now");
    printf("%s (%lld%s)\n", t1, (long long)o->now, o->now_given ? ", from --now" : "");
    if (r->have_claims) {
        label("exp");
        if (r->exp == 0) {
            printf("none (0 or missing): the token never expires\n");
        } else {
            utc_text(r->exp, 0, t1, sizeof t1);
            exp_phrase(r->exp, o->now, r->expired, t2, sizeof t2);
            printf("%s (%lld): %s%s%s\n", t1, (long long)r->exp, r->expired ? RED : "", t2, PLAIN);
        }
        label("iat");
        if (r->iat == 0) {
            printf("none (0 or missing)\n");
        } else {
            utc_text(r->iat, 0, t1, sizeof t1);
            iat_phrase(r->iat, o->now, t2, sizeof t2);
            printf("%s (%lld): %s%s%s\n", t1, (long long)r->iat, r->iat > o->now && o->now > 0 ? YELLOW : "", t2, PLAIN);
        }
    }
    label("policy");
    put_line(r->policy);
    if (o->cookie) {
        label("cookie");
        if (r->cookie) put_line(r->cookie);
        else if (r->cookie_error) printf("(none: the library says \"%s\")\n", r->cookie_error);
        else printf("(none: no token)\n");
    }
    label("verdict");
    printf("%s", r->signed_in ? GREEN : YELLOW);
    put_safe(stdout, r->verdict, strlen(r->verdict));
    if (r->in.source == sample_label) printf(" (%s)", sample_label);
    printf("%s\n", PLAIN);
    for (int i = 0; i < r->nwarnings; i++) {
        label("warning");
        printf("%s%s%s\n", RED, r->warnings[i], PLAIN);
    }
    label("note");
    printf("%s%s%s\n", YELLOW, not_verified, PLAIN);
}

/* yyjson string from untrusted bytes: invalid UTF-8 becomes U+FFFD. */
static yyjson_mut_val *mstr(yyjson_mut_doc *d, const char *s) {
    if (!s) return yyjson_mut_null(d);
    char *c = utf8_clean(s);
    yyjson_mut_val *v = yyjson_mut_strcpy(d, c);
    free(c);
    return v;
}

static yyjson_mut_val *time_obj(yyjson_mut_doc *d, int64_t t, const char *relative) {
    char iso[64];
    yyjson_mut_val *o = yyjson_mut_obj(d);
    utc_text(t, 1, iso, sizeof iso);
    yyjson_mut_obj_add_sint(d, o, "epoch", t);
    yyjson_mut_obj_add_strcpy(d, o, "utc", iso);
    if (relative) yyjson_mut_obj_add_strcpy(d, o, "relative", relative);
    return o;
}

static int print_json(const struct report *r, const struct options *o) {
    yyjson_mut_doc *d = yyjson_mut_doc_new(NULL);
    yyjson_mut_val *root = yyjson_mut_obj(d);
    yyjson_mut_doc_set_root(d, root);
    const struct input *in = &r->in;

    yyjson_mut_val *iv = yyjson_mut_obj(d);
    yyjson_mut_obj_add_str(d, iv, "source", in->kind);
    yyjson_mut_obj_add_val(d, iv, "text", mstr(d, in->text));
    yyjson_mut_val *st = yyjson_mut_arr(d);
    if (in->trimmed) yyjson_mut_arr_add_str(d, st, "surrounding white space");
    if (in->stripped) yyjson_mut_arr_add_str(d, st, in->stripped);
    yyjson_mut_obj_add_val(d, iv, "stripped", st);
    yyjson_mut_obj_add_val(d, iv, "line", *in->line ? yyjson_mut_strcpy(d, in->line) : yyjson_mut_null(d));
    yyjson_mut_obj_add_val(d, iv, "foundIn", in->found_in ? yyjson_mut_str(d, in->found_in) : yyjson_mut_null(d));
    yyjson_mut_obj_add_val(d, iv, "key", in->key ? yyjson_mut_str(d, in->key) : yyjson_mut_null(d));
    yyjson_mut_obj_add_val(d, iv, "token", mstr(d, in->token));
    yyjson_mut_obj_add_val(d, root, "input", iv);

    yyjson_mut_val *lib = yyjson_mut_obj(d);
    yyjson_mut_obj_add_str(d, lib, "version", kdauth_version());
    yyjson_mut_obj_add_int(d, lib, "abi", kdauth_abi_version());
    yyjson_mut_obj_add_int(d, lib, "selftest", r->selftest);
    yyjson_mut_obj_add_val(d, root, "library", lib);

    for (int i = 0; i < 2; i++) {
        const struct segment *sg = &r->seg[i];
        yyjson_mut_val *v = r->segments == 3 && sg->doc ? yyjson_val_mut_copy(d, yyjson_doc_get_root(sg->doc))
                          : r->segments == 3 && sg->bytes ? mstr(d, sg->bytes)
                          : yyjson_mut_null(d);
        yyjson_mut_obj_add_val(d, root, i ? "payload" : "header", v);
    }
    if (r->segments == 3) {
        yyjson_mut_val *sg = yyjson_mut_obj(d);
        yyjson_mut_obj_add_uint(d, sg, "length", r->sig_len);
        yyjson_mut_obj_add_bool(d, sg, "verified", 0);
        yyjson_mut_obj_add_val(d, root, "signature", sg);
    } else {
        yyjson_mut_obj_add_null(d, root, "signature");
    }
    yyjson_mut_obj_add_val(d, root, "claims",
                           r->claims_doc ? yyjson_val_mut_copy(d, yyjson_doc_get_root(r->claims_doc)) : yyjson_mut_null(d));
    yyjson_mut_obj_add_val(d, root, "claimsError", mstr(d, r->claims_error));
    yyjson_mut_obj_add_val(d, root, "policy", yyjson_val_mut_copy(d, yyjson_doc_get_root(r->policy_doc)));
    if (o->cookie) {
        yyjson_mut_obj_add_val(d, root, "cookie", mstr(d, r->cookie));
        yyjson_mut_obj_add_val(d, root, "cookieError", mstr(d, r->cookie_error));
    }

    yyjson_mut_val *vd = yyjson_mut_obj(d);
    yyjson_mut_obj_add_bool(d, vd, "signedIn", r->signed_in);
    yyjson_mut_obj_add_bool(d, vd, "admin", r->admin);
    yyjson_mut_val *rs = yyjson_mut_arr(d);
    for (int i = 0; i < r->nreasons; i++) yyjson_mut_arr_add_str(d, rs, r->reasons[i]);
    yyjson_mut_obj_add_val(d, vd, "reasons", rs);
    yyjson_mut_obj_add_val(d, vd, "text", mstr(d, r->verdict));
    yyjson_mut_obj_add_bool(d, vd, "builtInSample", in->source == sample_label);
    yyjson_mut_obj_add_val(d, root, "verdict", vd);

    char phrase[128];
    yyjson_mut_val *tm = yyjson_mut_obj(d);
    yyjson_mut_obj_add_val(d, tm, "now", time_obj(d, o->now, NULL));
    if (r->have_claims && r->exp != 0) {
        exp_phrase(r->exp, o->now, r->expired, phrase, sizeof phrase);
        yyjson_mut_obj_add_val(d, tm, "exp", time_obj(d, r->exp, phrase));
    } else {
        yyjson_mut_obj_add_null(d, tm, "exp");
    }
    if (r->have_claims && r->iat != 0) {
        iat_phrase(r->iat, o->now, phrase, sizeof phrase);
        yyjson_mut_obj_add_val(d, tm, "iat", time_obj(d, r->iat, phrase));
    } else {
        yyjson_mut_obj_add_null(d, tm, "iat");
    }
    yyjson_mut_obj_add_val(d, root, "times", tm);

    yyjson_mut_val *w = yyjson_mut_arr(d);
    for (int i = 0; i < r->nwarnings; i++) yyjson_mut_arr_add_str(d, w, r->warnings[i]);
    yyjson_mut_obj_add_val(d, root, "warnings", w);
    yyjson_mut_obj_add_bool(d, root, "verified", 0);
    yyjson_mut_obj_add_str(d, root, "note", not_verified);

    char *text = yyjson_mut_write(d, YYJSON_WRITE_PRETTY_TWO_SPACES | YYJSON_WRITE_NEWLINE_AT_END, NULL);
    yyjson_mut_doc_free(d);
    if (!text) return refuse("the JSON report could not be written (out of memory)");
    put_text(stdout, text, strlen(text), 1);
    free(text);
    return 0;
}

/*==============================================================================
 * Login texts, and the password prompt
 *============================================================================*/

static struct termios g_saved_tty, g_quiet_tty;
static volatile sig_atomic_t g_quiet;

/* Ctrl-C, Ctrl-\, a hang-up or a kill while echo is off: echo comes back
 * first, then the signal does what it would have done. Ctrl-Z gives the
 * echo back while stopped and takes it away again on return. */
static void restore_tty(int sig) {
    int saved_errno = errno;
    if (g_quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_tty);
    if (sig == SIGTSTP) {
        raise(SIGSTOP);
        if (g_quiet) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_quiet_tty);
            (void)!write(STDERR_FILENO, "password: ", 10);
        }
        errno = saved_errno;
        return;
    }
    if (g_quiet) (void)!write(STDERR_FILENO, "\n", 1);
    signal(sig, SIG_DFL);
    raise(sig);
}

/* Reads the password with terminal echo off when stdin is a terminal. */
static char *read_password(void) {
    static const int sigs[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
    int tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_tty) == 0;
    struct sigaction sa, old[5];
    if (tty) {
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = restore_tty;
        sa.sa_flags = SA_RESTART; /* the read goes on after Ctrl-Z */
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < 5; i++) sigaction(sigs[i], &sa, &old[i]);
        g_quiet_tty = g_saved_tty;
        g_quiet_tty.c_lflag &= (tcflag_t)~(ECHO | ECHONL);
        g_quiet = 1;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_quiet_tty);
        fputs("password: ", stderr); /* once echo is off */
    }
    char *pw = read_line();
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_tty);
        g_quiet = 0;
        for (int i = 0; i < 5; i++) sigaction(sigs[i], &old[i], NULL);
        fputc('\n', stderr);
    }
    return pw;
}

static void wipe(char *s) {
    if (!s) return;
    for (volatile char *p = s; *p; p++) *p = 0;
}

static int login_url(const char *base, const char *redirect) {
    char *url = kdauth_build_web_login_url(base, redirect);
    if (!url) return refuse("the library refused the login URL: %s", kdauth_last_error());
    printf(LABEL, "login url");
    put_line(url);
    kdauth_free(url);
    return 0;
}

static int login_request(const char *base, const char *email) {
    char *password = read_password();
    char *doc = kdauth_build_login_request_json(base, email, password);
    wipe(password);
    free(password);
    if (!doc) {
        const char *e = kdauth_last_error();
        return refuse("the library refused the login request: %s", *e ? e : "out of memory or text that is not UTF-8");
    }
    printf(LABEL, "request");
    put_line(doc);
    wipe(doc);
    kdauth_free(doc);
    return 0;
}

static int version(void) {
    int st = kdauth_selftest();
    printf("kdauth-inspect %s\nlibrary %s (ABI %d), %s (%d)\n", KDAUTH_VERSION_STRING, kdauth_version(),
           kdauth_abi_version(), st == 0 ? "self-test passed" : "SELF-TEST FAILED", st);
    return st == 0 ? EXIT_GOOD : EXIT_REFUSED;
}

/*==============================================================================
 * Arguments
 *============================================================================*/

static int parse_seconds(const char *s, int64_t *out) {
    char *end;
    errno = 0;
    long long v = strtoll(s, &end, 10);
    if (errno || end == s || *end) return 0;
    *out = (int64_t)v;
    return 1;
}

int main(int argc, char **argv) {
    struct options o = {0};
    const char *login_base = NULL, *redirect = NULL, *email = NULL;
    const char *mode = NULL;    /* "--login-url", "--login-request", "--version" */
    const char *inspect_opt = NULL; /* the first option that belongs to an inspection */
    int options_done = 0;

    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (options_done || a[0] != '-' || !strcmp(a, "-")) {
            if (o.token) return usage_error("unexpected argument '%s': only one TOKEN can be given", a);
            o.token = a;
            continue;
        }
        /* --name=value is --name value */
        char name[32];
        const char *val = NULL, *eq = strchr(a, '=');
        if (!strncmp(a, "--", 2) && eq && (size_t)(eq - a) < sizeof name) {
            memcpy(name, a, (size_t)(eq - a));
            name[eq - a] = '\0';
            val = eq + 1;
        } else {
            snprintf(name, sizeof name, "%s", a);
        }
#define TAKE_VALUE(what)                                                                \
    do {                                                                                \
        if (!val) {                                                                     \
            if (i + 1 >= argc) return usage_error("%s needs %s", name, what);           \
            val = argv[++i];                                                            \
        }                                                                               \
    } while (0)
#define ONCE(var)                                                                       \
    do {                                                                                \
        if (var) return usage_error("%s is given twice", name);                         \
    } while (0)
        if (!strcmp(a, "--")) {
            options_done = 1;
        } else if (!strcmp(name, "-h") || !strcmp(name, "--help")) {
            render_page();
            return EXIT_GOOD;
        } else if (!strcmp(name, "--version")) {
            ONCE(mode);
            mode = "--version";
        } else if (!strcmp(name, "--now")) {
            ONCE(o.now_given);
            TAKE_VALUE("SECONDS");
            if (!parse_seconds(val, &o.now)) return usage_error("--now wants whole seconds (Unix time), not '%s'", val);
            o.now_given = 1;
            if (!inspect_opt) inspect_opt = "--now";
        } else if (!strcmp(name, "--dist")) {
            ONCE(o.dist);
            TAKE_VALUE("a URL");
            o.dist = val;
            if (!inspect_opt) inspect_opt = "--dist";
        } else if (!strcmp(name, "--hub")) {
            ONCE(o.hub);
            TAKE_VALUE("a URL");
            o.hub = val;
            if (!inspect_opt) inspect_opt = "--hub";
        } else if (!strcmp(name, "--from")) {
            ONCE(o.from);
            TAKE_VALUE("TEXT");
            o.from = val;
            if (!inspect_opt) inspect_opt = "--from";
        } else if (!strcmp(a, "--cookie")) {
            o.cookie = 1;
            if (!inspect_opt) inspect_opt = "--cookie";
        } else if (!strcmp(a, "--json")) {
            o.json = 1;
            if (!inspect_opt) inspect_opt = "--json";
        } else if (!strcmp(a, "--no-color") || !strcmp(a, "--no-colour")) {
            o.no_colour = 1;
        } else if (!strcmp(name, "--login-url")) {
            ONCE(mode);
            TAKE_VALUE("BASE");
            mode = "--login-url";
            login_base = val;
            if (i + 1 < argc && argv[i + 1][0] != '-') redirect = argv[++i];
        } else if (!strcmp(name, "--login-request")) {
            ONCE(mode);
            TAKE_VALUE("BASE and EMAIL");
            if (i + 1 >= argc) return usage_error("--login-request needs EMAIL after BASE");
            mode = "--login-request";
            login_base = val;
            email = argv[++i];
        } else {
            return usage_error("unknown option '%s'", a);
        }
#undef TAKE_VALUE
#undef ONCE
    }

    if (mode) {
        if (o.token) return usage_error("%s takes no TOKEN (got '%s')", mode, o.token);
        if (inspect_opt) return usage_error("%s cannot be combined with %s", mode, inspect_opt);
        if (!strcmp(mode, "--version")) return version();
        if (!strcmp(mode, "--login-url")) return login_url(login_base, redirect);
        return login_request(login_base, email);
    }
    if (o.from && o.token) return usage_error("--from cannot be combined with a TOKEN argument ('%s')", o.token);
    g_colour = !o.json && want_colour(o.no_colour);
    if (!o.now_given) o.now = (int64_t)time(NULL);

    /* where the token comes from */
    struct report r;
    memset(&r, 0, sizeof r);
    int rc = 0;
    if (o.from) {
        r.in.source = "the --from text", r.in.kind = "from";
        r.in.text = dup_s(o.from);
        if (!*o.from) rc = refuse("the --from text is empty");
        else extract(&r.in, o.from, "it");
    } else if (o.token && strcmp(o.token, "-")) {
        r.in.source = "the TOKEN argument", r.in.kind = "argument";
        r.in.text = dup_s(o.token);
        rc = take_token(&r.in);
    } else if (o.token || !isatty(STDIN_FILENO)) {
        r.in.source = "standard input", r.in.kind = "stdin";
        if (isatty(STDIN_FILENO)) {
            fputs("paste the token, a header line or a URL, then press Enter:\n", stderr);
            r.in.text = read_line();
            if (!r.in.text) r.in.text = dup_s("");
        } else {
            size_t len = 0;
            const char *why = NULL;
            r.in.text = read_all(&len, &why);
            if (!r.in.text) rc = refuse("standard input %s", why);
            else if (memchr(r.in.text, '\0', len)) rc = refuse("standard input holds a NUL byte (at byte %zu): not text", strlen(r.in.text));
        }
        if (rc == 0) rc = take_token(&r.in);
    } else {
        r.in.source = r.in.kind = sample_label;
        r.in.text = dup_s(sample_token);
        r.in.token = dup_s(sample_token);
    }
    if (rc == 0) rc = inspect(&r, &o);
    if (rc == 0) {
        rc = o.json ? print_json(&r, &o) : (print_report(&r, &o), 0);
        if (rc == 0) rc = r.signed_in && r.selftest == 0 ? EXIT_GOOD : EXIT_REFUSED;
    }
    free_report(&r);
    if (fflush(stdout) != 0 || ferror(stdout)) return refuse("standard output: %s", strerror(errno));
    return rc;
}
