/*
 * kdauth-inspect: prints what the session token library makes of a token.
 *
 * With no token it inspects a built-in sample token. It prints the self-test
 * result, the claims document and the session policy; it can also find the
 * token in a Cookie header or URL first, and print the web login URL or the
 * login request document. It only prints: nothing is ever sent anywhere.
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "kdauth.h"

/* payload: {"sub":"3f2b8c1e-6a4d-4e2f-9b7a-0c5d8e1f2a3b","email":"ada@example.com",
 * "iss":"https://auth.tarnwave.example","iat":1766361600,"exp":4102444800,
 * "permissions":["library","wishlist"]} */
static const char sample_token[] =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJzdWIiOiIzZjJiOGMxZS02YTRkLTRlMmYtOWI3YS0wYzVkOGUxZjJhM2IiLCJlbWFpbCI6ImFkYUBleGFtcGxl"
    "LmNvbSIsImlzcyI6Imh0dHBzOi8vYXV0aC50YXJud2F2ZS5leGFtcGxlIiwiaWF0IjoxNzY2MzYxNjAwLCJleHAi"
    "OjQxMDI0NDQ4MDAsInBlcm1pc3Npb25zIjpbImxpYnJhcnkiLCJ3aXNobGlzdCJdfQ."
    "c2FtcGxlLXNpZ25hdHVyZQ";

static void usage(FILE *to) {
    fputs(
        "usage: kdauth-inspect [options] [TOKEN | -]\n"
        "\n"
        "Prints the self-test result, the claims document and the session policy of\n"
        "TOKEN ('-' or piped input: read from stdin; none: a built-in sample token).\n"
        "The signature is never verified. Nothing is sent anywhere.\n"
        "\n"
        "  --now SECONDS        the time to judge expiry by (default: now)\n"
        "  --dist URL           dist base URL of the policy (default: built in)\n"
        "  --hub URL            hub base URL of the policy (default: built in)\n"
        "  --from TEXT          find the token in a Cookie header or URL first\n"
        "  --cookie             also print the session cookie value of the token\n"
        "  --login-url BASE [REDIRECT]\n"
        "                       print the web login URL instead\n"
        "  --login-request BASE EMAIL\n"
        "                       print the login request document instead; the\n"
        "                       password is read from stdin (not echoed)\n"
        "  -h, --help           this text\n",
        to);
}

/* Prints a labelled library result, or the last error when it is NULL. */
static void print_result(const char *label, char *text) {
    if (text) {
        printf("%-9s %s\n", label, text);
    } else {
        const char *err = kdauth_last_error();
        printf("%-9s (none: %s)\n", label, *err ? err : "out of memory or invalid UTF-8");
    }
    kdauth_free(text);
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

/* Reads the password with terminal echo switched off when stdin is a terminal. */
static char *read_password(void) {
    struct termios saved, quiet;
    int tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        fputs("password: ", stderr);
        quiet = saved;
        quiet.c_lflag &= (tcflag_t)~ECHO;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    char *pw = read_line();
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        fputc('\n', stderr);
    }
    return pw;
}

static int parse_seconds(const char *s, int64_t *out) {
    char *end;
    errno = 0;
    long long v = strtoll(s, &end, 10);
    if (errno || end == s || *end) return 0;
    *out = (int64_t)v;
    return 1;
}

int main(int argc, char **argv) {
    const char *token = NULL, *from = NULL, *dist = NULL, *hub = NULL;
    const char *login_base = NULL, *redirect = NULL, *email = NULL;
    int want_cookie = 0, want_login_url = 0, want_login_request = 0;
    int64_t now = (int64_t)time(NULL);

    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        int more = i + 1 < argc;
        if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
            usage(stdout);
            return 0;
        } else if (!strcmp(a, "--now") && more) {
            if (!parse_seconds(argv[++i], &now)) {
                fprintf(stderr, "kdauth-inspect: --now wants whole seconds\n");
                return 2;
            }
        } else if (!strcmp(a, "--dist") && more) {
            dist = argv[++i];
        } else if (!strcmp(a, "--hub") && more) {
            hub = argv[++i];
        } else if (!strcmp(a, "--from") && more) {
            from = argv[++i];
        } else if (!strcmp(a, "--cookie")) {
            want_cookie = 1;
        } else if (!strcmp(a, "--login-url") && more) {
            want_login_url = 1;
            login_base = argv[++i];
            if (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) redirect = argv[++i];
        } else if (!strcmp(a, "--login-request") && i + 2 < argc) {
            want_login_request = 1;
            login_base = argv[++i];
            email = argv[++i];
        } else if ((a[0] != '-' || !strcmp(a, "-")) && !token) {
            token = a;
        } else {
            usage(stderr);
            return 2;
        }
    }

    if (want_login_url) {
        print_result("login url", kdauth_build_web_login_url(login_base, redirect));
        return 0;
    }
    if (want_login_request) {
        char *password = read_password();
        print_result("request", kdauth_build_login_request_json(login_base, email, password));
        free(password);
        return 0;
    }

    char *owned = NULL;
    if (from) {
        owned = kdauth_extract_token(from);
        if (!owned) {
            printf("%-9s (no token in the given text)\n", "token");
            return 1;
        }
        token = owned;
    } else if (token && !strcmp(token, "-")) {
        token = owned = read_line();
    } else if (!token && !isatty(STDIN_FILENO)) {
        owned = read_line();
        token = owned && *owned ? owned : NULL;
    }
    if (!token) token = sample_token;

    int st = kdauth_selftest();
    printf("%-9s %s %s (%d)\n", "library", kdauth_version(), st == 0 ? "self-test passed" : "SELF-TEST FAILED", st);
    printf("%-9s %s\n", "token", token);
    printf("%-9s %lld\n", "now", (long long)now);
    print_result("claims", kdauth_parse_jwt_claims_json(token, now));
    print_result("policy", kdauth_session_policy_json(token, now, dist, hub));
    if (want_cookie) print_result("cookie", kdauth_build_cookie_value(token));
    free(owned);
    return st == 0 ? 0 : 1;
}
