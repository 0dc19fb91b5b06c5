/* libjwt: jwt_decode with a NULL key (no signature check), then the claims.
 * A translation unit of its own: libjwt's `struct jwt` and cpp-jwt's
 * `namespace jwt` cannot meet in one. */
#include <jwt.h>
#include <stdlib.h>
#include <string.h>

#include "bench_peers.h"

bool peer_libjwt(const char *token, peer_claims *out) {
    jwt_t *jwt = nullptr;
    if (jwt_decode(&jwt, token, nullptr, 0) != 0) return false;
    peer_claims c{};
    const char *s;
    if ((s = jwt_get_grant(jwt, "sub"))) c.sub_len = strlen(s);
    if ((s = jwt_get_grant(jwt, "email"))) c.email_len = strlen(s);
    if ((s = jwt_get_grant(jwt, "iss"))) c.iss_len = strlen(s);
    c.exp = jwt_get_grant_int(jwt, "exp");
    c.iat = jwt_get_grant_int(jwt, "iat");
    char *perms = jwt_get_grants_json(jwt, "permissions");
    if (perms) {
        c.perms = strlen(perms);
        c.admin = strstr(perms, "\"admin\"") != nullptr;
        free(perms);
    }
    jwt_free(jwt);
    if (out) *out = c;
    return true;
}
