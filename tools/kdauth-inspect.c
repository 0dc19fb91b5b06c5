/*
 * kdauth-inspect: shows what the session token library makes of a token.
 *
 * Every verdict comes from the library's exports: the claims document, the
 * session policy, the token search of kdauth_extract_token and the error
 * texts. The inspector finds tokens in what people paste (header lines, cURL
 * commands, HTTP dumps, logs, wrapped lines) and decodes the header and
 * payload segments itself, but only to show them and to warn about what a
 * server would refuse; nothing it decodes takes part in a verdict. Whether
 * the app's own search would find a token is asked of kdauth_extract_token,
 * and so is every reason given when it would not. It only prints: nothing is
 * ever sent anywhere.
 *
 * Safe to paste into a ticket: a token is shown redacted (its ends, its
 * length and a SHA-256 fingerprint) unless --show-token is given, and
 * untrusted text is printed with controls, bidirectional overrides and
 * zero-width characters escaped.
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

static const char not_verified[] =
    "nothing was verified: the signature is never checked, anyone can make a token like "
    "this one; only the server that receives it can tell whether it is genuine";

/* Longest input read from a pipe, a file or a terminal. */
#define MAX_INPUT_BYTES (16u << 20)
/* Width of the report's label column. */
#define LABEL "%-10s"
/* The human report cuts a value after this many bytes (--full: never). */
#define CUT_AT 200
/* Pretty-printing stops indenting below this depth, and stops after this many bytes. */
#define MAX_PRETTY_DEPTH 64
#define MAX_PRETTY_BYTES (1u << 20)
/* What a browser keeps of one Set-Cookie, and a common request-header limit. */
/* Tokens reported of one input at the most. */
#define MAX_TOKENS 100
#define COOKIE_LIMIT 4096
#define HEADER_LIMIT 8192

/* Exit statuses, stable for scripts; with several tokens the highest wins. */
enum {
    EXIT_SIGNED_IN = 0,
    EXIT_GUEST = 1,
    EXIT_USAGE = 2,
    EXIT_EXPIRED = 3,
    EXIT_NOT_TOKEN = 4,
    EXIT_UNREADABLE = 5
};

static const char usage_text[] =
    "Usage: kdauth-inspect [OPTION...] [TOKEN...|-]\n"
    "       kdauth-inspect --sample [OPTION...]\n"
    "       kdauth-inspect --login-url BASE [REDIRECT]\n"
    "       kdauth-inspect --login-request BASE EMAIL [--show-password]\n"
    "Shows what the session token library makes of a token: claims, session policy,\n"
    "verdict and warnings. Nothing is verified and nothing is sent anywhere.\n"
    "\n"
    "Input: TOKEN arguments, or standard input (-, or a pipe): a token, a header\n"
    "line, a URL, a cURL command, an HTTP dump, a HAR entry or a log; every line is\n"
    "searched and wrapped lines are joined. At a terminal it asks for a paste (end\n"
    "it with Ctrl-D). Tokens are shown redacted.\n"
    "\n"
    "  --sample            inspect the built-in sample token\n"
    "  --from TEXT         search TEXT (a Cookie header value, a URL...) for tokens\n"
    "  --now TIME          judge at TIME: Unix seconds or 2026-12-22T10:00:00Z\n"
    "  --dist URL          dist base URL for the policy\n"
    "  --hub URL           hub base URL for the policy\n"
    "  --cookie            also show the session cookie value\n"
    "  --json              one JSON object per token (an array for several); with\n"
    "                      --login-url or --login-request, the text as JSON alone\n"
    "  --show-token        print tokens whole (default: redacted, with a fingerprint)\n"
    "  --full              do not cut long values in the report\n"
    "  --color=WHEN        auto, always or never (also --no-color, NO_COLOR)\n"
    "  --login-url BASE [REDIRECT]  print the web login URL\n"
    "  --login-request BASE EMAIL   print the login request (password from stdin)\n"
    "  --show-password     let --login-request print to a terminal\n"
    "  --version           versions and the library's self-test\n"
    "  -h, --help          this text; the manual page has the full reference\n"
    "                      (man kdauth-inspect once installed; in the source tree,\n"
    "                      man -l tools/kdauth-inspect.1)\n"
    "  --                  end of options\n"
    "\n"
    "Exit status: 0 signed in (or text built), 1 guest, 2 usage error, 3 expired,\n"
    "4 not a token or no token found, 5 input could not be read; several tokens:\n"
    "the highest.\n";

/*==============================================================================
 * Small helpers
 *============================================================================*/

static void restore_terminal(void);

/** Returns a buffer of n + 1 bytes holding the empty text; exits when memory ran out. */
static char *alloc_n(size_t n) {
    char *d = malloc(n + 1);
    if (!d) {
        restore_terminal();
        fputs("kdauth-inspect: out of memory\n", stderr);
        exit(EXIT_UNREADABLE);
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

/** Returns whether c belongs to the token alphabet (segments and the dots between them). */
static int is_tok(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '=' || c == '.';
}

static int lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

/** Returns whether text starts with prefix, ignoring ASCII case. */
static int starts_with_ci(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++)
        if (lower((unsigned char)*text) != (unsigned char)*prefix) return 0;
    return 1;
}

/** Returns whether the n bytes at s end with suffix, ignoring ASCII case. */
static int ends_with_ci(const char *s, size_t n, const char *suffix) {
    size_t k = strlen(suffix);
    return n >= k && starts_with_ci(s + n - k, suffix);
}

/** Returns whether the n bytes at s hold `needle`, ignoring ASCII case. */
static int contains_ci(const char *s, size_t n, const char *needle) {
    size_t k = strlen(needle);
    for (size_t i = 0; i + k <= n; i++)
        if (starts_with_ci(s + i, needle)) return 1;
    return 0;
}

/* A growing text. */
struct buf {
    char *p;
    size_t n, cap;
};

static void buf_add(struct buf *b, const char *s, size_t n) {
    if (b->n + n + 1 > b->cap) {
        size_t cap = b->cap ? b->cap : 256;
        while (cap < b->n + n + 1) cap *= 2;
        char *p = alloc_n(cap);
        if (b->p) {
            memcpy(p, b->p, b->n);
            for (volatile char *w = b->p; w < b->p + b->n; w++) *w = 0; /* it may have held a password */
        }
        free(b->p);
        b->p = p, b->cap = cap;
    }
    memcpy(b->p + b->n, s, n);
    b->n += n;
    b->p[b->n] = '\0';
}

static void buf_str(struct buf *b, const char *s) { buf_add(b, s, strlen(s)); }

static void buf_fmt(struct buf *b, const char *fmt, ...) {
    char tmp[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    if (n > 0) buf_add(b, tmp, (size_t)n < sizeof tmp ? (size_t)n : sizeof tmp - 1);
}

/*==============================================================================
 * SHA-256, for a token's fingerprint
 *============================================================================*/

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
static void sha256_8(const char *s, size_t n, char out[9]) {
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

/*==============================================================================
 * Showing untrusted text
 *============================================================================*/

/** Returns the length of the UTF-8 character at s (at most n bytes), 0 when invalid; sets *cp. */
static size_t utf8_len(const unsigned char *s, size_t n, uint32_t *cp_out) {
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

/* Code points that must not reach a terminal as they are: DEL, the C1
 * controls, and the ones that reorder or hide text (bidirectional embeddings,
 * overrides and isolates, zero-width characters, line and paragraph
 * separators). */
static int is_hidden(uint32_t cp) {
    return cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

/* Appends untrusted text so that it cannot drive or spoof the terminal:
 * control bytes and invalid UTF-8 become \xNN, the hidden code points
 * \u{XXXX}; `keep_newlines` passes line ends through. */
static void esc_text(struct buf *b, const char *s, size_t n, int keep_newlines) {
    char tmp[16];
    for (size_t i = 0; i < n;) {
        const unsigned char *p = (const unsigned char *)s + i;
        uint32_t cp = 0;
        size_t k = utf8_len(p, n - i, &cp);
        if (k == 0 || (k == 1 && cp < 0x20 && !(cp == '\n' && keep_newlines))) {
            snprintf(tmp, sizeof tmp, "\\x%02x", *p);
            buf_str(b, tmp);
            k = 1;
        } else if (is_hidden(cp)) {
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
static void put_json_text(FILE *to, const char *s) {
    size_t n = strlen(s);
    for (size_t i = 0; i < n;) {
        uint32_t cp = 0;
        size_t k = utf8_len((const unsigned char *)s + i, n - i, &cp);
        if (k == 0) k = 1, cp = 0xFFFD; /* never from yyjson */
        if (is_hidden(cp) || cp == 0xFFFD) fprintf(to, "\\u%04x", (unsigned)cp);
        else fwrite(s + i, 1, k, to);
        i += k;
    }
}

static int g_full; /* --full: never cut */

/* Prints untrusted text escaped, cut after CUT_AT bytes unless --full. */
static void put_cut(FILE *to, const char *s, size_t n) {
    struct buf b = {0};
    size_t show = !g_full && n > CUT_AT ? CUT_AT : n;
    while (show < n && show > 0 && ((unsigned char)s[show] & 0xC0) == 0x80) show--; /* whole characters */
    esc_text(&b, s, show, 0);
    if (b.p) fputs(b.p, to);
    if (show < n) fprintf(to, "... (%zu more bytes; --full)", n - show);
    free(b.p);
}

static void wipe(volatile char *p, size_t n) {
    while (n--) *p++ = 0;
}

/* Prints untrusted text escaped; the copy is wiped (it may hold a password). */
static void put_safe(FILE *to, const char *s) {
    struct buf b = {0};
    esc_text(&b, s, strlen(s), 0);
    if (b.p) fputs(b.p, to), wipe(b.p, b.cap);
    free(b.p);
}

/** Returns a copy of s in which every invalid UTF-8 byte is U+FFFD, for JSON strings. */
static char *utf8_clean(const char *s, size_t n) {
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

/*==============================================================================
 * Tokens shown redacted
 *============================================================================*/

static int g_show_token; /* --show-token */

/* "eyJhbG...c2ln": the ends of a token, or nothing of a short one. */
static void redacted(const char *t, size_t n, char *out, size_t cap) {
    if (n >= 20) snprintf(out, cap, "%.6s...%.4s", t, t + n - 4);
    else snprintf(out, cap, "...");
}

/* Appends the token as shown: whole with --show-token, else redacted. */
static void add_token_text(struct buf *b, const char *t, size_t n) {
    if (g_show_token) {
        esc_text(b, t, n, 0);
    } else {
        char r[32];
        redacted(t, n, r, sizeof r);
        esc_text(b, r, strlen(r), 0);
    }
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

/** --color=auto: only on a terminal, not for TERM=dumb, not with NO_COLOR set and non-empty. */
static int want_colour(int mode) {
    const char *no = getenv("NO_COLOR"), *term = getenv("TERM");
    if (mode != 0) return mode == 1;
    if (no && *no) return 0;
    if (term && !strcmp(term, "dumb")) return 0;
    return isatty(STDOUT_FILENO);
}

static void label(const char *name) { printf("%s" LABEL "%s", BOLD, name, PLAIN); }

/*==============================================================================
 * Errors
 *============================================================================*/

static int g_json; /* --json: every outcome is also one JSON object on stdout */

/* Says "kdauth-inspect: <message>" on stderr and, with --json, prints
 * {"error":{...}} on stdout. Returns `status`. */
static int vcomplain(int status, const char *kind, const char *fmt, va_list ap) {
    char msg[1024];
    vsnprintf(msg, sizeof msg, fmt, ap);
    fputs("kdauth-inspect: ", stderr);
    put_safe(stderr, msg);
    fputc('\n', stderr);
    if (status == EXIT_USAGE) fputs("Try 'kdauth-inspect --help' for more information.\n", stderr);
    if (g_json) {
        yyjson_mut_doc *d = yyjson_mut_doc_new(NULL);
        yyjson_mut_val *root = yyjson_mut_obj(d), *e = yyjson_mut_obj(d);
        char *clean = utf8_clean(msg, strlen(msg));
        yyjson_mut_obj_add_int(d, e, "status", status);
        yyjson_mut_obj_add_str(d, e, "kind", kind);
        yyjson_mut_obj_add_strcpy(d, e, "message", clean);
        free(clean);
        yyjson_mut_obj_add_val(d, root, "error", e);
        yyjson_mut_doc_set_root(d, root);
        char *text = yyjson_mut_write(d, YYJSON_WRITE_PRETTY_TWO_SPACES | YYJSON_WRITE_NEWLINE_AT_END, NULL);
        if (text) put_json_text(stdout, text);
        free(text);
        yyjson_mut_doc_free(d);
    }
    return status;
}

static int usage_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int rc = vcomplain(EXIT_USAGE, "usage", fmt, ap);
    va_end(ap);
    return rc;
}

static int fail(int status, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int rc = vcomplain(status, status == EXIT_UNREADABLE ? "input" : status == EXIT_NOT_TOKEN ? "no token" : "refused",
                       fmt, ap);
    va_end(ap);
    return rc;
}

/* An argument as an error message may quote it: its start only, so that an
 * error never repeats a token. */
static const char *arg_text(const char *a, char *out, size_t cap) {
    size_t n = strlen(a);
    if (n <= 16) snprintf(out, cap, "%s", a);
    else snprintf(out, cap, "%.12s... (%zu bytes)", a, n);
    return out;
}

/*==============================================================================
 * Reading input; the terminal
 *============================================================================*/

static struct termios g_saved_tty, g_set_tty;
static volatile sig_atomic_t g_tty_changed;
static const char *g_prompt = ""; /* printed again after Ctrl-Z */

static void restore_terminal(void) {
    if (g_tty_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
        g_tty_changed = 0;
    }
}

/* A signal while the terminal is changed: the terminal comes back first, then
 * the signal does what it would have done. Ctrl-Z gives the terminal back
 * while stopped and takes it again on return. */
static void on_signal(int sig) {
    int saved_errno = errno, changed = g_tty_changed;
    if (changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
    if (sig == SIGTSTP) {
        raise(SIGSTOP);
        if (changed) {
            tcsetattr(STDIN_FILENO, TCSANOW, &g_set_tty);
            (void)!write(STDERR_FILENO, g_prompt, strlen(g_prompt));
        }
        errno = saved_errno;
        return;
    }
    if (changed) (void)!write(STDERR_FILENO, "\n", 1);
    signal(sig, SIG_DFL);
    raise(sig);
}

static const int tty_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
static struct sigaction g_old_actions[5];

/* Puts the terminal into `mode` until terminal_back(); signals restore it. */
static void terminal_set(const struct termios *mode, const char *prompt) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESTART; /* the read goes on after Ctrl-Z */
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 5; i++) sigaction(tty_signals[i], &sa, &g_old_actions[i]);
    g_set_tty = *mode;
    g_prompt = prompt;
    g_tty_changed = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_set_tty);
    fputs(prompt, stderr);
}

static void terminal_back(void) {
    restore_terminal();
    for (int i = 0; i < 5; i++) sigaction(tty_signals[i], &g_old_actions[i], NULL);
}

/* Reads standard input to its end; NULL with *status and *why set on failure.
 * At a terminal the line discipline would cut a line at 4095 bytes and hand
 * the rest to the shell, so the paste is read byte by byte (no canonical
 * mode) up to Ctrl-D, and whatever is still pending then is dropped. */
static char *read_all(size_t *len, const char **why) {
    int tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_tty) == 0;
    cc_t eof = tty ? g_saved_tty.c_cc[VEOF] : 0, erase = tty ? g_saved_tty.c_cc[VERASE] : 0;
    if (tty) {
        struct termios raw = g_saved_tty;
        raw.c_lflag &= (tcflag_t)~ICANON; /* echo stays, control characters shown as ^X */
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminal_set(&raw, "paste a token, a header line or a URL, then Ctrl-D\n");
    }
    size_t cap = 4096, n = 0;
    char *buf = alloc_n(cap);
    *why = NULL;
    for (;;) {
        if (n + 1 >= cap) {
            if (cap >= MAX_INPUT_BYTES) {
                *why = "is longer than 16 MiB";
                break;
            }
            char *b = realloc(buf, cap * 2);
            if (!b) {
                *why = "does not fit in memory";
                break;
            }
            buf = b, cap *= 2;
        }
        ssize_t got = read(STDIN_FILENO, buf + n, cap - 1 - n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *why = "cannot be read";
            break;
        }
        if (got == 0) break;
        if (!tty) {
            n += (size_t)got;
            continue;
        }
        /* Ctrl-D ends the paste; the erase key takes back a byte */
        size_t end = n + (size_t)got, o = n;
        int done = 0;
        for (size_t i = n; i < end; i++) {
            if (eof && (cc_t)buf[i] == eof) {
                done = 1;
                break;
            }
            if (erase && (cc_t)buf[i] == erase) {
                /* the echo shows the key as ^? after the byte it takes back */
                if (o > 0) o--, (void)!write(STDERR_FILENO, "\b\b\b   \b\b\b", 9);
                continue;
            }
            buf[o++] = buf[i];
        }
        n = o;
        if (done) break;
    }
    if (tty) {
        tcflush(STDIN_FILENO, TCIFLUSH); /* nothing of the paste is left for the shell */
        terminal_back();
        fputc('\n', stderr);
    }
    if (*why) {
        free(buf);
        return NULL;
    }
    buf[n] = '\0';
    *len = n;
    return buf;
}

/*==============================================================================
 * Finding tokens in what people paste
 *============================================================================*/

struct found {
    char *token;         /* the token, joined */
    size_t len;
    size_t line, lines;  /* where it starts: line (1-based) of lines */
    const char *kind;    /* what that line is */
    int joined_lines;    /* lines joined into it (0: none) */
    int joined_spaces;   /* white space inside it was dropped */
    char stripped[128];  /* wrappers taken off */
    char key[48];        /* the key whose value it is, or "" */
    char *context;       /* the text the app would search: the field that holds it */
    size_t key_at, tok_at; /* where the key and the token start in context */
    char *shown_line;    /* the line holding it */
    size_t line_at, line_end; /* the token's part of that line */
    int app_applies;     /* it stands where the app searches (a key, a cookie, a URL) */
    int app_finds;       /* kdauth_extract_token finds exactly this token there */
    char app_why[400];   /* why not, in the terms of the app's rule */
    char also[96];       /* the other lines that hold the same token */
};

struct finds {
    struct found *v;
    size_t n, cap;
    size_t lines;
    size_t skipped; /* tokens past MAX_TOKENS */
    int bom;
};

struct line {
    const char *s;
    size_t n;
};

static void note_strip(struct found *f, const char *what) {
    if (strstr(f->stripped, what)) return;
    size_t n = strlen(f->stripped);
    snprintf(f->stripped + n, sizeof f->stripped - n, "%s%s", n ? ", " : "", what);
}

/* What a line is, for the report: the first rule that fits. */
static const char *line_kind(const char *s, size_t n) {
    while (n && is_space((unsigned char)*s)) s++, n--;
    if (starts_with_ci(s, "authorization:")) return "Authorization header";
    if (starts_with_ci(s, "set-cookie:")) return "Set-Cookie header";
    if (starts_with_ci(s, "cookie:")) return "Cookie header";
    if (starts_with_ci(s, "curl ") || starts_with_ci(s, "curl.exe ")) return "cURL command";
    if (starts_with_ci(s, "-h ") || starts_with_ci(s, "--header ") || starts_with_ci(s, "-b ") ||
        starts_with_ci(s, "--cookie ") || starts_with_ci(s, "--url "))
        return "cURL option";
    if (contains_ci(s, n, "\"name\"") || contains_ci(s, n, "\"value\"")) return "HAR header";
    if (contains_ci(s, n, " http/1.") || contains_ci(s, n, " http/2")) return "HTTP request line";
    if (starts_with_ci(s, "bearer ")) return "Bearer token";
    if ((*s >= '0' && *s <= '9') || *s == '[') return "log line"; /* a time stamp first */
    if (contains_ci(s, n, "://")) return "URL";
    if (contains_ci(s, n, " bearer ")) return "log line";
    if (contains_ci(s, n, "token=")) return "key=value text";
    return "text";
}

static int is_quote(int c) { return c == '"' || c == '\'' || c == '`'; }

/* The field of a line that holds [from, to): the text between the quotes
 * around it when it is quoted (a HAR value, a cURL argument), else the line.
 * The cmd form's ^ before a closing quote is not part of it. */
static char *field_around(const struct line *l, size_t from, size_t to, size_t *start) {
    size_t a = from, b = to;
    while (a > 0 && !is_quote((unsigned char)l->s[a - 1])) a--;
    while (b < l->n && !is_quote((unsigned char)l->s[b])) b++;
    if (a > 0 && b < l->n && l->s[a - 1] == l->s[b]) {
        size_t e = b;
        if (e > a && l->s[e - 1] == '^') e--;
        *start = a;
        return dup_n(l->s + a, e - a);
    }
    *start = 0;
    return dup_n(l->s, l->n);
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

/* The app's keys, whose value is a token whatever it looks like. */
static int app_key(const char *k) { return !strcmp(k, "qd_token") || !strcmp(k, "token"); }

static void judge_app(struct found *f);

/* Whether a token found is one already kept (then its line is named there),
 * or one too many (then it is counted). */
static int seen_or_full(struct finds *fs, const char *t, size_t n, size_t line) {
    for (size_t i = 0; i < fs->n; i++) {
        struct found *o = &fs->v[i];
        if (o->len == n && !memcmp(o->token, t, n)) {
            size_t k = strlen(o->also);
            if (k + 24 < sizeof o->also) snprintf(o->also + k, sizeof o->also - k, "%s%zu", k ? ", " : "", line);
            return 1;
        }
    }
    if (fs->n < MAX_TOKENS) return 0;
    fs->skipped++;
    return 1;
}

/* Keeps a token found, and asks the library about it while the text the
 * app would search is at hand. */
static void add_found(struct finds *fs, struct found *f) {
    if (fs->n == fs->cap) {
        fs->cap = fs->cap ? fs->cap * 2 : 4;
        struct found *v = realloc(fs->v, fs->cap * sizeof *v);
        if (!v) {
            fputs("kdauth-inspect: out of memory\n", stderr);
            exit(EXIT_UNREADABLE);
        }
        fs->v = v;
    }
    struct found *kept = &fs->v[fs->n++];
    *kept = *f;
    judge_app(kept);
    free(kept->context);
    kept->context = NULL;
}

static int lib_finds(const char *text, const char *want, size_t n);

/* Looks at every line and takes each token-shaped word: a word of the token
 * alphabet that starts like a JWT header ("eyJ", a JSON object) and has dots,
 * or any value of the app's keys qd_token= and token=. A word that stops
 * short (fewer than three segments, or a line that ends inside it) goes on
 * over white space and line ends: white space is never part of a token. */
static void find_tokens(const char *text, size_t len, struct finds *fs) {
    if (len >= 3 && !memcmp(text, "\xEF\xBB\xBF", 3)) text += 3, len -= 3, fs->bom = 1;
    size_t nl = 1;
    for (size_t i = 0; i < len; i++) nl += text[i] == '\n';
    if (len && text[len - 1] == '\n') nl--;
    struct line *lines = calloc(nl ? nl : 1, sizeof *lines);
    if (!lines) {
        fputs("kdauth-inspect: out of memory\n", stderr);
        exit(EXIT_UNREADABLE);
    }
    size_t k = 0;
    for (const char *p = text, *end = text + len; p < end && k < nl; k++) {
        const char *e = memchr(p, '\n', (size_t)(end - p));
        if (!e) e = end;
        lines[k].s = p;
        lines[k].n = (size_t)(e - p);
        if (lines[k].n && p[lines[k].n - 1] == '\r') lines[k].n--;
        p = e + 1;
    }
    fs->lines = nl;

    for (size_t li = 0; li < nl; li++) {
        const struct line *l = &lines[li];
        const char *kind = NULL; /* worked out for the first token of the line */
        for (size_t p = 0; p < l->n;) {
            if (!is_tok((unsigned char)l->s[p]) || (p > 0 && is_tok((unsigned char)l->s[p - 1]))) {
                p++;
                continue;
            }
            size_t q = p;
            while (q < l->n && is_tok((unsigned char)l->s[q])) q++;
            /* key=value: the key is a name without dots */
            char key[48] = "";
            size_t w = p, key_at = p;
            int quoted_value = 0;
            for (;;) {
                const char *eq = memchr(l->s + w, '=', q - w);
                if (!eq || eq == l->s + w || memchr(l->s + w, '.', (size_t)(eq - (l->s + w)))) break;
                size_t kn = (size_t)(eq - (l->s + w));
                const char *rest = eq + 1;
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
                key_at = w;
                w = (size_t)(rest - l->s);
            }
            if (quoted_value) {
                /* the word after the wrapper carries the key */
                size_t v = q + 1;
                if (v < l->n && is_tok((unsigned char)l->s[v])) {
                    size_t ve = v;
                    while (ve < l->n && is_tok((unsigned char)l->s[ve])) ve++;
                    w = v, q = ve;
                } else {
                    p = q;
                    continue;
                }
            }
            struct buf tok = {0};
            buf_add(&tok, l->s + w, q - w);
            int eyj = tok.n >= 3 && !memcmp(tok.p, "eyJ", 3);
            size_t cur_line = li, cur_end = q;
            int joined_lines = 0, joined_spaces = 0, dots = count_dots(tok.p, tok.n);
            /* join what white space broke */
            while (eyj) {
                int incomplete = dots < 2 || tok.p[tok.n - 1] == '.';
                const struct line *cl = &lines[cur_line];
                size_t s = cur_end;
                while (s < cl->n && (cl->s[s] == ' ' || cl->s[s] == '\t')) s++;
                if (s < cl->n) {
                    if (!incomplete || !is_tok((unsigned char)cl->s[s]) || s == cur_end) break;
                    size_t e = s;
                    while (e < cl->n && is_tok((unsigned char)cl->s[e])) e++;
                    if (memchr(cl->s + s, '=', e - s) && !memchr(cl->s + s, '.', e - s) &&
                        ((const char *)memchr(cl->s + s, '=', e - s))[1] != '=' &&
                        (const char *)memchr(cl->s + s, '=', e - s) + 1 < cl->s + e)
                        break; /* a key=value of its own */
                    buf_add(&tok, cl->s + s, e - s);
                    dots += count_dots(cl->s + s, e - s);
                    joined_spaces = 1;
                    cur_end = e;
                    continue;
                }
                /* the line ends inside the token: the next line goes on with it */
                if (cur_line + 1 >= nl) break;
                const struct line *nx = &lines[cur_line + 1];
                size_t a = 0;
                while (a < nx->n && is_space((unsigned char)nx->s[a])) a++;
                size_t e = a;
                while (e < nx->n && is_tok((unsigned char)nx->s[e])) e++;
                if (e == a) break;
                if (!incomplete) {
                    /* a complete token goes on only into a line of nothing but
                     * token characters without dots (the rest of a signature),
                     * and not when the app's search takes it as it is */
                    size_t t = e;
                    while (t < nx->n && is_space((unsigned char)nx->s[t])) t++;
                    if (t < nx->n || memchr(nx->s + a, '.', e - a)) break;
                    if (*key) {
                        char *whole = dup_n(cl->s, cl->n);
                        int taken = lib_finds(whole, tok.p, tok.n);
                        free(whole);
                        if (taken) break;
                    }
                }
                buf_add(&tok, nx->s + a, e - a);
                dots += count_dots(nx->s + a, e - a);
                joined_lines++;
                cur_line++;
                cur_end = e;
            }
            /* a full stop after a token ends the sentence, not the token */
            int full_stop = 0;
            if (tok.n > 1 && tok.p[tok.n - 1] == '.' && count_dots(tok.p, tok.n) == 3 && complete_shape(tok.p, tok.n - 1)) {
                tok.p[--tok.n] = '\0';
                full_stop = 1;
            }
            int take = (eyj && count_dots(tok.p, tok.n) >= 1) || (app_key(key) && tok.n > 0);
            if (take && seen_or_full(fs, tok.p, tok.n, li + 1)) {
                free(tok.p);
            } else if (take) {
                if (!kind) kind = line_kind(l->s, l->n);
                struct found f;
                memset(&f, 0, sizeof f);
                f.token = tok.p;
                f.len = tok.n;
                f.line = li + 1;
                f.lines = nl;
                f.kind = kind;
                f.joined_lines = joined_lines;
                f.joined_spaces = joined_spaces;
                snprintf(f.key, sizeof f.key, "%s", key);
                if (quoted_value) note_strip(&f, "quotes around the value");
                if (w > 0 && !*key && is_quote((unsigned char)l->s[w - 1])) note_strip(&f, "quotes");
                if (w > 0 && !*key && l->s[w - 1] == '<') note_strip(&f, "angle brackets");
                if (full_stop) note_strip(&f, "a trailing full stop");
                if (cur_line == li && q < l->n && (l->s[q] == ',' || l->s[q] == ';') && !*key) note_strip(&f, "a trailing , or ;");
                size_t start;
                f.context = field_around(l, *key ? key_at : w, cur_line == li ? q : l->n, &start);
                f.key_at = (*key ? key_at : w) - start;
                f.tok_at = w - start;
                /* the line around it, enough to show */
                size_t end = cur_line == li ? q - (size_t)full_stop : l->n;
                size_t from = w > 256 ? w - 256 : 0, to = l->n - end > 256 ? end + 256 : l->n;
                f.shown_line = dup_n(l->s + from, to - from);
                f.line_at = w - from;
                f.line_end = end - from;
                f.app_applies = *key || !strcmp(f.kind, "Cookie header") || !strcmp(f.kind, "Set-Cookie header") ||
                                !strcmp(f.kind, "URL");
                add_found(fs, &f);
            } else {
                free(tok.p);
            }
            if (cur_line != li) { /* the joined lines are used up */
                li = cur_line;
                break;
            }
            p = q > p ? q : p + 1;
        }
    }
    free(lines);
}

/*==============================================================================
 * Would the app find it? Asked of the library, never worked out here
 *============================================================================*/

/* Whether kdauth_extract_token(text) gives exactly `want`. */
static int lib_finds(const char *text, const char *want, size_t n) {
    char *got = kdauth_extract_token(text);
    int same = got && strlen(got) == n && !memcmp(got, want, n);
    kdauth_free(got);
    return same;
}

static int lib_finds3(const char *a, const char *b, const char *c, const char *want, size_t n) {
    struct buf t = {0};
    buf_str(&t, a);
    buf_str(&t, b);
    buf_str(&t, c);
    int r = lib_finds(t.p, want, n);
    free(t.p);
    return r;
}

static const char probe_token[] = "eyJ.eyJ.sig";

static void char_name(int c, char *out, size_t cap) {
    if (c == ' ') snprintf(out, cap, "a space");
    else if (c == '\t') snprintf(out, cap, "a tab");
    else if (c > 0x20 && c < 0x7F) snprintf(out, cap, "`%c`", c);
    else snprintf(out, cap, "byte 0x%02x", c);
}

/* "`?`, `&`, `;` or a space": the bytes for which `accepts` says yes, as the
 * library answers for each printable byte, a tab and a space; with `rest`,
 * white space is left out and `rest` ends the list. */
static void list_bytes(int (*accepts)(int), const char *rest, char *out, size_t cap) {
    int hits[128], n = 0;
    for (int c = 0x09; c < 0x7F; c++)
        if ((c == '\t' || c >= 0x20) && !(rest && is_space(c)) && accepts(c)) hits[n++] = c;
    out[0] = '\0';
    for (int i = 0; i < n; i++) {
        char nm[16];
        size_t k = strlen(out);
        char_name(hits[i], nm, sizeof nm);
        snprintf(out + k, cap - k, "%s%s", i == 0 ? "" : i == n - 1 && !rest ? " or " : ", ", nm);
    }
    if (rest) {
        size_t k = strlen(out);
        snprintf(out + k, cap - k, "%s%s", n && *rest ? " or " : "", rest);
    }
}

/* the library accepts `token=` right after byte c */
static int token_after(int c) {
    char pre[3] = {'x', (char)c, 0};
    return lib_finds3(pre, "token=", probe_token, probe_token, strlen(probe_token));
}

/* the library ends a value at byte c */
static int value_ends_at(int c) {
    char post[3] = {(char)c, 'x', 0};
    return lib_finds3("qd_token=", probe_token, post, probe_token, strlen(probe_token));
}

/* Sets f->app_finds, and f->app_why when the app would not find the token,
 * each reason checked against kdauth_extract_token on a small probe. */
static void judge_app(struct found *f) {
    f->app_finds = lib_finds(f->context, f->token, f->len);
    if (f->app_finds || !f->app_applies) return;
    char *w = f->app_why, list[160], nm[16];
    size_t cap = sizeof f->app_why;
    const char *K = f->key;
    const char *c = f->context;
    if (f->joined_lines || f->joined_spaces) {
        snprintf(w, cap, "the token is broken by %s: the app's value ends at white space, so it would see only a part",
                 f->joined_lines ? "line ends" : "spaces");
        return;
    }
    if (!*K) {
        snprintf(w, cap, "there is no `qd_token=` or `token=` in front of it: the app takes only the value of one of those keys");
        return;
    }
    if (!lib_finds3(K, "=", f->token, f->token, f->len)) {
        if (!lib_finds3("qd_token=", f->token, "", f->token, f->len))
            snprintf(w, cap, "the value does not have token shape, and the app takes only a value of token shape");
        else if (strlen(K) == 8 && starts_with_ci(K, "qd_token"))
            snprintf(w, cap, "`%s=` is not the key `qd_token=`: the app matches its keys case for case", K);
        else if (strlen(K) == 5 && starts_with_ci(K, "token"))
            snprintf(w, cap, "`%s=` is not the key `token=`: the app matches its keys case for case", K);
        else if (ends_with_ci(K, strlen(K), "token"))
            snprintf(w, cap, "`%s=` is not the key `token=`", K);
        else
            snprintf(w, cap, "`%s=` is neither `qd_token=` nor `token=`, the only keys the app looks for", K);
        return;
    }
    size_t kat = f->key_at, vat = kat + strlen(K) + 1;
    if (vat < f->tok_at && vat < strlen(c)) {
        char_name((unsigned char)c[vat], nm, sizeof nm);
        snprintf(w, cap, "the value starts with %s: the app takes a value as it stands, wrappers included", nm);
        return;
    }
    if (!strcmp(K, "token") && kat > 0 && !token_after((unsigned char)c[kat - 1])) {
        char_name((unsigned char)c[kat - 1], nm, sizeof nm);
        list_bytes(token_after, NULL, list, sizeof list);
        snprintf(w, cap, "the `token=` after %s does not count: the app accepts it only at the start or after %s", nm, list);
        return;
    }
    size_t after = f->tok_at + f->len;
    if (after < strlen(c)) {
        char post[2] = {c[after], 0};
        if (!lib_finds3("qd_token=", f->token, post, f->token, f->len)) {
            char_name((unsigned char)c[after], nm, sizeof nm);
            list_bytes(value_ends_at, value_ends_at(' ') ? "white space" : "", list, sizeof list);
            snprintf(w, cap, "the value runs on into %s: for the app a value ends only at %s", nm, list);
            return;
        }
    }
    /* a qd_token= value of token shape wins over every token= */
    if (!strcmp(K, "token")) {
        char *got = kdauth_extract_token(c);
        const char *qd = strstr(c, "qd_token=");
        int qd_wins = got && qd && !strncmp(qd + 9, got, strlen(got));
        kdauth_free(got);
        if (qd_wins) {
            snprintf(w, cap, "the app takes the `qd_token=` value (byte %zu) first: it wins over every `token=`",
                     (size_t)(qd - c));
            return;
        }
    }
    /* only the first occurrence of a key is examined */
    const char *first = strstr(c, !strcmp(K, "qd_token") ? "qd_token=" : "token=");
    if (!strcmp(K, "qd_token") || !strcmp(K, "token")) {
        size_t at = first ? (size_t)(first - c) : kat;
        if (at < kat && !strcmp(K, "token") && at >= 3 && !memcmp(first - 3, "qd_", 3)) {
            snprintf(w, cap, "the first `token=` is the one inside the `qd_token=` at byte %zu: the app examines only "
                     "the first occurrence of each key", at - 3);
            return;
        }
        if (at < kat) {
            snprintf(w, cap, "an earlier `%s=` (byte %zu) comes first: the app examines only the first occurrence of "
                     "each key", K, at);
            return;
        }
    }
    char *got = kdauth_extract_token(c);
    if (got) {
        char r[32], fp[9];
        redacted(got, strlen(got), r, sizeof r);
        sha256_8(got, strlen(got), fp);
        snprintf(w, cap, "the app finds another value first (%s, SHA-256 %s)", g_show_token ? got : r, fp);
    } else {
        snprintf(w, cap, "the app finds no token in this text");
    }
    kdauth_free(got);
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

/* The deepest nesting of a JSON text (strings skipped). */
static size_t json_depth(const char *s, size_t n) {
    size_t d = 0, max = 0;
    int in_str = 0;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (in_str) {
            if (c == '\\') i++;
            else if (c == '"') in_str = 0;
        } else if (c == '"') {
            in_str = 1;
        } else if (c == '[' || c == '{') {
            if (++d > max) max = d;
        } else if ((c == ']' || c == '}') && d) {
            d--;
        }
    }
    return max;
}

struct segment {
    const char *name;
    enum seg_state state;
    char *bytes;     /* decoded, when the library could decode it */
    size_t len;
    yyjson_doc *doc; /* the decoded JSON, numbers kept as written */
    size_t depth;
};

static void decode_segment(struct segment *sg, const char *seg, size_t n) {
    sg->state = probe_segment(seg, n);
    if (sg->state == SEG_OBJECT || sg->state == SEG_NOT_OBJECT) {
        sg->bytes = b64url_decode(seg, n, &sg->len);
        sg->doc = yyjson_read(sg->bytes, sg->len, YYJSON_READ_NUMBER_AS_RAW);
        sg->depth = json_depth(sg->bytes, sg->len);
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

/*==============================================================================
 * Bounded JSON printing for the report
 *============================================================================*/

/* Writes a JSON value for the human report: indented down to
 * MAX_PRETTY_DEPTH, minified below it, strings escaped and cut, and nothing
 * past MAX_PRETTY_BYTES. Returns 0 once the byte cap is reached. */
struct jout {
    struct buf b;
    int pretty, cut;
    const char *indent; /* what starts a continuation line */
};

static void j_newline(struct jout *o, size_t depth) {
    buf_str(&o->b, "\n");
    buf_str(&o->b, o->indent);
    for (size_t i = 0; i < depth; i++) buf_str(&o->b, "  ");
}

static void jstr(struct jout *o, const char *s, size_t n) {
    /* as yyjson writes it, then escaped for the terminal and cut */
    yyjson_mut_doc *d = yyjson_mut_doc_new(NULL);
    char *clean = utf8_clean(s, n);
    yyjson_mut_doc_set_root(d, yyjson_mut_strcpy(d, clean));
    size_t len = 0;
    char *w = yyjson_mut_write(d, 0, &len);
    size_t show = !g_full && len > CUT_AT ? CUT_AT : len;
    while (show < len && show > 0 && ((unsigned char)w[show] & 0xC0) == 0x80) show--;
    if (w) esc_text(&o->b, w, show, 0);
    if (w && show < len) buf_fmt(&o->b, "... (%zu more bytes; --full)", len - show);
    free(w);
    free(clean);
    yyjson_mut_doc_free(d);
}

static int jval(struct jout *o, yyjson_val *v, size_t depth) {
    if (o->b.n > MAX_PRETTY_BYTES) {
        o->cut = 1;
        return 0;
    }
    if (yyjson_is_str(v)) {
        jstr(o, yyjson_get_str(v), yyjson_get_len(v));
    } else if (yyjson_is_raw(v)) {
        esc_text(&o->b, yyjson_get_raw(v), yyjson_get_len(v), 0);
    } else if (yyjson_is_ctn(v) && depth >= MAX_PRETTY_DEPTH) {
        /* too deep to indent: minified, and cut like a long value */
        size_t len = 0;
        char *w = yyjson_val_write(v, 0, &len);
        size_t show = !g_full && len > CUT_AT ? CUT_AT : len;
        if (w) esc_text(&o->b, w, show, 0);
        if (w && show < len) buf_fmt(&o->b, "... (%zu more bytes; --full)", len - show);
        free(w);
    } else if (yyjson_is_arr(v) || yyjson_is_obj(v)) {
        int obj = yyjson_is_obj(v);
        size_t n = yyjson_get_len(v), i = 0;
        buf_str(&o->b, obj ? "{" : "[");
        if (obj) {
            yyjson_val *k, *val;
            yyjson_obj_iter it = yyjson_obj_iter_with(v);
            while ((k = yyjson_obj_iter_next(&it))) {
                val = yyjson_obj_iter_get_val(k);
                if (o->pretty) j_newline(o, depth + 1);
                jstr(o, yyjson_get_str(k), yyjson_get_len(k));
                buf_str(&o->b, o->pretty ? ": " : ":");
                if (!jval(o, val, depth + 1)) return 0;
                if (++i < n) buf_str(&o->b, ",");
            }
        } else {
            yyjson_val *e;
            yyjson_arr_iter it = yyjson_arr_iter_with(v);
            while ((e = yyjson_arr_iter_next(&it))) {
                if (o->pretty) j_newline(o, depth + 1);
                if (!jval(o, e, depth + 1)) return 0;
                if (++i < n) buf_str(&o->b, ",");
            }
        }
        if (o->pretty && n) j_newline(o, depth);
        buf_str(&o->b, obj ? "}" : "]");
    } else {
        size_t len = 0;
        char *w = yyjson_val_write(v, 0, &len);
        if (w) buf_add(&o->b, w, len);
        free(w);
    }
    return 1;
}

/* Prints a JSON value (indented or minified) and a line end. */
static void print_json_value(yyjson_val *v, int pretty) {
    struct jout o;
    memset(&o, 0, sizeof o);
    o.pretty = pretty;
    o.indent = "          ";
    jval(&o, v, 0);
    if (o.b.p) fputs(o.b.p, stdout);
    if (o.cut) printf(" ... (cut after %u bytes; --json holds it all)", MAX_PRETTY_BYTES);
    fputc('\n', stdout);
    free(o.b.p);
}

/* Prints a decoded segment under its label: indented JSON, or the bytes. */
static void print_segment(const struct segment *sg) {
    label(sg->name);
    if (sg->state == SEG_NOT_BASE64 || sg->state == SEG_BAD_CHARS) {
        printf("(%s)\n", seg_problem(sg->state));
        return;
    }
    if (sg->state == SEG_NOT_OBJECT) printf("(not a JSON object) ");
    if (!sg->doc) {
        fputc('"', stdout);
        put_cut(stdout, sg->bytes, sg->len);
        fputs("\"\n", stdout);
        return;
    }
    print_json_value(yyjson_doc_get_root(sg->doc), 1);
}

/* Prints a library result (a JSON text) with its strings cut. */
static void print_lib_json(const char *text) {
    yyjson_doc *d = yyjson_read(text, strlen(text), YYJSON_READ_NUMBER_AS_RAW);
    if (d) print_json_value(yyjson_doc_get_root(d), 0);
    else put_cut(stdout, text, strlen(text)), fputc('\n', stdout);
    yyjson_doc_free(d);
}

/*==============================================================================
 * Times
 *============================================================================*/

/* "2026-12-24 09:30:00 UTC" (iso: "2026-12-24T09:30:00Z"), or "out of range". */
static void utc_text(int64_t t, int iso, char *out, size_t cap) {
    struct tm tm;
    time_t tt = (time_t)t;
    if ((int64_t)tt != t || !gmtime_r(&tt, &tm) || tm.tm_year > 9999 - 1900 || tm.tm_year < -1900 ||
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

/* Days since 1970-01-01 of a proleptic Gregorian date. */
static int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

/* A time between 2000 and 2100 in milliseconds (as seconds: long past the year 3000). */
static int looks_like_ms(double v) { return v >= 946684800000.0 && v < 4102444800000.0; }

/* --now: Unix seconds or YYYY-MM-DDTHH:MM:SSZ. 0 with *why set when it is neither. */
static int parse_now(const char *s, int64_t *out, const char **why) {
    char *end;
    errno = 0;
    long long v = strtoll(s, &end, 10);
    *why = "whole seconds (Unix time) or an ISO 8601 UTC time such as 2026-12-22T10:00:00Z";
    if (!errno && end != s && !*end) {
        if (looks_like_ms((double)v)) {
            *why = "seconds, not milliseconds (this looks like milliseconds: divide by 1000)";
            return 0;
        }
        *out = (int64_t)v;
        return 1;
    }
    int y, mo, d, h, mi, se;
    char z = 0, extra = 0;
    if (sscanf(s, "%4d-%2d-%2dT%2d:%2d:%2d%c%c", &y, &mo, &d, &h, &mi, &se, &z, &extra) == 7 && z == 'Z' &&
        strlen(s) == 20 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && se <= 60 && h >= 0 &&
        mi >= 0 && se >= 0) {
        *out = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
        return 1;
    }
    return 0;
}

/*==============================================================================
 * The inspection
 *============================================================================*/

struct options {
    const char *dist, *hub;
    int64_t now;
    int now_given, cookie, sample;
};

static int64_t get_i64(yyjson_val *v) {
    if (yyjson_is_uint(v)) return (int64_t)yyjson_get_uint(v);
    return yyjson_get_sint(v);
}

#define MAX_WARNINGS 24

struct report {
    const struct found *f;
    const char *source, *kind; /* "standard input", "stdin" */
    int is_sample;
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
    char *warnings[MAX_WARNINGS];
    int nwarnings;
    int64_t exp, iat;
    int expired, have_claims;
    int has_nbf;
    int64_t nbf;
    int status;
    char fingerprint[9];
};

static void warn(struct report *r, const char *fmt, ...) {
    if (r->nwarnings >= MAX_WARNINGS) return;
    struct buf b = {0};
    char tmp[600];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    esc_text(&b, tmp, strlen(tmp), 0);
    r->warnings[r->nwarnings++] = b.p;
}

/* Names, for a token the library refused as malformed, what is plain to see. */
static const char *shape_hint(struct report *r) {
    const char *t = r->f->token;
    if (r->segments == 5) return "5 segments: an encrypted token (JWE): its payload cannot be read without the key";
    if (r->segments != 3) {
        snprintf(r->hint_buf, sizeof r->hint_buf, "%d segment%s, a token has 3", r->segments, r->segments == 1 ? "" : "s");
        return r->hint_buf;
    }
    for (size_t i = 0; t[i]; i++) {
        unsigned char c = (unsigned char)t[i];
        if (!is_tok(c)) {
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

static const char *type_name(yyjson_val *v) {
    if (yyjson_is_str(v)) return "a string";
    if (yyjson_is_bool(v)) return "a boolean";
    if (yyjson_is_null(v)) return "null";
    if (yyjson_is_obj(v)) return "an object";
    if (yyjson_is_arr(v)) return "an array";
    return "a number";
}

/* A JSON value quoted for a warning, as the payload writes it (cut). */
static void quote_value(yyjson_val *v, char *out, size_t cap) {
    size_t len = 0;
    char *w = yyjson_val_write(v, 0, &len);
    snprintf(out, cap, "%.60s%s", w ? w : "?", w && len > 60 ? "..." : "");
    free(w);
}

/* Warnings from the decoded header and payload: what a server or a person
 * trips over. None of it changes the verdict. */
static void segment_warnings(struct report *r, const struct options *o) {
    char q[80], span[64];
    for (int s = 0; s < 2; s++) {
        yyjson_val *root = yyjson_doc_get_root(r->seg[s].doc);
        if (!yyjson_is_obj(root)) continue;
        /* duplicate members: the first one counts for the library */
        yyjson_val *k;
        yyjson_obj_iter it = yyjson_obj_iter_with(root);
        while ((k = yyjson_obj_iter_next(&it))) {
            yyjson_val *first = yyjson_obj_getn(root, yyjson_get_str(k), yyjson_get_len(k));
            if (first != yyjson_obj_iter_get_val(k)) {
                char fq[80];
                quote_value(first, fq, sizeof fq);
                quote_value(yyjson_obj_iter_get_val(k), q, sizeof q);
                warn(r, "the %s holds \"%.40s\" more than once: the library uses the first value, %s, not %s",
                     r->seg[s].name, yyjson_get_str(k), fq, q);
            }
        }
    }
    yyjson_val *h = yyjson_doc_get_root(r->seg[0].doc), *p = yyjson_doc_get_root(r->seg[1].doc);
    if (yyjson_is_obj(h)) {
        yyjson_val *alg = yyjson_obj_get(h, "alg"), *typ = yyjson_obj_get(h, "typ");
        if (!alg) {
            warn(r, "the header has no alg: a server refuses a token that does not name its algorithm");
        } else if (!yyjson_is_str(alg)) {
            quote_value(alg, q, sizeof q);
            warn(r, "the header's alg is %s (%s), not a string", type_name(alg), q);
        } else if (yyjson_get_len(alg) == 4 && starts_with_ci(yyjson_get_str(alg), "none")) {
            quote_value(alg, q, sizeof q);
            warn(r, "the header's alg is %s: the token says it is unsigned", q);
        }
        if (typ && !(yyjson_is_str(typ) && yyjson_get_len(typ) == 3 && starts_with_ci(yyjson_get_str(typ), "jwt"))) {
            quote_value(typ, q, sizeof q);
            warn(r, "the header's typ is %s, not \"JWT\"", q);
        }
    }
    if (!yyjson_is_obj(p)) return;
    const char *names[] = {"exp", "iat", "nbf"};
    for (int i = 0; i < 3; i++) {
        yyjson_val *v = yyjson_obj_get(p, names[i]);
        if (!v) continue;
        if (!yyjson_is_raw(v)) {
            quote_value(v, q, sizeof q);
            if (i == 0) warn(r, "exp is %s, not a number (%s): the app treats the token as never expiring", type_name(v), q);
            else warn(r, "%s is %s, not a number (%s): the app ignores it", names[i], type_name(v), q);
            continue;
        }
        double d = strtod(yyjson_get_raw(v), NULL);
        if (looks_like_ms(d))
            warn(r, "%s is %s: past the year 3000 as seconds, but a time between 2000 and 2100 as milliseconds",
                 names[i], yyjson_get_raw(v));
        if (i == 2) {
            if (d >= -9.2e18 && d <= 9.2e18) {
                r->has_nbf = 1;
                r->nbf = (int64_t)d;
                if (o->now > 0 && r->nbf > o->now) {
                    span_text(distance(r->nbf, o->now), span, sizeof span);
                    warn(r, "nbf lies in the future: the server will refuse this token for another %s", span);
                }
            }
        }
    }
    size_t n = r->f->len;
    if (n + 9 > COOKIE_LIMIT)
        warn(r, "the token is %zu bytes: as the cookie qd_token= it passes the %u bytes a browser keeps of one Set-Cookie",
             n, COOKIE_LIMIT);
    if (n + 22 > HEADER_LIMIT)
        warn(r, "the token is %zu bytes: in an Authorization or Cookie header it passes the common %u-byte header limit",
             n, HEADER_LIMIT);
}

/* Runs the library on the token and works out the verdict from its results. */
static void inspect(struct report *r, const struct options *o) {
    const char *tok = r->f ? r->f->token : NULL;
    r->selftest = kdauth_selftest();
    if (tok) {
        r->claims = kdauth_parse_jwt_claims_json(tok, o->now);
        if (!r->claims) r->claims_error = dup_s(kdauth_last_error());
        sha256_8(tok, r->f->len, r->fingerprint);
    }
    r->policy = kdauth_session_policy_json(tok, o->now, o->dist, o->hub);
    if (o->cookie && tok) {
        r->cookie = kdauth_build_cookie_value(tok);
        if (!r->cookie) r->cookie_error = dup_s(kdauth_last_error());
    }
    if (r->policy) r->policy_doc = yyjson_read(r->policy, strlen(r->policy), 0);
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
            if (r->sig_len == 0) warn(r, "the signature segment is empty: the token is unsigned");
            segment_warnings(r, o);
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
    r->status = EXIT_GUEST;
    if (!r->policy) {
        add_reason(r, "policy not written");
        snprintf(v, cap, "the library could not write the session policy (out of memory, or a --dist or --hub "
                         "that is not valid UTF-8)");
        r->status = EXIT_UNREADABLE;
    } else if (r->signed_in) {
        const char *uid = yyjson_get_str(yyjson_obj_get(proot, "userId"));
        const char *email = yyjson_get_str(yyjson_obj_get(proot, "email"));
        struct buf b = {0};
        buf_fmt(&b, "signed in as %s (", uid ? uid : "?");
        buf_str(&b, email && *email ? email : "no e-mail");
        buf_fmt(&b, "), %s", r->admin ? "administrator" : "not an administrator");
        snprintf(v, cap, "%s", b.p);
        free(b.p);
        r->status = EXIT_SIGNED_IN;
    } else if (!tok) {
        add_reason(r, "no token");
        snprintf(v, cap, "guest: no token");
        r->status = EXIT_NOT_TOKEN;
    } else if (!r->claims) {
        const char *e = r->claims_error;
        r->status = EXIT_NOT_TOKEN;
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
            r->status = EXIT_UNREADABLE;
        }
    } else {
        yyjson_val *root = yyjson_doc_get_root(r->claims_doc);
        int guid = yyjson_get_bool(yyjson_obj_get(root, "hasValidGuid"));
        char exp_part[128] = "";
        struct buf sub_part = {0};
        if (r->expired) {
            add_reason(r, "expired");
            exp_phrase(r->exp, o->now, 1, exp_part, sizeof exp_part);
            r->status = EXIT_EXPIRED;
        }
        if (!guid) {
            const char *sub = yyjson_get_str(yyjson_obj_get(root, "sub"));
            add_reason(r, "subject is not a GUID");
            if (sub && *sub) {
                buf_str(&sub_part, "subject is not a GUID (sub \"");
                size_t n = strlen(sub);
                buf_add(&sub_part, sub, n > 100 ? 100 : n);
                buf_str(&sub_part, n > 100 ? "...\")" : "\")");
            } else {
                buf_str(&sub_part, "subject is not a GUID (no sub)");
            }
        }
        if (r->nreasons == 0) {
            add_reason(r, "unexplained");
            snprintf(v, cap, "guest, although the claims show an unexpired GUID subject");
        } else {
            snprintf(v, cap, "guest: %s%s%s", exp_part, *exp_part && sub_part.p ? "; " : "", sub_part.p ? sub_part.p : "");
        }
        free(sub_part.p);
    }
    /* the verdict holds payload text: escaped once, for every output */
    struct buf b = {0};
    esc_text(&b, v, strlen(v), 0);
    snprintf(v, cap, "%s", b.p ? b.p : "");
    free(b.p);
    if (r->selftest && r->status < EXIT_GUEST) r->status = EXIT_GUEST;
}

static void free_report(struct report *r) {
    kdauth_free(r->claims);
    kdauth_free(r->policy);
    free(r->claims_error);
    kdauth_free(r->cookie);
    free(r->cookie_error);
    yyjson_doc_free(r->claims_doc);
    yyjson_doc_free(r->policy_doc);
    free_segment(&r->seg[0]);
    free_segment(&r->seg[1]);
    for (int i = 0; i < r->nwarnings; i++) free(r->warnings[i]);
}

/* Appends a line of the input escaped, with every token-like value in it
 * (a word of the token alphabet of 16 bytes or more with a dot that starts
 * with "eyJ" or follows a key=) redacted, the one reported and any other. */
static void add_redacted_line(struct buf *b, const char *l, size_t n) {
    size_t done = 0;
    for (size_t p = 0; p < n && !g_show_token;) {
        if (!is_tok((unsigned char)l[p])) {
            p++;
            continue;
        }
        size_t q = p;
        while (q < n && is_tok((unsigned char)l[q])) q++;
        size_t v = p;
        if (q - p > 1 && l[q - 1] == '.') q--; /* a full stop */
        for (size_t i = p; i < q && l[i] != '.'; i++)
            if (l[i] == '=' && i + 1 < q && l[i + 1] != '.' && l[i + 1] != '=') v = i + 1;
        if (q - v >= 16 && memchr(l + v, '.', q - v) && (v > p || !memcmp(l + v, "eyJ", 3))) {
            esc_text(b, l + done, v - done, 0);
            add_token_text(b, l + v, q - v);
            done = q;
        }
        p = q;
    }
    esc_text(b, l + done, n - done, 0);
}

/* The line the token was found on, tokens redacted. */
static char *line_as_shown(const struct found *f) {
    struct buf b = {0};
    const char *l = f->shown_line;
    size_t n = strlen(l);
    add_redacted_line(&b, l, f->line_at);
    add_token_text(&b, f->token, f->len);
    add_redacted_line(&b, l + f->line_end, n - f->line_end);
    return b.p ? b.p : dup_s("");
}

static void print_where(const struct report *r, size_t index, size_t count) {
    const struct found *f = r->f;
    label("input");
    if (r->is_sample) {
        printf("%sbuilt-in sample token%s (--sample)\n", YELLOW, PLAIN);
        return;
    }
    fputs(r->source, stdout);
    if (count > 1) printf(", token %zu of %zu", index + 1, count);
    if (f && f->lines > 1) printf(", line %zu of %zu", f->line, f->lines);
    if (f) printf(" (%s)", f->kind);
    if (f && f->joined_lines) printf("; joined %d lines", f->joined_lines + 1);
    if (f && f->joined_spaces) printf("; dropped white space inside the token");
    if (f && *f->stripped) printf("; stripped %s", f->stripped);
    if (f && *f->key) printf("; the value of %s=", f->key);
    if (f && *f->also) printf("; also on line %s", f->also);
    fputc('\n', stdout);
    if (f && (f->lines > 1 || *f->key || *f->stripped || f->joined_lines || strcmp(f->kind, "text"))) {
        char *shown = line_as_shown(f);
        label("as found");
        put_cut(stdout, shown, strlen(shown));
        fputc('\n', stdout);
        free(shown);
    }
    if (f && f->app_applies) {
        label("app");
        if (f->app_finds) printf("%sfinds it%s (kdauth_extract_token on this text gives this token)\n", GREEN, PLAIN);
        else printf("%sfound by the inspector, not by the app%s: %s\n", YELLOW, PLAIN, f->app_why);
    }
}

static void print_token_line(const struct report *r) {
    const struct found *f = r->f;
    label("token");
    if (!f) {
        fputs("(none)\n", stdout);
        return;
    }
    struct buf b = {0};
    add_token_text(&b, f->token, f->len);
    fputs(b.p, stdout);
    free(b.p);
    printf(" (%zu characters, SHA-256 %s...%s)", f->len, r->fingerprint, g_show_token ? "" : "; --show-token prints it");
    if (r->is_sample) printf(" %s(built-in sample)%s", YELLOW, PLAIN);
    fputc('\n', stdout);
}

static void print_time(const char *name, int64_t t, const char *phrase, const char *colour, yyjson_val *raw) {
    char t1[64];
    label(name);
    if (t == INT64_MIN && raw && yyjson_is_raw(raw)) {
        printf("out of range (");
        put_cut(stdout, yyjson_get_raw(raw), yyjson_get_len(raw));
        printf("): %s%s%s\n", colour, phrase, PLAIN);
        return;
    }
    utc_text(t, 0, t1, sizeof t1);
    printf("%s (%lld): %s%s%s\n", t1, (long long)t, colour, phrase, PLAIN);
}

static void print_report(const struct report *r, const struct options *o, size_t index, size_t count) {
    char t1[64], t2[128];
    if (index == 0) {
        label("library");
        printf("%s (ABI %d), %s", kdauth_version(), kdauth_abi_version(), r->selftest == 0 ? "self-test passed" : "");
        if (r->selftest) printf("%sSELF-TEST FAILED (%d): its verdicts cannot be trusted%s", RED, r->selftest, PLAIN);
        fputc('\n', stdout);
    } else {
        fputc('\n', stdout);
    }
    print_where(r, index, count);
    print_token_line(r);
    if (r->segments == 3) {
        print_segment(&r->seg[0]);
        print_segment(&r->seg[1]);
        label("signature");
        printf("%zu characters, not verified\n", r->sig_len);
    }
    label("claims");
    if (r->claims) print_lib_json(r->claims);
    else if (r->f) printf("(none: the library says \"%s\")\n", r->claims_error);
    else printf("(none: no token)\n");

    utc_text(o->now, 0, t1, sizeof t1);
    label("now");
    printf("%s (%lld%s)\n", t1, (long long)o->now, o->now_given ? ", from --now" : "");
    yyjson_val *p = yyjson_doc_get_root(r->seg[1].doc);
    if (r->have_claims) {
        if (r->exp == 0) {
            label("exp");
            printf("none (0 or missing): the token never expires\n");
        } else {
            exp_phrase(r->exp, o->now, r->expired, t2, sizeof t2);
            print_time("exp", r->exp, t2, r->expired ? RED : "", yyjson_obj_get(p, "exp"));
        }
        if (r->iat == 0) {
            label("iat");
            printf("none (0 or missing)\n");
        } else {
            iat_phrase(r->iat, o->now, t2, sizeof t2);
            print_time("iat", r->iat, t2, r->iat > o->now && o->now > 0 ? YELLOW : "", yyjson_obj_get(p, "iat"));
        }
    }
    if (r->has_nbf) {
        span_text(distance(r->nbf, o->now), t1, sizeof t1);
        if (r->nbf > o->now) snprintf(t2, sizeof t2, "valid in %s (the library does not read nbf)", t1);
        else snprintf(t2, sizeof t2, "valid since %s ago (the library does not read nbf)", t1);
        print_time("nbf", r->nbf, t2, r->nbf > o->now ? YELLOW : "", NULL);
    }
    label("policy");
    if (r->policy) print_lib_json(r->policy);
    else printf("(none)\n");
    if (o->cookie) {
        label("cookie");
        if (r->cookie) {
            struct buf b = {0};
            buf_str(&b, "qd_token=");
            add_token_text(&b, r->f->token, r->f->len);
            printf("%s\n", b.p);
            free(b.p);
        } else if (r->cookie_error) {
            printf("(none: the library says \"%s\")\n", r->cookie_error);
        } else {
            printf("(none: no token)\n");
        }
    }
    label("verdict");
    printf("%s%s", r->signed_in ? GREEN : YELLOW, r->verdict);
    if (r->is_sample) printf(" (built-in sample)");
    printf("%s\n", PLAIN);
    for (int i = 0; i < r->nwarnings; i++) {
        label("warning");
        printf("%s%s%s\n", RED, r->warnings[i], PLAIN);
    }
    label("note");
    printf("%s%s%s\n", YELLOW, not_verified, PLAIN);
}

/*==============================================================================
 * --json
 *============================================================================*/

/* yyjson string from untrusted bytes: invalid UTF-8 becomes U+FFFD. */
static yyjson_mut_val *mstr(yyjson_mut_doc *d, const char *s) {
    if (!s) return yyjson_mut_null(d);
    char *c = utf8_clean(s, strlen(s));
    yyjson_mut_val *v = yyjson_mut_strcpy(d, c);
    free(c);
    return v;
}

static yyjson_mut_val *time_obj(yyjson_mut_doc *d, int64_t t, const char *relative, yyjson_val *raw) {
    char iso[64];
    yyjson_mut_val *o = yyjson_mut_obj(d);
    utc_text(t, 1, iso, sizeof iso);
    if (t == INT64_MIN && raw && yyjson_is_raw(raw)) yyjson_mut_obj_add_val(d, o, "epoch", yyjson_val_mut_copy(d, raw));
    else yyjson_mut_obj_add_sint(d, o, "epoch", t);
    yyjson_mut_obj_add_strcpy(d, o, "utc", iso);
    if (relative) yyjson_mut_obj_add_strcpy(d, o, "relative", relative);
    return o;
}

/* A decoded segment for --json: each member once, with the library's (the
 * first) value; the others are named in the warnings. */
static yyjson_mut_val *segment_json(yyjson_mut_doc *d, const struct segment *sg) {
    yyjson_val *root = yyjson_doc_get_root(sg->doc);
    if (!root) return sg->bytes ? mstr(d, sg->bytes) : yyjson_mut_null(d);
    if (!yyjson_is_obj(root)) return yyjson_val_mut_copy(d, root);
    yyjson_mut_val *o = yyjson_mut_obj(d);
    yyjson_val *k;
    yyjson_obj_iter it = yyjson_obj_iter_with(root);
    while ((k = yyjson_obj_iter_next(&it))) {
        if (yyjson_obj_getn(root, yyjson_get_str(k), yyjson_get_len(k)) != yyjson_obj_iter_get_val(k)) continue;
        yyjson_mut_obj_add(o, yyjson_val_mut_copy(d, k), yyjson_val_mut_copy(d, yyjson_obj_iter_get_val(k)));
    }
    return o;
}

static yyjson_mut_val *report_json(yyjson_mut_doc *d, const struct report *r, const struct options *o) {
    yyjson_mut_val *root = yyjson_mut_obj(d);
    const struct found *f = r->f;

    yyjson_mut_val *iv = yyjson_mut_obj(d);
    yyjson_mut_obj_add_str(d, iv, "source", r->kind);
    if (f && !r->is_sample) {
        yyjson_mut_obj_add_uint(d, iv, "line", f->line);
        yyjson_mut_obj_add_uint(d, iv, "lines", f->lines);
        yyjson_mut_obj_add_str(d, iv, "kind", f->kind);
        yyjson_mut_obj_add_int(d, iv, "joinedLines", f->joined_lines ? f->joined_lines + 1 : 0);
        char *shown = line_as_shown(f);
        yyjson_mut_obj_add_val(d, iv, "text", mstr(d, shown));
        free(shown);
        yyjson_mut_obj_add_val(d, iv, "stripped", mstr(d, f->stripped));
        yyjson_mut_obj_add_val(d, iv, "key", *f->key ? mstr(d, f->key) : yyjson_mut_null(d));
    }
    yyjson_mut_obj_add_val(d, root, "input", iv);

    yyjson_mut_val *app = yyjson_mut_obj(d);
    yyjson_mut_obj_add_bool(d, app, "applies", f && f->app_applies);
    yyjson_mut_obj_add_bool(d, app, "finds", f && f->app_applies && f->app_finds);
    yyjson_mut_obj_add_val(d, app, "why", f && f->app_applies && !f->app_finds ? mstr(d, f->app_why) : yyjson_mut_null(d));
    yyjson_mut_obj_add_val(d, root, "app", app);

    if (f) {
        yyjson_mut_val *t = yyjson_mut_obj(d);
        char red[32];
        redacted(f->token, f->len, red, sizeof red);
        yyjson_mut_obj_add_strcpy(d, t, "redacted", red);
        yyjson_mut_obj_add_uint(d, t, "length", f->len);
        yyjson_mut_obj_add_strcpy(d, t, "sha256_8", r->fingerprint);
        if (g_show_token) yyjson_mut_obj_add_val(d, t, "text", mstr(d, f->token));
        yyjson_mut_obj_add_val(d, root, "token", t);
    } else {
        yyjson_mut_obj_add_null(d, root, "token");
    }

    yyjson_mut_val *lib = yyjson_mut_obj(d);
    yyjson_mut_obj_add_str(d, lib, "version", kdauth_version());
    yyjson_mut_obj_add_int(d, lib, "abi", kdauth_abi_version());
    yyjson_mut_obj_add_int(d, lib, "selftest", r->selftest);
    yyjson_mut_obj_add_val(d, root, "library", lib);

    for (int i = 0; i < 2; i++)
        yyjson_mut_obj_add_val(d, root, i ? "payload" : "header",
                               r->segments == 3 ? segment_json(d, &r->seg[i]) : yyjson_mut_null(d));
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
    yyjson_mut_obj_add_val(d, root, "policy",
                           r->policy_doc ? yyjson_val_mut_copy(d, yyjson_doc_get_root(r->policy_doc)) : yyjson_mut_null(d));
    if (o->cookie) {
        struct buf b = {0};
        if (r->cookie) buf_str(&b, "qd_token="), add_token_text(&b, f->token, f->len);
        yyjson_mut_obj_add_val(d, root, "cookie", mstr(d, b.p));
        yyjson_mut_obj_add_val(d, root, "cookieError", mstr(d, r->cookie_error));
        free(b.p);
    }

    yyjson_mut_val *vd = yyjson_mut_obj(d);
    yyjson_mut_obj_add_bool(d, vd, "signedIn", r->signed_in);
    yyjson_mut_obj_add_bool(d, vd, "admin", r->admin);
    yyjson_mut_val *rs = yyjson_mut_arr(d);
    for (int i = 0; i < r->nreasons; i++) yyjson_mut_arr_add_str(d, rs, r->reasons[i]);
    yyjson_mut_obj_add_val(d, vd, "reasons", rs);
    yyjson_mut_obj_add_val(d, vd, "text", mstr(d, r->verdict));
    yyjson_mut_obj_add_bool(d, vd, "builtInSample", r->is_sample);
    yyjson_mut_obj_add_int(d, vd, "exitStatus", r->status);
    yyjson_mut_obj_add_val(d, root, "verdict", vd);

    char phrase[128];
    yyjson_val *p = yyjson_doc_get_root(r->seg[1].doc);
    yyjson_mut_val *tm = yyjson_mut_obj(d);
    yyjson_mut_obj_add_val(d, tm, "now", time_obj(d, o->now, NULL, NULL));
    if (r->have_claims && r->exp != 0) {
        exp_phrase(r->exp, o->now, r->expired, phrase, sizeof phrase);
        yyjson_mut_obj_add_val(d, tm, "exp", time_obj(d, r->exp, phrase, yyjson_obj_get(p, "exp")));
    } else {
        yyjson_mut_obj_add_null(d, tm, "exp");
    }
    if (r->have_claims && r->iat != 0) {
        iat_phrase(r->iat, o->now, phrase, sizeof phrase);
        yyjson_mut_obj_add_val(d, tm, "iat", time_obj(d, r->iat, phrase, yyjson_obj_get(p, "iat")));
    } else {
        yyjson_mut_obj_add_null(d, tm, "iat");
    }
    yyjson_mut_obj_add_val(d, tm, "nbf", r->has_nbf ? time_obj(d, r->nbf, NULL, NULL) : yyjson_mut_null(d));
    yyjson_mut_obj_add_val(d, root, "times", tm);

    yyjson_mut_val *w = yyjson_mut_arr(d);
    for (int i = 0; i < r->nwarnings; i++) yyjson_mut_arr_add_val(w, mstr(d, r->warnings[i]));
    yyjson_mut_obj_add_val(d, root, "warnings", w);
    yyjson_mut_obj_add_bool(d, root, "verified", 0);
    yyjson_mut_obj_add_str(d, root, "note", not_verified);
    return root;
}

/* One object, or an array of them for several tokens; minified when a
 * segment nests so deep that indenting it would not stay linear. */
static int print_json(struct report *rs, size_t n, const struct options *o) {
    yyjson_mut_doc *d = yyjson_mut_doc_new(NULL);
    yyjson_mut_val *top = n == 1 ? NULL : yyjson_mut_arr(d);
    int deep = 0;
    for (size_t i = 0; i < n; i++) {
        yyjson_mut_val *v = report_json(d, &rs[i], o);
        deep |= rs[i].seg[0].depth > MAX_PRETTY_DEPTH || rs[i].seg[1].depth > MAX_PRETTY_DEPTH;
        if (top) yyjson_mut_arr_append(top, v);
        else top = v;
    }
    yyjson_mut_doc_set_root(d, top);
    char *text = yyjson_mut_write(d, (deep ? 0 : YYJSON_WRITE_PRETTY_TWO_SPACES) | YYJSON_WRITE_NEWLINE_AT_END, NULL);
    yyjson_mut_doc_free(d);
    if (!text) return fail(EXIT_UNREADABLE, "the JSON report could not be written (out of memory)");
    put_json_text(stdout, text);
    free(text);
    return 0;
}

/*==============================================================================
 * Login texts, and the password prompt
 *============================================================================*/

/* The password never passes through stdio: read(2) into this buffer, the
 * document through a stdout buffer of our own; both are wiped. */
static char g_password[4096];
static char g_stdout_buf[8192];

/* Reads one line of standard input into g_password, without echo at a terminal. */
static size_t read_password(void) {
    int tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_tty) == 0;
    if (tty) {
        struct termios quiet = g_saved_tty;
        quiet.c_lflag &= (tcflag_t)~(ECHO | ECHONL);
        terminal_set(&quiet, "password: ");
    }
    size_t n = 0;
    for (;;) {
        char c;
        ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') break;
        if (n + 1 < sizeof g_password) g_password[n++] = c;
    }
    while (n > 0 && g_password[n - 1] == '\r') n--;
    g_password[n] = '\0';
    if (tty) {
        terminal_back();
        fputc('\n', stderr);
    }
    return n;
}

static int login_url(const char *base, const char *redirect) {
    char *url = kdauth_build_web_login_url(base, redirect);
    if (!url) return fail(EXIT_USAGE, "the library refused the login URL: %s", kdauth_last_error());
    if (g_json) {
        /* {"url":"..."}: the URL is ASCII and the library's, so only '"' and '\\' need escaping */
        fputs("{\"url\":\"", stdout);
        for (const char *c = url; *c; c++) {
            if (*c == '"' || *c == '\\') fputc('\\', stdout);
            fputc(*c, stdout);
        }
        fputs("\"}\n", stdout);
    } else {
        printf(LABEL, "login url");
        put_safe(stdout, url);
        fputc('\n', stdout);
    }
    kdauth_free(url);
    return 0;
}

static int login_request(const char *base, const char *email, int show_password) {
    if (isatty(STDOUT_FILENO) && !show_password)
        return usage_error("--login-request prints the password: send its output to a pipe or a file, "
                           "or add --show-password to print it on the terminal");
    setvbuf(stdout, g_stdout_buf, _IOFBF, sizeof g_stdout_buf);
    read_password();
    char *doc = kdauth_build_login_request_json(base, email, g_password);
    wipe(g_password, sizeof g_password);
    int rc = 0;
    if (!doc) {
        const char *e = kdauth_last_error();
        rc = fail(EXIT_USAGE, "the library refused the login request: %s", *e ? e : "out of memory or text that is not UTF-8");
    } else if (g_json) {
        /* the library's document as it is: one line of JSON */
        put_json_text(stdout, doc);
        fputc('\n', stdout);
        kdauth_free(doc);
    } else {
        printf(LABEL, "request");
        put_safe(stdout, doc);
        fputc('\n', stdout);
        kdauth_free(doc);
    }
    fflush(stdout);
    wipe(g_stdout_buf, sizeof g_stdout_buf);
    return rc;
}

static int version(void) {
    int st = kdauth_selftest();
    printf("kdauth-inspect %s\nlibrary %s (ABI %d), %s (%d)\n", KDAUTH_VERSION_STRING, kdauth_version(),
           kdauth_abi_version(), st == 0 ? "self-test passed" : "SELF-TEST FAILED", st);
    return st == 0 ? EXIT_SIGNED_IN : EXIT_GUEST;
}

/*==============================================================================
 * Arguments
 *============================================================================*/

struct source {
    const char *label, *kind;
    char *text;
    size_t len;
    int is_sample;
};

/* Finds the tokens of every source, inspects each and prints the reports.
 * Returns the highest exit status. */
static int inspect_sources(const struct source *src, size_t nsources, const struct options *o) {
    /* nothing but white space is no input */
    for (size_t i = 0; i < nsources; i++) {
        size_t k = 0;
        while (k < src[i].len && is_space((unsigned char)src[i].text[k])) k++;
        if (k == src[i].len)
            return usage_error("%s is %s: give a TOKEN, pipe a paste in, or use --sample for the built-in sample",
                               src[i].label, src[i].len ? "blank (white space only)" : "empty");
    }

    /* every token of every source */
    struct finds *fs = calloc(nsources, sizeof *fs);
    size_t total = 0;
    if (!fs) return fail(EXIT_UNREADABLE, "out of memory");
    for (size_t i = 0; i < nsources; i++) {
        find_tokens(src[i].text, src[i].len, &fs[i]);
        if (fs[i].n == 0) {
            /* no token-shaped word: one word (also after Bearer or an
             * Authorization header name) is taken whole, to say what is wrong with it */
            const char *s = src[i].text, *e = s + src[i].len;
            const char *kind = "text";
            if (src[i].len >= 3 && !memcmp(s, "\xEF\xBB\xBF", 3)) s += 3;
            while (s < e && is_space((unsigned char)*s)) s++;
            while (e > s && is_space((unsigned char)e[-1])) e--;
            if ((size_t)(e - s) > 14 && starts_with_ci(s, "authorization:")) {
                kind = "Authorization header";
                for (s += 14; s < e && is_space((unsigned char)*s); s++) {}
            }
            if ((size_t)(e - s) > 7 && starts_with_ci(s, "bearer") && is_space((unsigned char)s[6])) {
                if (!strcmp(kind, "text")) kind = "Bearer token";
                for (s += 7; s < e && is_space((unsigned char)*s); s++) {}
            }
            const char *c = s;
            while (c < e && !is_space((unsigned char)*c)) c++;
            if (c == e) {
                struct found f;
                memset(&f, 0, sizeof f);
                f.token = dup_n(s, (size_t)(e - s));
                f.len = (size_t)(e - s);
                f.line = 1;
                f.lines = fs[i].lines;
                f.kind = kind;
                f.context = dup_s(f.token);
                f.shown_line = dup_s(f.token);
                f.line_end = f.len;
                add_found(&fs[i], &f);
            }
        }
        for (size_t k = 0; k < fs[i].n; k++)
            if (fs[i].bom && fs[i].v[k].line == 1) note_strip(&fs[i].v[k], "a UTF-8 BOM");
        if (fs[i].skipped)
            fprintf(stderr, "kdauth-inspect: %s holds %zu more tokens; only the first %d are reported\n", src[i].label,
                    fs[i].skipped, MAX_TOKENS);
        total += fs[i].n;
    }

    struct report *rs = calloc(total ? total : 1, sizeof *rs);
    if (!rs) {
        free(fs);
        return fail(EXIT_UNREADABLE, "out of memory");
    }
    size_t n = 0;
    int rc = 0;
    for (size_t i = 0; i < nsources; i++) {
        if (fs[i].n == 0) {
            /* no token: the library's guest verdict, and status 4 */
            rs[n].source = src[i].label, rs[n].kind = src[i].kind;
            inspect(&rs[n], o);
            snprintf(rs[n].verdict, sizeof rs[n].verdict, "guest: no token found in %zu line%s", fs[i].lines,
                     fs[i].lines == 1 ? "" : "s");
            n++;
            continue;
        }
        for (size_t k = 0; k < fs[i].n; k++) {
            rs[n].f = &fs[i].v[k];
            rs[n].source = src[i].label, rs[n].kind = src[i].kind, rs[n].is_sample = src[i].is_sample;
            inspect(&rs[n], o);
            n++;
        }
    }
    if (g_json) {
        rc = print_json(rs, n, o);
    } else {
        for (size_t i = 0; i < n; i++) print_report(&rs[i], o, i, n);
    }
    for (size_t i = 0; i < n; i++) {
        if (rs[i].status > rc) rc = rs[i].status;
        free_report(&rs[i]);
    }
    for (size_t i = 0; i < nsources; i++) {
        for (size_t k = 0; k < fs[i].n; k++) {
            free(fs[i].v[k].token);
            free(fs[i].v[k].context);
            free(fs[i].v[k].shown_line);
        }
        free(fs[i].v);
    }
    free(fs);
    free(rs);
    return rc;
}

int main(int argc, char **argv) {
    struct options o;
    memset(&o, 0, sizeof o);
    const char *login_base = NULL, *redirect = NULL, *email = NULL, *from = NULL;
    const char *mode = NULL;        /* "--login-url", "--login-request", "--version" */
    const char *inspect_opt = NULL; /* the first option that belongs to an inspection */
    int options_done = 0, colour_mode = 0, show_password = 0, dash = 0;
    const char *tokens[argc + 1];
    size_t ntokens = 0;
    char q[64];

    /* --json answers even a usage error in JSON */
    for (int i = 1; i < argc && strcmp(argv[i], "--"); i++)
        if (!strcmp(argv[i], "--json")) g_json = 1;

    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (options_done || a[0] != '-' || !strcmp(a, "-")) {
            if (!strcmp(a, "-") && !options_done) dash = 1;
            else tokens[ntokens++] = a;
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
#define FLAG(var)                                                                       \
    do {                                                                                \
        if (val) return usage_error("%s takes no value", name);                         \
        var = 1;                                                                        \
    } while (0)
#define INSPECTING() if (!inspect_opt) inspect_opt = a
        /* the inspection's switches */
        struct {
            const char *name;
            int *var;
        } const flags[] = {{"--cookie", &o.cookie}, {"--json", &g_json}, {"--sample", &o.sample},
                           {"--show-token", &g_show_token}, {"--full", &g_full}};
        int *flag = NULL;
        for (size_t f = 0; f < sizeof flags / sizeof flags[0]; f++)
            if (!strcmp(name, flags[f].name)) flag = flags[f].var;
        if (!strcmp(a, "--")) {
            options_done = 1;
        } else if (!strcmp(name, "-h") || !strcmp(name, "--help")) {
            fputs(usage_text, stdout);
            return EXIT_SIGNED_IN;
        } else if (!strcmp(name, "--version")) {
            ONCE(mode);
            mode = "--version";
        } else if (!strcmp(name, "--now")) {
            const char *why;
            ONCE(o.now_given);
            TAKE_VALUE("a TIME");
            if (!parse_now(val, &o.now, &why)) return usage_error("--now wants %s, not '%s'", why, arg_text(val, q, sizeof q));
            o.now_given = 1;
            INSPECTING();
        } else if (!strcmp(name, "--dist")) {
            ONCE(o.dist);
            TAKE_VALUE("a URL");
            o.dist = val;
            INSPECTING();
        } else if (!strcmp(name, "--hub")) {
            ONCE(o.hub);
            TAKE_VALUE("a URL");
            o.hub = val;
            INSPECTING();
        } else if (!strcmp(name, "--from")) {
            ONCE(from);
            TAKE_VALUE("TEXT");
            from = val;
            INSPECTING();
        } else if (flag) {
            FLAG(*flag);
            if (flag != &g_json) INSPECTING(); /* --json also shapes the login texts */
        } else if (!strcmp(name, "--no-color") || !strcmp(name, "--no-colour")) {
            if (val) return usage_error("%s takes no value", name);
            colour_mode = 2;
        } else if (!strcmp(name, "--color") || !strcmp(name, "--colour")) {
            if (!val) return usage_error("%s wants =auto, =always or =never", name);
            if (!strcmp(val, "auto")) colour_mode = 0;
            else if (!strcmp(val, "always")) colour_mode = 1;
            else if (!strcmp(val, "never")) colour_mode = 2;
            else return usage_error("%s wants auto, always or never, not '%s'", name, arg_text(val, q, sizeof q));
        } else if (!strcmp(name, "--show-password")) {
            FLAG(show_password);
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
            return usage_error("unknown option '%s'", arg_text(a, q, sizeof q));
        }
#undef TAKE_VALUE
#undef ONCE
#undef FLAG
#undef INSPECTING
    }

    if (mode) {
        if (ntokens || dash) return usage_error("%s takes no TOKEN", mode);
        if (inspect_opt) return usage_error("%s cannot be combined with %s", mode, inspect_opt);
        if (show_password && strcmp(mode, "--login-request")) return usage_error("--show-password goes with --login-request");
        if (!strcmp(mode, "--version")) return version();
        if (!strcmp(mode, "--login-url")) return login_url(login_base, redirect);
        return login_request(login_base, email, show_password);
    }
    if (show_password) return usage_error("--show-password goes with --login-request");
    int given = (ntokens > 0) + (from != NULL) + o.sample + dash;
    if (given > 1)
        return usage_error("give one input: TOKEN arguments, -, --from TEXT or --sample (%s)",
                           o.sample ? "--sample inspects only the built-in sample" : "they cannot be combined");
    g_colour = !g_json && want_colour(colour_mode);
    if (!o.now_given) o.now = (int64_t)time(NULL);

    /* where the tokens come from */
    size_t nsources = ntokens ? ntokens : 1;
    struct source *src = calloc(nsources, sizeof *src);
    if (!src) return fail(EXIT_UNREADABLE, "out of memory");
    if (o.sample) {
        src[0] = (struct source){"the built-in sample", "sample", dup_s(sample_token), strlen(sample_token), 1};
    } else if (from) {
        src[0] = (struct source){"the --from text", "from", dup_s(from), strlen(from), 0};
    } else if (ntokens) {
        for (size_t i = 0; i < ntokens; i++)
            src[i] = (struct source){ntokens > 1 ? "a TOKEN argument" : "the TOKEN argument", "argument",
                                     dup_s(tokens[i]), strlen(tokens[i]), 0};
    } else {
        const char *why = NULL;
        size_t len = 0;
        char *text = read_all(&len, &why);
        int rc = !text ? fail(EXIT_UNREADABLE, "standard input %s", why)
                 : memchr(text, '\0', len) ? fail(EXIT_UNREADABLE, "standard input holds a NUL byte (at byte %zu): not text", strlen(text))
                 : 0;
        if (rc) {
            free(text);
            free(src);
            return rc;
        }
        src[0] = (struct source){"standard input", "stdin", text, len, 0};
    }

    int rc = inspect_sources(src, nsources, &o);
    for (size_t i = 0; i < nsources; i++) free(src[i].text);
    free(src);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "kdauth-inspect: standard output: %s\n", strerror(errno));
        return EXIT_UNREADABLE;
    }
    return rc;
}
