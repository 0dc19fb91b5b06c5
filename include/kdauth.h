/*
 * kdauth.h - session token library (libbrindel-tarnwave-auth-session.so)
 *
 * Turns a session token (a JWT) into a claims document and a session policy,
 * builds the e-mail/password login request document, the browser login URL
 * and the session cookie value, and finds a token in a cookie header or URL.
 *
 * WARNING: claims are decoded WITHOUT verifying the token's signature. Anyone
 * can forge a token that this library reports as signed in, even as an
 * administrator. Use the session policy for UI decisions only (which screens
 * to show, which endpoints to call); the server that receives the token stays
 * the authority on who the user is and what the user may do.
 *
 * Ground rules, the same for every export:
 *  - No I/O, no clock, no logging, no initialisation or shutdown call. Every
 *    call runs to completion on the calling thread.
 *  - Every pointer argument may be NULL; each export says what NULL means.
 *    Argument strings are NUL-terminated, only read, and never kept.
 *  - Every `char *` result is a new NUL-terminated string allocated with
 *    malloc. The caller owns it and releases it exactly once with
 *    kdauth_free(). The two `const char *` results belong to the library.
 *  - Credentials: every copy of a password or a token that the library makes
 *    during a call is overwritten before the call releases it, and
 *    kdauth_free() overwrites each result before releasing it, so freed heap
 *    holds none of them. What stays in the clear is the caller's own: the
 *    arguments, and a result until it is passed to kdauth_free().
 *    What the library cannot clear: pieces that the compiler keeps in
 *    registers (vector registers among them) and that stay there until later
 *    code overwrites them, and the stack memory below the caller's frame,
 *    where the library's own frames were and where the system may have placed
 *    a frame (a signal handler's) during the call. So keep the password in a
 *    buffer of your own, overwrite that buffer with a wipe the compiler cannot
 *    drop (explicit_bzero, memset_s, or memset followed by a compiler
 *    barrier) as soon as the login request is built, and release the result
 *    with kdauth_free() as soon as it is sent.
 *  - Sizes: where size_t is 32 bits (kdauth.wasm, 32-bit Android), a call
 *    whose texts could make its result or a temporary of the call larger
 *    than 64 MiB, each text byte counted at its worst JSON escaping (six
 *    bytes), returns NULL with the out-of-memory outcome that the export
 *    documents; so does kdauth_parse_jwt_claims_json() on a token above
 *    4 MiB. kdauth_session_policy_json() gives the guest policy for such a
 *    token, as for any token whose claims cannot be read, and returns NULL
 *    only when the URLs it writes could pass the bound.
 *    64-bit builds have no such bound.
 *  - Thread safety: every export may run on any number of threads at once.
 *    The library has no shared mutable state and takes no locks; its only
 *    state is one last-error buffer per thread (see kdauth_last_error()).
 *
 * Loading and unloading. dlclose() leaves the library loaded: it is linked
 * with -z nodelete and stays mapped until the process ends, in every build.
 * A later dlopen() returns the same copy, each thread keeps its last-error
 * buffer (the pointer from kdauth_last_error() stays valid until the thread
 * ends), and a thread that called the library may end at any time. Where
 * thread-local storage is emulated (Android below API 29) these buffers hang
 * on a thread key of the C library whose destructor is code of this library,
 * which must therefore stay mapped while any thread lives.
 *
 * Emulated thread-local storage (Android below API 29, so the library's
 * Android builds for API 28): a thread's last-error buffer is allocated from
 * the C library's heap when the thread first calls an export that writes or
 * reads the last error. If that allocation fails, the TLS runtime aborts the
 * process; the export does not return NULL. This can happen only on a
 * thread's first such call and only when memory is exhausted; later calls
 * on that thread allocate nothing for the buffer. Builds with native
 * thread-local storage never allocate for it.
 *
 * The last-error protocol. A string-returning export that rejects an argument
 * returns NULL and leaves one fixed message in the calling thread's buffer:
 *
 * contract:begin errors (generated from contract/kdauth.json by contract/generate.py)
 *    "malformed jwt"                    kdauth_parse_jwt_claims_json
 *    "invalid jwt base64url payload"    kdauth_parse_jwt_claims_json
 *    "jwt payload is not json object"   kdauth_parse_jwt_claims_json
 *    "invalid jwt"                      kdauth_build_cookie_value
 *    "invalid auth_base_url"            kdauth_build_login_request_json,
 *                                       kdauth_build_web_login_url
 *    "invalid email"                    kdauth_build_login_request_json
 *    "empty password"                   kdauth_build_login_request_json
 * contract:end errors
 *
 * No other text is ever written. Each export's documentation says when it
 * empties the buffer and when it leaves it as it was. A NULL result with an
 * EMPTY buffer, read right after a call of kdauth_parse_jwt_claims_json,
 * kdauth_build_login_request_json or kdauth_session_policy_json, means that
 * the document could not be built or written: memory ran out, or a string to
 * be written was not valid UTF-8. A document is always written whole or not
 * at all; no export returns a document that lacks a member.
 */
#ifndef KDAUTH_H
#define KDAUTH_H

#include <stdint.h>

#if defined(_WIN32)
#define KDAUTH_API
#elif defined(__GNUC__) || defined(__clang__)
#define KDAUTH_API __attribute__((visibility("default")))
#else
#define KDAUTH_API
#endif

/** The library's version text, also returned by kdauth_version(). */
#define KDAUTH_VERSION_STRING "1.0.0"
/** The ABI number, also returned by kdauth_abi_version(). */
#define KDAUTH_ABI_VERSION 1

#ifdef __cplusplus
extern "C" {
#endif

/*==============================================================================
 * Library frame
 *============================================================================*/

/**
 Returns the version text "1.0.0".
 @return A constant owned by the library, the same pointer on every call.
    Never release it. Leaves the last error as it was.
 */
KDAUTH_API const char *kdauth_version(void);

/**
 Returns the ABI number, 1. Leaves the last error as it was.
 */
KDAUTH_API int kdauth_abi_version(void);

/**
 Returns the calling thread's last-error text.

 WARNING: the buffer is per thread and is overwritten or emptied by later
 calls on the same thread. Read it right after the call whose failure it
 should explain, on the same thread; a message written on one thread is never
 visible on another.

 @return Never NULL: a pointer into the calling thread's 256-byte buffer, the
    same pointer for the life of the thread. The empty text when the thread
    has never had a message or the buffer was emptied since. Never release it.
 */
KDAUTH_API const char *kdauth_last_error(void);

/**
 Releases a string returned by this library, after overwriting its whole
 block with zeros (a result may hold a token or a password): not only up to
 the first NUL, so a result that the caller cut up in place is wiped whole.

 WARNING: pass only results of kdauth_parse_jwt_claims_json,
 kdauth_extract_token, kdauth_build_cookie_value,
 kdauth_build_login_request_json, kdauth_build_web_login_url and
 kdauth_session_policy_json, each exactly once. Never pass the results of
 kdauth_version or kdauth_last_error.

 @param ptr The string to release; NULL does nothing.
 Leaves the last error as it was.
 */
KDAUTH_API void kdauth_free(void *ptr);

/*==============================================================================
 * Syntax checks
 *============================================================================*/

/**
 Tells whether a text is a GUID in the 8-4-4-4-12 form: exactly 36 bytes,
 '-' at positions 8, 13, 18 and 23, hexadecimal digits of either case
 elsewhere. No braces, no version or variant digit is required.
 @param guid The text; NULL gives -1.
 @return 0 for a GUID text, -1 otherwise (note: 0, not 1, means yes).
    Leaves the last error as it was.
 */
KDAUTH_API int kdauth_is_valid_guid(const char *guid);

/*==============================================================================
 * Claims and session policy
 *============================================================================*/

/**
 Decodes a session token into its claims document, WITHOUT signature checks.

 The token must have three non-empty segments of [A-Za-z0-9_=-] joined by two
 dots. Only the middle (payload) segment is decoded (base64url, leniently:
 padding optional, leftover bits ignored) and read as one strict JSON object.
 The result is a minified JSON object with exactly these members, in order:

   {"sub":"","email":"","iss":"","exp":0,"iat":0,"isExpired":false,
    "isAdmin":false,"hasValidGuid":false,"permissions":[]}

 "sub", "email", "iss": the payload's strings (up to an escaped U+0000), or
 "" when missing or not strings. "exp", "iat": the payload's numbers
 truncated toward zero; 0 when missing or not numbers; -9223372036854775808
 for values that do not fit in 64 bits. "isExpired": now_epoch > 0 and
 exp > 0 and now_epoch >= exp. "isAdmin": the permissions hold the string
 "admin". "hasValidGuid": "sub" passes kdauth_is_valid_guid(). "permissions":
 the string elements of the payload's "permissions" array, in order.

 @param jwt The token; NULL or "" is a malformed token.
 @param now_epoch The current time in Unix seconds; 0 or less means that no
    token counts as expired.
 @return The claims document, release with kdauth_free(); or NULL.
    On NULL the last error is "malformed jwt", "invalid jwt base64url
    payload" or "jwt payload is not json object" for a rejected token, or
    empty when the document could not be built (out of memory). On success
    the last error is emptied.
 */
KDAUTH_API char *kdauth_parse_jwt_claims_json(const char *jwt,
                                              int64_t now_epoch);

/**
 Derives the session policy document from a token, WITHOUT signature checks.

 A token that is missing, malformed, expired or whose subject is not a GUID
 gives the guest policy; this call never reports a bad token. The result is
 a minified JSON object with these fourteen members, in order:

   "mode" ("guest" or "signed_in"), "isSignedIn", "isAdmin",
   "canUseCloudLibrary", "canUseWishlist", "canImportLocalFiles",
   "canAddCustomFeeds", "userId", "email", "userFeedBaseURL",
   "playlistsApiURL", "worldApiURL", "searchApiURL", "wishlistApiURL"

 The guest policy is always the same 287-byte text, with null for the last
 seven members. A signed-in policy carries the subject as "userId", the
 e-mail (at most 159 bytes, never cut inside a UTF-8 character) and the
 endpoint URLs DIST/music/<userId>, HUB/playlists/api?format=json,
 HUB/world/api, HUB/search/api and HUB/wishlist/api/mine, where DIST and HUB
 are the bases without their trailing '/'. URLs are never truncated.

 @param jwt The token; NULL or "" means no token (guest).
 @param now_epoch The current time in Unix seconds, as for the claims.
 @param dist_base_url Base of the user feed URL, used as given (no check);
    NULL or "" selects the built-in default dist base URL.
 @param hub_base_url Base of the four API URLs, used as given (no check);
    NULL or "" selects the built-in default hub base URL.
 @return The session policy document, release with kdauth_free(); NULL only
    when it cannot be built or written (out of memory, or a base URL that is
    not valid UTF-8 in a signed-in policy). The last error is ALWAYS empty
    afterwards, whatever the result.
 */
KDAUTH_API char *kdauth_session_policy_json(const char *jwt, int64_t now_epoch,
                                            const char *dist_base_url,
                                            const char *hub_base_url);

/*==============================================================================
 * Login transport
 *============================================================================*/

/**
 Finds the session token in a cookie header or a URL and returns a copy.

 Looks first for "qd_token=" (anywhere), then for "token=" (at the start of
 the text or right after '?', '&', ';' or a space). Only the first
 occurrence of each key is examined. A value runs up to NUL, '&', ';', '#' or
 ASCII white space, is taken as it stands (no percent-decoding) and counts
 only when it has token shape. Note: the "token=" inside a leading
 "qd_token=" is the first "token=", so an empty or bad "qd_token=" value
 ahead of a standalone "token=" gives NULL.

 WARNING: "qd_token=" counts wherever it stands, also inside a longer name
 ("myqd_token=..." or a query value "?next=qd_token=..."), and only the first
 occurrence of each key is examined, never a later one. Whoever writes part
 of the text can therefore choose the token or hide the real one. Take the
 token only from a cookie header or a URL you trust (your own server's
 cookie, the callback URL your app registered), never from text a third
 party composed.

 @param header_or_url The text to search, for example a Cookie header line
    ("a=1; qd_token=...; b=2") or a URL ("https://host/cb?token=..."); NULL
    or "" gives NULL.
 @return The token, release with kdauth_free(); or NULL when there is none or
    memory ran out. Never reads or writes the last error.
 */
KDAUTH_API char *kdauth_extract_token(const char *header_or_url);

/**
 Builds the session cookie value "qd_token=<token>" for a Cookie or
 Set-Cookie header (no quoting, no attributes).
 @param jwt The token; it must have token shape.
 @return The cookie value, release with kdauth_free(); or NULL.
    On NULL the last error is "invalid jwt" for a rejected token, or as it
    was when memory ran out: it is NOT emptied then, so it may still hold a
    message of an earlier call. On success the last error is emptied.
    Advice: a NULL whose last error is not "invalid jwt" means out of memory.
 */
KDAUTH_API char *kdauth_build_cookie_value(const char *jwt);

/**
 Builds the login request document for an e-mail/password sign-in. The
 library sends nothing: the application performs the request with its own
 transport. The result is a minified JSON object:

   {"method":"POST","url":"<base>/api/login",
    "contentType":"application/json","body":"<body text>"}

 where the body text is itself the JSON object {"email":...,"password":...}
 written as a string, so the e-mail and password are JSON-encoded twice.
 Send "body" as the request body with the given method and content type.

 WARNING: the result holds the password in the clear. Release it with
 kdauth_free() as soon as the request is sent, and never log it; kdauth_free
 overwrites it. The copies made while building it are overwritten already.

 @param auth_base_url The authentication service, "http://" or "https://"
    followed by at least one more byte (two for http), with no control byte,
    space or DEL; trailing '/' are dropped. Note: those are ALL trailing
    '/', the scheme's own included: "https:///" is accepted and trimmed down
    to "https:", giving the URL "https:/api/login". Pass a base with a host.
 @param email Must hold a '@' and be at least 3 bytes long; sent unchanged.
 @param password Must not be NULL or empty; sent unchanged.
 @return The login request document, release with kdauth_free(); or NULL.
    The arguments are checked in the order above; on the first rejected one
    the last error is "invalid auth_base_url", "invalid email" or "empty
    password". A NULL with an empty last error means that the document could
    not be built or written (out of memory, or an argument that is not valid
    UTF-8). When the endpoint URL buffer cannot be allocated (the first
    step after the checks) the result is NULL and the last error is left as
    it was: NOT emptied, so it may still hold a message of an earlier call.
    On success the last error is emptied. Advice: read kdauth_last_error()
    only right after this call, and take a NULL whose message is none of
    the three above (empty or not) as out of memory.
 */
KDAUTH_API char *kdauth_build_login_request_json(const char *auth_base_url,
                                                 const char *email,
                                                 const char *password);

/**
 Builds the web login URL to open in a browser: "<base>/login", or
 "<base>/login?redirect=<redirect>" with the redirect percent-encoded
 (RFC 3986: every byte but A-Z a-z 0-9 - . _ ~ becomes %XX, upper case).
 @param auth_base_url As for kdauth_build_login_request_json(): "https:///"
    is trimmed down to "https:" and gives "https:/login".
 @param redirect_uri Where the service sends the user after signing in;
    NULL or "" means none. Any byte sequence is accepted.
 @return The URL, release with kdauth_free(); or NULL. On NULL the last
    error is "invalid auth_base_url" for a rejected base, or as it was when
    memory ran out. Note: a SUCCESSFUL call leaves the last error as it was;
    it does not empty it. Advice: read kdauth_last_error() only after a NULL
    from this call; a message other than "invalid auth_base_url" (empty or
    not) then means out of memory.
 */
KDAUTH_API char *kdauth_build_web_login_url(const char *auth_base_url,
                                            const char *redirect_uri);

/*==============================================================================
 * Self-test
 *============================================================================*/

/**
 Runs the built-in end-to-end check (GUID check, claims, guest and
 signed-in policy) through the exports themselves, with a built-in token and
 time; needs no clock, file or network.
 @return 0 when it passes; 1 the GUID check failed, 3 the claims check
    failed, 4 the guest policy check failed, 5 the signed-in policy check
    failed (2 is not used). Afterwards the last error holds what the exports
    it called left there: empty after 0, 4 and 5.
 */
KDAUTH_API int kdauth_selftest(void);

#ifdef __cplusplus
}
#endif

#endif /* KDAUTH_H */
