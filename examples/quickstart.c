/*
 * quickstart: the session policy and the claims of a token, what the last
 * error says when the library refuses a token, and kdauth_free for every
 * string the library returns.
 *
 *   kdauth-quickstart [TOKEN]
 */
#include <stdio.h>
#include <time.h>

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

int main(int argc, char **argv) {
    const char *jwt = argc > 1 ? argv[1] : sample_token;
    int64_t now = (int64_t)time(NULL);

    /* The policy never fails for a bad token: it falls back to the guest
     * policy. NULL means only that memory ran out. */
    char *policy = kdauth_session_policy_json(jwt, now, NULL, NULL);
    if (!policy) {
        fputs("out of memory\n", stderr);
        return 1;
    }
    printf("policy: %s\n", policy);
    kdauth_free(policy);

    /* The claims document: NULL for a refused token, with the reason in
     * this thread's last error. The signature is NOT verified. */
    char *claims = kdauth_parse_jwt_claims_json(jwt, now);
    if (claims)
        printf("claims: %s\n", claims);
    else
        printf("claims: refused: %s\n", kdauth_last_error());
    kdauth_free(claims);

    char *none = kdauth_parse_jwt_claims_json("not.a-token", now);
    printf("not.a-token: %s (last error \"%s\")\n", none ? none : "NULL", kdauth_last_error());
    kdauth_free(none);
    return 0;
}
