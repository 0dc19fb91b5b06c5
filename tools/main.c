/* kdauth-inspect: shows what the session token library makes of a token.
 *
 * Every verdict comes from the library's exports: the claims document, the
 * session policy, the token search of kdauth_extract_token and the error
 * texts. The inspector finds tokens in what people paste (header lines, cURL
 * commands, HTTP dumps, HAR files, logs, e-mails, wrapped lines) and decodes
 * the header and payload segments itself, but only to show them and to warn
 * about what a server would refuse. It only prints: nothing is ever sent
 * anywhere. Safe to paste into a ticket: see redact.c and text.c.
 */
#include "inspect.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define LABEL "%-10s"

/* payload: {"sub":"3f2b8c1e-6a4d-4e2f-9b7a-0c5d8e1f2a3b","email":"ada@example.com",
 * "iss":"https://auth.tarnwave.example","iat":1766361600,"exp":4102444800,
 * "permissions":["library","wishlist"]} */
static const char sample_token[] =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJzdWIiOiIzZjJiOGMxZS02YTRkLTRlMmYtOWI3YS0wYzVkOGUxZjJhM2IiLCJlbWFpbCI6ImFkYUBleGFtcGxl"
    "LmNvbSIsImlzcyI6Imh0dHBzOi8vYXV0aC50YXJud2F2ZS5leGFtcGxlIiwiaWF0IjoxNzY2MzYxNjAwLCJleHAi"
    "OjQxMDI0NDQ4MDAsInBlcm1pc3Npb25zIjpbImxpYnJhcnkiLCJ3aXNobGlzdCJdfQ."
    "c2FtcGxlLXNpZ25hdHVyZQ";

static const char usage_text[] =
    "Usage: kdauth-inspect [OPTION...] [TOKEN...|-]\n"
    "       kdauth-inspect --sample [OPTION...]\n"
    "       kdauth-inspect --login-url BASE [REDIRECT]\n"
    "       kdauth-inspect --login-request BASE EMAIL [--show-password]\n"
    "Shows what the session token library makes of a token: claims, session policy,\n"
    "verdict and warnings. Nothing is verified and nothing is sent anywhere.\n"
    "\n"
    "Input: TOKEN arguments, or standard input (-, or a pipe): a token, a header\n"
    "line, a URL, a cURL command, an HTTP dump, a HAR file, a log or an e-mail;\n"
    "every line is searched, wrapped lines are joined and encodings undone. At a\n"
    "terminal it asks for a paste (end it with Ctrl-D). The input is shown redacted.\n"
    "\n"
    "  --sample            inspect the built-in sample token\n"
    "  --from TEXT         search TEXT (a Cookie header value, a URL...) for tokens\n"
    "  --now TIME          judge at TIME: Unix seconds or 2026-12-22T10:00:00Z\n"
    "  --dist URL          dist base URL for the policy\n"
    "  --hub URL           hub base URL for the policy\n"
    "  --cookie            also show the session cookie value\n"
    "  --json              one JSON object: input, tokens (the app's first), verdict,\n"
    "                      exitStatus; with --login-url or --login-request, the text\n"
    "                      as JSON alone\n"
    "  --show-token        print the token examined whole (default: its ends and a\n"
    "                      fingerprint)\n"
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
    "4 not a token or no token found, 5 input could not be read: that of the app's\n"
    "token (several TOKEN arguments: the highest).\n";

/** --color=auto: only on a terminal, not for TERM=dumb, not with NO_COLOR set and non-empty. */
static int want_colour(int mode) {
    const char *no = getenv("NO_COLOR"), *term = getenv("TERM");
    if (mode != 0) return mode == 1;
    if (no && *no) return 0;
    if (term && !strcmp(term, "dumb")) return 0;
    return isatty(STDOUT_FILENO);
}

/* An argument as an error message may quote it: its start only, so that an
 * error never repeats a token. */
static const char *arg_text(const char *a, char *out, size_t cap) {
    size_t n = strlen(a);
    if (n <= 16) snprintf(out, cap, "%s", a);
    else snprintf(out, cap, "%.12s... (%zu bytes)", a, n);
    return out;
}

/* The password never passes through stdio: read(2) into this buffer, the
 * document through a stdout buffer of our own; both are wiped. */
static char g_password[4096];
static char g_stdout_buf[8192];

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
    long got = read_password(g_password, sizeof g_password);
    if (got < 0) {
        wipe(g_password, sizeof g_password);
        return usage_error("the password is longer than %zu bytes: it was not used", sizeof g_password - 1);
    }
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

#ifdef KDAUTH_INSPECT_WORK
/* The test build says how much scanning and checking a run took. */
static void say_work(void) { fprintf(stderr, "kdauth-inspect: work %llu\n", g_work); }
#endif

int main(int argc, char **argv) {
    g_out = stdout;
#ifdef KDAUTH_INSPECT_WORK
    atexit(say_work);
#endif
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
        src[0] = (struct source){.label = "the built-in sample", .kind = "sample", .text = dup_s(sample_token), .len = strlen(sample_token), .is_sample = 1};
    } else if (from) {
        src[0] = (struct source){.label = "the --from text", .kind = "from", .text = dup_s(from), .len = strlen(from)};
    } else if (ntokens) {
        for (size_t i = 0; i < ntokens; i++)
            src[i] = (struct source){.label = ntokens > 1 ? "a TOKEN argument" : "the TOKEN argument",
                                     .kind = "argument", .text = dup_s(tokens[i]), .len = strlen(tokens[i])};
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
        src[0] = (struct source){.label = "standard input", .kind = "stdin", .text = text, .len = len};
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
