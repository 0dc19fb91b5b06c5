/*
 * kdauth-inspect's parts, in the order the data flows:
 *
 *   input.c    standard input, the terminal and its signals, the password prompt
 *   lines.c    the input as lines: HAR entries, quoted-printable, e-mail quoting,
 *              percent-encoding
 *   scan.c     the tokens in those lines (candidates), and what each one's extent is
 *   app.c      what the app's own search (kdauth_extract_token) makes of a line,
 *              learnt by probing the library
 *   judge.c    the library's verdict on a token, the decoded segments, the warnings
 *   times.c    the times in UTC and their distances, --now
 *   report.c   the human report          json.c    --json
 *   redact.c   what of the input may be shown    text.c   escaping for the terminal
 *   util.c     buffers, SHA-256           main.c    options, the login texts
 *
 * Every verdict comes from the library; nothing here is verified or sent.
 */
#ifndef KDAUTH_INSPECT_H
#define KDAUTH_INSPECT_H

#define _POSIX_C_SOURCE 200809L
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "kdauth.h"
#include "yyjson.h"

/* Exit statuses, stable for scripts. */
enum {
    EXIT_SIGNED_IN = 0,
    EXIT_GUEST = 1,
    EXIT_USAGE = 2,
    EXIT_EXPIRED = 3,
    EXIT_NOT_TOKEN = 4,
    EXIT_UNREADABLE = 5
};

/* Longest input read from a pipe, a file or a terminal. */
#define MAX_INPUT_BYTES ((size_t)16 << 20)
/* Tokens reported of one input at the most. */
#define MAX_TOKENS 100

/* Settings of the run (options), shared by every part. */
extern int g_json, g_show_token, g_full, g_colour;
/* Where the report goes: stdout, or a memory stream in the fuzz driver. */
extern FILE *g_out;
/* Steps of the scanning and checking loops, so that tests can hold the work
 * linear in the input without timing anything. */
extern unsigned long long g_work;
#define WORK(n) (g_work += (unsigned long long)(n))

/*---- util.c ----*/
struct buf {
    char *p;
    size_t n, cap;
};
void die_oom(void);
char *alloc_n(size_t n);
char *dup_n(const char *s, size_t n);
char *dup_s(const char *s);
void *grow(void *p, size_t *cap, size_t need, size_t size);
int is_space(int c);
int lower(int c);
int starts_with_ci(const char *text, const char *prefix);
int ends_with_ci(const char *s, size_t n, const char *suffix);
int contains_ci(const char *s, size_t n, const char *needle);
void buf_add(struct buf *b, const char *s, size_t n);
void buf_str(struct buf *b, const char *s);
void buf_fmt(struct buf *b, const char *fmt, ...);
void buf_free(struct buf *b);
void wipe(volatile char *p, size_t n);
void sha256_8(const char *s, size_t n, char out[9]);

/*---- text.c ----*/
size_t utf8_len(const unsigned char *s, size_t n, uint32_t *cp);
int is_hidden(uint32_t cp);
size_t char_floor(const char *s, size_t n, size_t at);
size_t char_ceil(const char *s, size_t n, size_t at);
void esc_text(struct buf *b, const char *s, size_t n, int keep_newlines);
void put_json_text(FILE *to, const char *s);
char *utf8_clean(const char *s, size_t n);
void put_cut(FILE *to, const char *s, size_t n);
void put_safe(FILE *to, const char *s);
#define CUT_AT 200

/*---- redact.c ----*/
/* The byte ranges of one line that hold secret values (passwords and the like). */
struct spans {
    struct { size_t a, b; } *v;
    size_t n, cap;
};
int is_seg(int c);
void find_secret_values(const char *s, size_t n, struct spans *out, int decoded);
void redact_append(struct buf *b, const char *s, size_t from, size_t to, const struct spans *sp, int escape);
void token_ends(const char *t, size_t n, char *out, size_t cap);
void add_token_text(struct buf *b, const char *t, size_t n, int escape);

/*---- input.c ----*/
void restore_terminal(void);
char *read_all(size_t *len, const char **why);
long read_password(char *out, size_t cap);

/*---- lines.c ----*/
enum {
    VIA_PERCENT1 = 1,  /* percent-encoded once */
    VIA_PERCENT2 = 2,  /* percent-encoded twice */
    VIA_QP = 4,        /* quoted-printable */
    VIA_QUOTING = 8,   /* e-mail quoting ("> ") */
    VIA_HAR = 16       /* a value of a HAR file */
};
struct line {
    const char *s;      /* what is searched (the text as decoded) */
    size_t n;
    const char *raw;    /* the text as pasted, when s is a decoded copy (else s) */
    size_t raw_n;
    size_t number;      /* the input line it starts on, 1-based */
    unsigned via;       /* VIA_*: what was undone to get s */
    size_t quote;       /* bytes of e-mail quoting taken off the front of s */
    const char *entry;  /* HAR: "entry 3 of 5 (GET https://..., 200)" (redacted), else NULL */
    const char *part;   /* HAR: "request header Cookie", "response header Set-Cookie", ... */
    size_t entry_no;    /* HAR: the entry's number, 1-based */
    int issued;         /* HAR: a value the server set (Set-Cookie, a response) */
};
struct lines {
    struct line *v;
    size_t n, cap;
    size_t physical;    /* lines of the input as pasted */
    int bom, har;
    char **owned;       /* decoded copies */
    size_t nowned, capowned;
    size_t har_entries;
};
void make_lines(const char *text, size_t len, struct lines *ls);
void free_lines(struct lines *ls);

/*---- app.c ----*/
/* What the library's own search makes of text, learnt from kdauth_extract_token. */
void app_learn(void);
int app_ends_value(int c);         /* the library ends a value at byte c */
int app_key_boundary(int c);       /* the library takes a standalone key after byte c */
int app_is_key(const char *k, size_t n); /* k= is a key the app looks for */
int app_token_byte(int c);         /* the library's token shape allows byte c */
const char *app_cookie_key(void);  /* the session cookie's name */
int lib_finds(const char *text, const char *want, size_t n);
struct found;
void judge_app(struct found *f);

/*---- scan.c ----*/
struct found {
    char *token;           /* the token's whole extent, as the app would take it */
    size_t len;
    const struct line *l;  /* the line it starts on */
    size_t lines_in;       /* lines of the input */
    const char *kind;      /* what that line is */
    int joined_lines;      /* lines joined into it (0: none) */
    int joined_spaces;     /* white space inside it was dropped */
    int log_prefixes;      /* log prefixes dropped from joined lines */
    char stripped[160];    /* wrappers taken off */
    char key[24];          /* the key whose value it is, or "" (a name of 23 bytes at most) */
    char *context;         /* the text the app would search: the field that holds it */
    size_t key_at, tok_at; /* where the key and the token start in context */
    size_t line_at, line_end; /* the token's part of its line (l->s) */
    int app_applies;       /* it stands where the app searches (a key, a cookie, a URL) */
    int app_finds;         /* kdauth_extract_token finds exactly this token there */
    char app_why[480];     /* why not, in the terms of the app's rule */
    char also[128];        /* the other places that hold the same token */
    size_t also_last;
};
struct finds {
    struct found *v;
    size_t n, cap;
    size_t skipped;        /* tokens past MAX_TOKENS */
};
void find_tokens(const struct lines *ls, struct finds *fs);
void free_finds(struct finds *fs);
const char *line_kind(const char *s, size_t n);

/*---- judge.c ----*/
enum seg_state { SEG_OBJECT, SEG_NOT_OBJECT, SEG_NOT_BASE64, SEG_BAD_CHARS, SEG_NOT_READ };
struct segment {
    const char *name;
    enum seg_state state;
    char *bytes;
    size_t len;
    yyjson_doc *doc;
    size_t depth;
    size_t *first_of;      /* per member: the index of the first member of its name */
    size_t nmembers;
};
const char *seg_problem(enum seg_state st);
struct options {
    const char *dist, *hub;
    int64_t now;
    int now_given, cookie, sample;
};
#define MAX_WARNINGS 24
struct warning {
    const char *code;
    char *text;            /* unescaped */
};
struct verdict {
    int signed_in, admin, status;
    const char *reasons[4];
    int nreasons;
    char *text;            /* unescaped: escaped where it is shown */
};
struct reading {           /* the inspector's best reading of a token the app refuses */
    char *token;
    size_t len;
    char change[200];
    char fingerprint[9];
    char *policy;
    struct verdict v;
};
struct report {
    const struct found *f;
    const char *token;     /* f->token, or NULL */
    size_t len;
    int is_sample, selftest, primary;
    char *claims, *claims_error, *policy, *cookie, *cookie_error;
    yyjson_doc *claims_doc, *policy_doc;
    struct segment seg[2];
    int segments;
    size_t sig_len;
    char bad[240];         /* bytes outside the token alphabet, worded, or "" */
    size_t bad_at;
    int bad_byte;
    struct reading *best;
    struct verdict v;
    struct warning warnings[MAX_WARNINGS];
    int nwarnings;
    int64_t exp, iat, nbf;
    int expired, have_claims, has_nbf;
    char fingerprint[9];
};
void inspect(struct report *r, const struct options *o);
int library_selftest(void);
void free_report(struct report *r);
/*---- times.c ----*/
void utc_text(int64_t t, int iso, char *out, size_t cap);
void span_text(uint64_t s, char *out, size_t cap);
uint64_t distance(int64_t a, int64_t b);
void exp_phrase(int64_t exp, int64_t now, int expired, char *out, size_t cap);
void iat_phrase(int64_t iat, int64_t now, char *out, size_t cap);
void nbf_phrase(int64_t nbf, int64_t now, char *out, size_t cap);
int parse_now(const char *s, int64_t *out, const char **why);
extern const char not_verified[];

/*---- report.c / json.c ----*/
struct source {
    const char *label, *kind;
    char *text;
    size_t len;
    int is_sample;
    struct lines ls;
    struct finds fs;
    struct report *rs;     /* the app's token first */
    size_t nrs;
    int status;
    char *no_token_policy;
};
void print_reports(struct source *src, size_t n, const struct options *o);
int print_json(struct source *src, size_t n, const struct options *o, int status);
char *line_as_shown(const struct found *f, int escape);
void reset_line_cache(void);
void transport_text(unsigned via, char *out, size_t cap);
const char *report_where(const struct found *f, char *out, size_t cap);

/*---- main.c ----*/
int fail(int status, const char *fmt, ...);
int usage_error(const char *fmt, ...);
int inspect_sources(struct source *src, size_t nsources, const struct options *o);

#endif
