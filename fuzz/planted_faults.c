/* Preloaded into a fuzz target's corpus replay by the tests fuzz.planted.*:
 * KDAUTH_FUZZ_PLANT names one fault, and the export it belongs to commits it
 * on every call (the library's own answer, altered); every other export stays
 * the library's. Each fault is one the target's oracle exists to catch, so the
 * replay must end with the oracle reporting it: an oracle that lets it through
 * does not check what it claims to on its corpus. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int planted(const char *fault) {
    const char *p = getenv("KDAUTH_FUZZ_PLANT");
    return p != NULL && strcmp(p, fault) == 0;
}

static void *real(const char *name) {
    void *f = dlsym(RTLD_NEXT, name);
    if (f == NULL) {
        fprintf(stderr, "planted_faults: %s not found after the preload\n", name);
        abort();
    }
    return f;
}

typedef char *claims_fn(const char *, int64_t);
typedef char *policy_fn(const char *, int64_t, const char *, const char *);
typedef char *login_fn(const char *, const char *, const char *);
typedef char *text_fn(const char *);

/* claims.expiry: the clock ignored, so no token is ever expired. */
char *kdauth_parse_jwt_claims_json(const char *jwt, int64_t now_epoch) {
    claims_fn *f = (claims_fn *)real("kdauth_parse_jwt_claims_json");
    return f(jwt, planted("claims.expiry") ? 0 : now_epoch);
}

/* policy.bases: the dist and hub bases taken in the wrong order. */
char *kdauth_session_policy_json(const char *jwt, int64_t now_epoch, const char *dist_base_url,
                                 const char *hub_base_url) {
    policy_fn *f = (policy_fn *)real("kdauth_session_policy_json");
    if (planted("policy.bases")) return f(jwt, now_epoch, hub_base_url, dist_base_url);
    return f(jwt, now_epoch, dist_base_url, hub_base_url);
}

/* login.password: an empty password let through. */
char *kdauth_build_login_request_json(const char *auth_base_url, const char *email,
                                      const char *password) {
    login_fn *f = (login_fn *)real("kdauth_build_login_request_json");
    if (planted("login.password") && (password == NULL || *password == '\0')) password = "x";
    return f(auth_base_url, email, password);
}

/* cookie.name: the cookie's name with a capital letter. */
char *kdauth_build_cookie_value(const char *jwt) {
    text_fn *f = (text_fn *)real("kdauth_build_cookie_value");
    char *v = f(jwt);
    if (planted("cookie.name") && v != NULL) v[0] = 'Q';
    return v;
}

/* extract.short: the token found one byte short. */
char *kdauth_extract_token(const char *text) {
    text_fn *f = (text_fn *)real("kdauth_extract_token");
    char *t = f(text);
    if (planted("extract.short") && t != NULL && *t != '\0') t[strlen(t) - 1] = '\0';
    return t;
}
