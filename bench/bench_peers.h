/*
 * Two generic JWT libraries decoding a token without verifying it and reading
 * the same claims the library reads: sub, email, iss, exp, iat, permissions.
 * Each is compiled in only when its Debian package was found at configure
 * time (KDAUTH_BENCH_HAVE_LIBJWT, KDAUTH_BENCH_HAVE_CPPJWT).
 */
#ifndef KDAUTH_BENCH_PEERS_H
#define KDAUTH_BENCH_PEERS_H

#include <stddef.h>

#ifndef KDAUTH_BENCH_HAVE_LIBJWT
#define KDAUTH_BENCH_HAVE_LIBJWT 0
#endif
#ifndef KDAUTH_BENCH_HAVE_CPPJWT
#define KDAUTH_BENCH_HAVE_CPPJWT 0
#endif

/* What a peer read, for the self-check. */
struct peer_claims {
    size_t sub_len, email_len, iss_len;
    long long exp, iat;
    size_t perms; /* libjwt hands the array over as text: its length instead */
    bool admin;
};

#if KDAUTH_BENCH_HAVE_LIBJWT
/** jwt_decode with a NULL key, then the six claims; false when it fails. */
bool peer_libjwt(const char *token, peer_claims *out);
#endif
#if KDAUTH_BENCH_HAVE_CPPJWT
/** jwt::decode with verify(false), then the six claims; false when it fails. */
bool peer_cppjwt(const char *token, peer_claims *out);
#endif

/** Runs the compiled-in peers on `token`; NULL when each read `want`. */
const char *peer_check(const char *token, const peer_claims &want);

/** "libjwt cpp-jwt", one of them, or "none". */
const char *peer_names();

#endif
