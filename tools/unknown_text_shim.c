/* Preloaded into kdauth-inspect by kdauth.inspect.unknown_text: the claims
 * export refuses every token with a last-error text the library is not known
 * to write, so the test sees the inspector keep that text (never "out of
 * memory"). The other exports stay the library's. */
#include <stddef.h>
#include <stdint.h>

const char *kdauth_last_error(void) { return "a text no release writes"; }

char *kdauth_parse_jwt_claims_json(const char *jwt, int64_t now_epoch) {
    (void)jwt;
    (void)now_epoch;
    return NULL;
}
