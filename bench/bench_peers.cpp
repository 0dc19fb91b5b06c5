/*
 * Runs the compiled-in peers on one token, stopping at the first mismatch, and names those peers.
 */
#include "bench_peers.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Leaves out perms, which the peers measure differently.
[[maybe_unused]] bool same_scalars(const peer_claims &a, const peer_claims &b) {
    return a.sub_len == b.sub_len && a.email_len == b.email_len && a.iss_len == b.iss_len &&
           a.exp == b.exp && a.iat == b.iat && a.admin == b.admin;
}

}  // namespace

const char *peer_check([[maybe_unused]] const char *token, [[maybe_unused]] const peer_claims &want) {
#if KDAUTH_BENCH_HAVE_LIBJWT
    {
        peer_claims got{};
        // Here perms is the length of the array's text, at least 2 even for [], so only 0 is
        // refused.
        if (!peer_libjwt(token, &got) || !same_scalars(got, want) || got.perms == 0)
            return "libjwt did not read the claims";
    }
#endif
#if KDAUTH_BENCH_HAVE_CPPJWT
    {
        peer_claims got{};
        if (!peer_cppjwt(token, &got) || !same_scalars(got, want) || got.perms != want.perms)
            return "cpp-jwt did not read the claims";
    }
#endif
    // Also reached with no peer built, when nothing was checked.
    return nullptr;
}

const char *peer_names() {
    // Tested first, or a build with both would name only libjwt.
    if (KDAUTH_BENCH_HAVE_LIBJWT && KDAUTH_BENCH_HAVE_CPPJWT) return "libjwt cpp-jwt";
    if (KDAUTH_BENCH_HAVE_LIBJWT) return "libjwt";
    if (KDAUTH_BENCH_HAVE_CPPJWT) return "cpp-jwt";
    return "none";
}
