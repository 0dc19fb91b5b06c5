/* Linked into the inspect target's planted replay (-Wl,--wrap=token_ends):
 * the "ends" of a token shown are the token itself, as much as fits, which
 * the target's oracle must report as a secret in the output. */
#include <stddef.h>
#include <stdio.h>

void __wrap_token_ends(const char *t, size_t n, char *out, size_t cap);

void __wrap_token_ends(const char *t, size_t n, char *out, size_t cap) {
    snprintf(out, cap, "%.*s", (int)n, t);
}
