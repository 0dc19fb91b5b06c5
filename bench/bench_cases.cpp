/*
 * Inputs, the hand-written floor and the table of benchmark cases.
 *
 * The floor does by hand, with yyjson, the work the session policy and the
 * claims document cannot avoid: find the dots, base64url-decode the payload,
 * read it once (strict), look up the six claims, and then
 *  - policy, double path: write the 9-member claims document, read it back,
 *    look up five members, write the 14-member policy;
 *  - policy, single path: write the policy straight from the payload;
 *  - claims: write the claims document.
 * It skips what only a library must do (the token-alphabet check, the last
 * error text), so the library's cost over it is the price of its checks and
 * of its code. bench_self_check() proves the floor builds the same bytes.
 */
#include "bench_cases.h"

#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include "../tests/kdauth_expected.h"
#include "bench_peers.h"
#include "kdauth.h"
#include "kdauth_contract.h"
#include "yyjson.h"

namespace {

/*==============================================================================
 * Inputs
 *============================================================================*/

constexpr int64_t k_now = 1700003600; /* an hour after the tokens were issued */
// Ends in a slash on purpose, while k_hub does not: trimmed() has to give a clean join for both
// forms.
constexpr char k_dist[] = "https://dist.example.com/";
constexpr char k_hub[] = "https://hub.example.com";

/* {"alg":"HS256","typ":"JWT"} and a 43-character HS256 signature */
constexpr char k_header_seg[] = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";
constexpr char k_signature_seg[] = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";

/* The claims of both signed-in tokens: the payload is written from them, and
 * so are the documents the self-check expects. */
constexpr char k_guid[] = "3f2b8c1e-9a4d-4e7b-b6c2-5d1e8f0a7c93"; /* "sub" */
constexpr char k_email[] = "mara.lindqvist@example.com";
constexpr char k_iss[] = "https://auth.example.com";
constexpr int64_t k_iat = 1700000000;
// A day after k_iat, so k_now (3600 seconds after it) falls well inside the lifetime and both
// signed-in tokens count as unexpired.
constexpr int64_t k_exp = 1700086400;
// None of these is "admin", so the typical token takes the non-admin result and the large one the
// admin result.
constexpr const char *k_typical_perms[] = {"library:read",   "library:write",  "playlists:read",
                                           "playlists:write", "wishlist:read", "wishlist:write",
                                           "feeds:custom"};
constexpr int k_large_perm_count = 201; /* 200 scoped ones, then admin */

/* A browser's Cookie header: ten cookies, the session among them. */
constexpr char k_cookie_prefix[] =
    "_ga=GA1.1.1843201576.1699990000; _gid=GA1.1.903712345.1700000000; theme=dark; "
    "lang=en-GB; consent=analytics%3Dno%26ads%3Dno; sidebar=collapsed; qd_token=";
// Starts with "; " so that the token in the cookie header is ended by a separator, while in the
// callback URL it runs to the end of the string.
constexpr char k_cookie_suffix[] = "; volume=0.8; last_view=library; csrftoken=Xk3v9QpLm2Rt7WzB";
constexpr char k_callback_prefix[] = "https://app.example.com/auth/callback?state=8f3a1c&token=";

constexpr char k_auth_base[] = "https://auth.example.com/";
constexpr char k_login_email[] = "mara.lindqvist@example.com";
constexpr char k_login_password[] = "correct horse battery staple";
/* the 60-byte redirect a web client passes */
constexpr char k_redirect[] = "https://app.example.com/library/playlists?sort=new&view=grid";
constexpr size_t k_redirect_len = sizeof(k_redirect) - 1;
// Keeps the case name "redirect60" and its byte count true if the URL is edited.
static_assert(k_redirect_len == 60, "the redirect is 60 bytes");

// Right length and hyphens, but the last character is 'g'. A left-to-right check such as
// floor_is_guid must walk all 36 characters before it can refuse it.
constexpr char k_not_guid[] = "3f2b8c1e-9a4d-4e7b-b6c2-5d1e8f0a7c9g";

// Indexes inputs::text and inputs::ptr, and is the template argument of the run_ functions.
// in_count must stay last, since it sizes both arrays.
enum input_id { in_typical, in_large, in_malformed, in_malformed_large, in_guest, in_cookie,
                in_callback, in_count };

// ptr[i] points into the buffer of text[i], so a text must not change once bench_init() has filled
// ptr. The one exception to the pairing is in_guest, whose pointer is null.
struct inputs {
    std::vector<std::string> perms_typical, perms_large;
    std::string text[in_count];
    const char *ptr[in_count];
} g;

std::string make_token(const std::string &payload) {
    return std::string(k_header_seg) + "." + kdtest::b64url(payload) + "." + k_signature_seg;
}

// Plain concatenation without JSON escaping, so the constants and permissions must not contain
// quotes, backslashes or control characters. The aud, name and locale members are extra weight:
// the floor parses them but does not look them up.
std::string make_payload(const std::vector<std::string> &perms) {
    std::string p = std::string("{\"sub\":\"") + k_guid + "\",\"email\":\"" + k_email +
                    "\",\"iss\":\"" + k_iss + "\",\"aud\":\"player\",\"iat\":" +
                    std::to_string(k_iat) + ",\"exp\":" + std::to_string(k_exp) +
                    ",\"name\":\"Mara Lindqvist\",\"locale\":\"sv-SE\",\"permissions\":[";
    // The comma goes in front of each entry but the first, so two permissions give "a","b" and an
    // empty list gives [].
    for (size_t i = 0; i < perms.size(); i++) p += (i ? ",\"" : "\"") + perms[i] + "\"";
    return p + "]}";
}

std::vector<std::string> large_perms() {
    static constexpr const char *areas[] = {"library", "playlists", "wishlist", "feeds",
                                            "world",   "search",    "devices",  "downloads"};
    std::vector<std::string> out;
    char buf[64];
    for (int i = 0; i < k_large_perm_count - 1; i++) {
        // i = 0 gives "library:collection-000:read" and i = 1 gives
        // "playlists:collection-001:write". The longest result is 30 characters, well within buf.
        // As there are eight areas, an even number, an area keeps the same read or write suffix
        // throughout.
        snprintf(buf, sizeof(buf), "%s:collection-%03d:%s", areas[i % 8], i,
                 i % 2 ? "write" : "read");
        out.push_back(buf);
    }
    // Placed last, so a search for it has to pass the 200 scoped names first.
    out.push_back("admin");
    return out;
}

/*==============================================================================
 * Floor
 *============================================================================*/

signed char b64_value[256];

// Must run before the first decode: until then the table is all zeros and each character would
// decode as 0 instead of being refused. The element type is signed char so that -1 stays negative
// where plain char is unsigned.
void init_b64_value() {
    memset(b64_value, -1, sizeof(b64_value));
    for (int c = 0; c < 26; c++) {
        b64_value['A' + c] = static_cast<signed char>(c);
        b64_value['a' + c] = static_cast<signed char>(26 + c);
    }
    for (int c = 0; c < 10; c++) b64_value['0' + c] = static_cast<signed char>(52 + c);
    // Both alphabets are accepted, the URL-safe '-' and '_' as well as the standard '+' and '/'.
    b64_value[static_cast<unsigned char>('-')] = b64_value[static_cast<unsigned char>('+')] = 62;
    b64_value[static_cast<unsigned char>('_')] = b64_value[static_cast<unsigned char>('/')] = 63;
}

/* Four characters to three bytes at a time; same leniency as the library. */
char *floor_b64_decode(const char *in, size_t n, size_t *out_len) {
    while (n > 0 && in[n - 1] == '=') n--;
    // Empty input, or input of padding alone, fails in the same way as a bad character.
    if (n == 0) return nullptr;
    // Three bytes for each whole group, then room for a tail of at most two bytes and the
    // terminator. For n = 7 that is 3 + 4 = 7 bytes, of which 5 decoded ones and the NUL are used.
    char *out = static_cast<char *>(malloc(n / 4 * 3 + 4));
    if (!out) return nullptr;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in);
    size_t i = 0, j = 0;
    for (; i + 4 <= n; i += 4) {
        int a = b64_value[p[i]], b = b64_value[p[i + 1]], c = b64_value[p[i + 2]],
            d = b64_value[p[i + 3]];
        // One test for four lookups: a -1 sets the sign bit, and the OR keeps it.
        if ((a | b | c | d) < 0) {
            free(out);
            return nullptr;
        }
        // "TWFu" looks up as 19, 22, 5, 46, which packs to 0x4D616E and comes out as the bytes
        // "Man".
        uint32_t v = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
        out[j] = static_cast<char>(v >> 16);
        out[j + 1] = static_cast<char>(v >> 8);
        out[j + 2] = static_cast<char>(v);
        j += 3;
    }
    // The one to three characters left over are collected bit by bit. "TWE" (19, 22, 4) yields 'M'
    // after 12 bits and 'a' after 18, and the last two bits are dropped. A single left-over
    // character has only 6 bits and adds no byte.
    uint32_t acc = 0;
    int bits = 0;
    for (; i < n; i++) {
        int v = b64_value[p[i]];
        if (v < 0) {
            free(out);
            return nullptr;
        }
        acc = acc << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // acc is not masked; the cast to char keeps the low eight bits, so bits already
            // written out do no harm.
            out[j++] = static_cast<char>(acc >> bits);
        }
    }
    // The terminator is not counted in *out_len, which is set on success only. The caller releases
    // the buffer with free().
    out[j] = '\0';
    *out_len = j;
    return out;
}

// The length is checked first, so the loop can index all 36 positions. Hyphens belong at 8, 13, 18
// and 23, hex digits of either case elsewhere; version and variant digits are not looked at.
bool floor_is_guid(const char *s) {
    if (strlen(s) != 36) return false;
    for (int i = 0; i < 36; i++) {
        char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Gives 0 for a missing or non-numeric claim, and drops any fraction toward zero.
int64_t floor_time(yyjson_val *v) {
    if (!yyjson_is_num(v)) return 0;
    double d = yyjson_get_num(v);
    // Converting a double outside the int64_t range is undefined, so the range is tested first.
    // The upper bound is exclusive because 2^63 itself does not fit. Written as a negated
    // condition so that NaN would also end up here.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// yyjson_get_str() gives NULL for a missing member or a non-string, so callers can pass the result
// straight to strlen or strcmp.
const char *str_or_empty(yyjson_val *v) {
    const char *s = yyjson_get_str(v);
    return s ? s : "";
}

/* The six claims of a payload and the three verdicts. */
struct claims {
    // Owns the memory that sub, email, iss and perms point into; they are valid only until it is
    // freed. An absent string claim is "" instead.
    yyjson_doc *doc;
    const char *sub, *email, *iss;
    int64_t exp, iat;
    yyjson_val *perms;
    bool expired, admin, guid;
};

// On true the caller owns c->doc and must free it, directly or through floor_write_claims(). On
// false nothing is left to release. The header and signature segments are skipped, not decoded.
bool floor_read_payload(const char *jwt, int64_t now, claims *c) {
    const char *dot1 = strchr(jwt, '.');
    if (!dot1) return false;
    const char *pay = dot1 + 1;
    // A token cut down to "header.payload" stops here, before any decoding, which is why the
    // malformed inputs cost the floor so little.
    const char *dot2 = strchr(pay, '.');
    if (!dot2) return false;
    size_t len = 0;
    char *dec = floor_b64_decode(pay, static_cast<size_t>(dot2 - pay), &len);
    if (!dec) return false;
    // Flag 0 is strict JSON. Without the in-situ flag yyjson parses a copy of its own, so dec can
    // be freed at once. A parse error gives a null document, which the calls below accept and
    // which then fails the object test.
    c->doc = yyjson_read(dec, len, 0);
    free(dec);
    yyjson_val *root = yyjson_doc_get_root(c->doc);
    if (!yyjson_is_obj(root)) {
        yyjson_doc_free(c->doc);
        return false;
    }
    c->sub = str_or_empty(yyjson_obj_get(root, "sub"));
    c->email = str_or_empty(yyjson_obj_get(root, "email"));
    c->iss = str_or_empty(yyjson_obj_get(root, "iss"));
    c->exp = floor_time(yyjson_obj_get(root, "exp"));
    c->iat = floor_time(yyjson_obj_get(root, "iat"));
    c->perms = yyjson_obj_get(root, "permissions");
    // The second of exp itself already counts as expired. A now or exp of 0 or less turns the test
    // off, so a token without exp does not expire.
    c->expired = now > 0 && c->exp > 0 && now >= c->exp;
    c->guid = floor_is_guid(c->sub);
    // Only a default: the permissions are scanned later, by floor_write_claims() or by the single
    // path of floor_policy().
    c->admin = false;
    return true;
}

/* Writes the claims document (and frees the payload document). */
char *floor_write_claims(claims *c, size_t *len) {
    yyjson_mut_doc *d = yyjson_mut_doc_new(nullptr);
    yyjson_mut_val *root = yyjson_mut_obj(d);
    yyjson_mut_doc_set_root(d, root);
    yyjson_mut_val *arr = yyjson_mut_arr(d);
    size_t idx, max;
    yyjson_val *el;
    // Runs zero times when permissions is missing or not an array, so the document then gets an
    // empty list. Entries that are not strings are left out.
    yyjson_arr_foreach(c->perms, idx, max, el) {
        const char *s = yyjson_get_str(el);
        if (!s) continue;
        yyjson_mut_arr_add_strcpy(d, arr, s);
        // An exact match, so "admin:read" would not count. The loop has to come before the members
        // are added, because isAdmin is written from its result.
        if (strcmp(s, "admin") == 0) c->admin = true;
    }
    // Members are written in the order they are added here, and bench_self_check() compares bytes,
    // so the order of these calls is part of the result.
    yyjson_mut_obj_add_strcpy(d, root, "sub", c->sub);
    yyjson_mut_obj_add_strcpy(d, root, "email", c->email);
    yyjson_mut_obj_add_strcpy(d, root, "iss", c->iss);
    yyjson_mut_obj_add_sint(d, root, "exp", c->exp);
    yyjson_mut_obj_add_sint(d, root, "iat", c->iat);
    yyjson_mut_obj_add_bool(d, root, "isExpired", c->expired);
    yyjson_mut_obj_add_bool(d, root, "isAdmin", c->admin);
    yyjson_mut_obj_add_bool(d, root, "hasValidGuid", c->guid);
    yyjson_mut_obj_add_val(d, root, "permissions", arr);
    // Possible before writing only because each string was added with a copying call. From here on
    // the pointers in c are stale.
    yyjson_doc_free(c->doc);
    // The text is allocated separately from d and outlives it; the caller frees it. len may be
    // null when the length is not needed.
    char *out = yyjson_mut_write(d, 0, len);
    yyjson_mut_doc_free(d);
    return out;
}

size_t trimmed(const char *s) {
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == '/') n--;
    return n;
}

void add_url(yyjson_mut_doc *d, yyjson_mut_val *root, const char *key, const char *base,
             size_t blen, const char *a, size_t alen, const char *b = "", size_t bn = 0) {
    // Holds the joined pieces without a terminator, hence the explicit length in the call below.
    // The feed URL of the test tokens takes 24 + 7 + 36 = 67 bytes.
    char tmp[512];
    memcpy(tmp, base, blen);
    memcpy(tmp + blen, a, alen);
    memcpy(tmp + blen + alen, b, bn);
    // The value is copied into the document, so tmp may go out of scope. The key is stored by
    // pointer, which holds because callers pass string literals.
    yyjson_mut_obj_add_strncpy(d, root, key, tmp, blen + alen + bn);
}

char *floor_write_policy(bool signed_in, bool admin, const char *uid, size_t ulen,
                         const char *mail, size_t mlen, const char *dist, const char *hub) {
    size_t dlen = trimmed(dist), hlen = trimmed(hub);
    // uid and mail must not be read on this path: floor_policy() leaves them unset for a guest.
    if (!signed_in) {
        // Guests get a heap copy of a fixed text, terminator included, so that the caller can
        // free() either kind of result.
        char *out = static_cast<char *>(malloc(kdtest::kGuestPolicy.size() + 1));
        memcpy(out, kdtest::kGuestPolicy.c_str(), kdtest::kGuestPolicy.size() + 1);
        return out;
    }
    yyjson_mut_doc *d = yyjson_mut_doc_new(nullptr);
    yyjson_mut_val *root = yyjson_mut_obj(d);
    yyjson_mut_doc_set_root(d, root);
    // The literal lengths here and below are counted by hand (9 for "signed_in", 7 for "/music/");
    // change the number together with its text.
    yyjson_mut_obj_add_strncpy(d, root, "mode", "signed_in", 9);
    yyjson_mut_obj_add_bool(d, root, "isSignedIn", true);
    yyjson_mut_obj_add_bool(d, root, "isAdmin", admin);
    yyjson_mut_obj_add_bool(d, root, "canUseCloudLibrary", true);
    yyjson_mut_obj_add_bool(d, root, "canUseWishlist", true);
    yyjson_mut_obj_add_bool(d, root, "canImportLocalFiles", true);
    yyjson_mut_obj_add_bool(d, root, "canAddCustomFeeds", true);
    yyjson_mut_obj_add_strncpy(d, root, "userId", uid, ulen);
    yyjson_mut_obj_add_strncpy(d, root, "email", mail, mlen);
    add_url(d, root, "userFeedBaseURL", dist, dlen, "/music/", 7, uid, ulen);
    add_url(d, root, "playlistsApiURL", hub, hlen, "/playlists/api?format=json", 26);
    add_url(d, root, "worldApiURL", hub, hlen, "/world/api", 10);
    add_url(d, root, "searchApiURL", hub, hlen, "/search/api", 11);
    add_url(d, root, "wishlistApiURL", hub, hlen, "/wishlist/api/mine", 18);
    char *out = yyjson_mut_write(d, 0, nullptr);
    yyjson_mut_doc_free(d);
    return out;
}

// Copies at most cap - 1 bytes and always terminates, so cap must be at least 1. With the 64-byte
// uid buffer a longer "sub" would be cut to 63 bytes; a 36-character GUID fits whole. Returns the
// length actually stored.
size_t copy_capped(char *dst, size_t cap, const char *s) {
    size_t n = strlen(s);
    if (n >= cap) n = cap - 1;
    memcpy(dst, s, n);
    dst[n] = '\0';
    return n;
}

char *floor_claims(const char *jwt, int64_t now) {
    claims c;
    if (!floor_read_payload(jwt, now, &c)) return nullptr;
    // No release is needed here, since floor_write_claims() frees the payload document.
    return floor_write_claims(&c, nullptr);
}

char *floor_policy(const char *jwt, int64_t now, const char *dist, const char *hub,
                   bool round_trip) {
    char uid[64], mail[160];
    size_t ulen = 0, mlen = 0;
    bool signed_in = false, admin = false;
    claims c;
    // A null, empty or unreadable token skips the block and leaves signed_in false, so the result
    // is the guest policy rather than a failure.
    if (jwt && *jwt && floor_read_payload(jwt, now, &c)) {
        if (round_trip) {
            size_t len = 0;
            // This frees c.doc, so the double path works from the parsed copy cd from here on and
            // only the other branch frees c.doc itself.
            char *text = floor_write_claims(&c, &len);
            yyjson_doc *cd = yyjson_read(text, len, 0);
            free(text);
            yyjson_val *root = yyjson_doc_get_root(cd);
            bool expired = yyjson_is_true(yyjson_obj_get(root, "isExpired"));
            bool guid = yyjson_is_true(yyjson_obj_get(root, "hasValidGuid"));
            // An expired token or a "sub" that is no GUID also ends as a guest; both paths apply
            // the same rule.
            if (guid && !expired) {
                signed_in = true;
                admin = yyjson_is_true(yyjson_obj_get(root, "isAdmin"));
                ulen = copy_capped(uid, sizeof(uid), str_or_empty(yyjson_obj_get(root, "sub")));
                mlen = copy_capped(mail, sizeof(mail), str_or_empty(yyjson_obj_get(root, "email")));
            }
            yyjson_doc_free(cd);
        } else {
            if (c.guid && !c.expired) {
                signed_in = true;
                size_t idx, max;
                yyjson_val *el;
                // The single path has no claims document to read isAdmin from, so it looks for the
                // permission itself.
                yyjson_arr_foreach(c.perms, idx, max, el) {
                    const char *s = yyjson_get_str(el);
                    if (s && strcmp(s, "admin") == 0) admin = true;
                }
                // Copied out before c.doc is freed below, because c.sub and c.email point into it.
                ulen = copy_capped(uid, sizeof(uid), c.sub);
                mlen = copy_capped(mail, sizeof(mail), c.email);
            }
            yyjson_doc_free(c.doc);
        }
    }
    return floor_write_policy(signed_in, admin, uid, ulen, mail, mlen, dist, hub);
}

/*==============================================================================
 * Cases
 *============================================================================*/

template <int In>
void run_claims() {
    // The input index is a template argument, so each case becomes a plain function without
    // parameters, as bench_case::run requires. Library results go back through kdauth_free(), the
    // floor's through free().
    kdauth_free(kdauth_parse_jwt_claims_json(g.ptr[In], k_now));
}

template <int In>
void run_policy() {
    kdauth_free(kdauth_session_policy_json(g.ptr[In], k_now, k_dist, k_hub));
}

template <int In>
void run_extract() {
    kdauth_free(kdauth_extract_token(g.ptr[In]));
}

template <int In>
void run_floor_claims() {
    free(floor_claims(g.ptr[In], k_now));
}

// RoundTrip picks the double path (claims document written and read back) or the single path
// straight from the payload.
template <int In, bool RoundTrip>
void run_floor_policy() {
    free(floor_policy(g.ptr[In], k_now, k_dist, k_hub, RoundTrip));
}

#if KDAUTH_BENCH_HAVE_LIBJWT
template <int In>
void run_libjwt() {
    peer_libjwt(g.ptr[In], nullptr);
}
#endif

#if KDAUTH_BENCH_HAVE_CPPJWT
template <int In>
void run_cppjwt() {
    peer_cppjwt(g.ptr[In], nullptr);
}
#endif

/* Keeps the trivial calls from being folded away. */
volatile uintptr_t g_sink;

void run_version() { g_sink = reinterpret_cast<uintptr_t>(kdauth_version()); }
void run_abi_version() { g_sink = static_cast<uintptr_t>(kdauth_abi_version()); }
void run_last_error() { g_sink = reinterpret_cast<uintptr_t>(kdauth_last_error()); }
void run_free_null() { kdauth_free(nullptr); }
void run_guid_valid() { g_sink = static_cast<uintptr_t>(kdauth_is_valid_guid(k_guid)); }
void run_guid_invalid() { g_sink = static_cast<uintptr_t>(kdauth_is_valid_guid(k_not_guid)); }
void run_cookie_value() { kdauth_free(kdauth_build_cookie_value(g.ptr[in_typical])); }
void run_login_request() {
    kdauth_free(kdauth_build_login_request_json(k_auth_base, k_login_email, k_login_password));
}
void run_web_login_redirect() {
    kdauth_free(kdauth_build_web_login_url(k_auth_base, k_redirect));
}
void run_web_login_plain() { kdauth_free(kdauth_build_web_login_url(k_auth_base, nullptr)); }
void run_selftest() { g_sink = static_cast<uintptr_t>(kdauth_selftest()); }

// The table holds 28 cases, or 32 with both peers built in. Raise the size before the list in
// bench_init() outgrows it.
bench_case g_cases[64];
size_t g_case_count;

void add(const char *name, void (*run)(), size_t bytes = 0) {
    // Only the name pointer is kept, so pass a literal or something that lives as long as the
    // program.
    g_cases[g_case_count++] = bench_case{name, run, bytes};
}

size_t len_of(int in) { return g.text[in].size(); }

}  // namespace

void bench_init() {
    // The steps build on one another: the decode table first, then the permission lists, the
    // tokens made from them, and the inputs that cut or wrap those tokens.
    init_b64_value();
    g.perms_typical.assign(std::begin(k_typical_perms), std::end(k_typical_perms));
    g.perms_large = large_perms();
    g.text[in_typical] = make_token(make_payload(g.perms_typical));
    g.text[in_large] = make_token(make_payload(g.perms_large));
    /* a token cut short: the signature segment lost */
    g.text[in_malformed] = g.text[in_typical].substr(0, g.text[in_typical].rfind('.'));
    // Cutting at the last dot removes the dot as well, leaving a single one in the text.
    g.text[in_malformed_large] = g.text[in_large].substr(0, g.text[in_large].rfind('.'));
    g.text[in_cookie] = k_cookie_prefix + g.text[in_typical] + k_cookie_suffix;
    g.text[in_callback] = k_callback_prefix + g.text[in_typical];
    // Done after the last assignment, because assigning to a string can move its buffer and leave
    // an older c_str() dangling.
    for (int i = 0; i < in_count; i++) g.ptr[i] = g.text[i].c_str();
    // Has to follow the loop, which would otherwise point the guest input at an empty string
    // instead of null.
    g.ptr[in_guest] = nullptr;

    // Makes a repeated call rebuild the table from the start instead of appending to it.
    g_case_count = 0;
    add("BM_version", run_version);
    add("BM_abi_version", run_abi_version);
    add("BM_last_error", run_last_error);
    add("BM_free/null", run_free_null);
    add("BM_is_valid_guid/valid", run_guid_valid, 36);
    add("BM_is_valid_guid/invalid", run_guid_invalid, 36);
    add("BM_parse_jwt_claims_json/typical", run_claims<in_typical>, len_of(in_typical));
    add("BM_parse_jwt_claims_json/large", run_claims<in_large>, len_of(in_large));
    add("BM_parse_jwt_claims_json/malformed", run_claims<in_malformed>, len_of(in_malformed));
    add("BM_parse_jwt_claims_json/malformed_large", run_claims<in_malformed_large>,
        len_of(in_malformed_large));
    add("BM_session_policy_json/typical", run_policy<in_typical>, len_of(in_typical));
    add("BM_session_policy_json/large", run_policy<in_large>, len_of(in_large));
    add("BM_session_policy_json/guest", run_policy<in_guest>);
    add("BM_session_policy_json/malformed", run_policy<in_malformed>, len_of(in_malformed));
    add("BM_session_policy_json/malformed_large", run_policy<in_malformed_large>,
        len_of(in_malformed_large));
    add("BM_extract_token/cookie_header", run_extract<in_cookie>, len_of(in_cookie));
    add("BM_extract_token/callback_url", run_extract<in_callback>, len_of(in_callback));
    add("BM_build_cookie_value/typical", run_cookie_value, len_of(in_typical));
    // No byte count is given, so it stays 0, which bench_case defines as not meaningful.
    add("BM_build_login_request_json", run_login_request);
    add("BM_build_web_login_url/redirect60", run_web_login_redirect, k_redirect_len);
    add("BM_build_web_login_url/no_redirect", run_web_login_plain);
    add("BM_selftest", run_selftest);
    add("BM_floor_claims/typical", run_floor_claims<in_typical>, len_of(in_typical));
    add("BM_floor_claims/large", run_floor_claims<in_large>, len_of(in_large));
    add("BM_floor_policy_double/typical", run_floor_policy<in_typical, true>, len_of(in_typical));
    add("BM_floor_policy_double/large", run_floor_policy<in_large, true>, len_of(in_large));
    add("BM_floor_policy_single/typical", run_floor_policy<in_typical, false>, len_of(in_typical));
    add("BM_floor_policy_single/large", run_floor_policy<in_large, false>, len_of(in_large));
#if KDAUTH_BENCH_HAVE_LIBJWT
    add("BM_peer_libjwt/typical", run_libjwt<in_typical>, len_of(in_typical));
    add("BM_peer_libjwt/large", run_libjwt<in_large>, len_of(in_large));
#endif
#if KDAUTH_BENCH_HAVE_CPPJWT
    add("BM_peer_cppjwt/typical", run_cppjwt<in_typical>, len_of(in_typical));
    add("BM_peer_cppjwt/large", run_cppjwt<in_large>, len_of(in_large));
#endif
}

const bench_case *bench_cases(size_t *count) {
    *count = g_case_count;
    return g_cases;
}

const bench_case *bench_find(const char *name) {
    for (size_t i = 0; i < g_case_count; i++) {
        if (strcmp(g_cases[i].name, name) == 0) return &g_cases[i];
    }
    // An unknown name is not an error here; the driver turns the null into its usage failure.
    return nullptr;
}

namespace {

// Shared by the checks below, and bench_self_check() returns pointers into it, so a message lasts
// only until the next one is formatted.
char g_msg[1024];

/* Where `got` first differs from `want`, with the text around it. */
const char *first_difference(const char *what, const char *got, const std::string &want) {
    if (got == nullptr) {
        snprintf(g_msg, sizeof g_msg, "%s: none written", what);
        return g_msg;
    }
    size_t at = 0;
    while (got[at] != '\0' && at < want.size() && got[at] == want[at]) at++;
    // Starts up to 30 bytes before the mismatch: at = 100 shows bytes 70 to 129 of each text. When
    // one text is a prefix of the other, the mismatch is reported at the shorter one's end.
    size_t from = at > 30 ? at - 30 : 0;
    snprintf(g_msg, sizeof g_msg, "%s: differs at byte %zu:\n  written  ...%.60s\n  expected ...%.60s",
             what, at, got + from, want.c_str() + from);
    return g_msg;
}

/* The members of the object `text`, in order, must be the contract's. */
#define KDAUTH_BENCH_NAME(type, name) name,
// The policy list passes a third argument, the guest value, which is dropped here because only
// names and their order are compared.
#define KDAUTH_BENCH_POLICY_NAME(type, name, guest) name,
// Both arrays are expanded from the contract's member lists, so their lengths follow the contract
// without a count to maintain.
const char *const k_claims_members[] = {KDAUTH_CONTRACT_CLAIMS_MEMBERS(KDAUTH_BENCH_NAME)};
const char *const k_policy_members[] = {KDAUTH_CONTRACT_POLICY_MEMBERS(KDAUTH_BENCH_POLICY_NAME)};
#undef KDAUTH_BENCH_NAME
#undef KDAUTH_BENCH_POLICY_NAME

template <size_t N>
const char *members_check(const char *what, const char *text, const char *const (&names)[N]) {
    // A null text gives a null document, which yyjson treats as having no root, so it ends in the
    // "not an object" message.
    yyjson_doc *d = text ? yyjson_read(text, strlen(text), 0) : nullptr;
    yyjson_val *root = yyjson_doc_get_root(d);
    // Comparing the size first keeps names[idx] in range in the loop. A missing or extra member is
    // therefore reported by count, not by name.
    bool same = yyjson_is_obj(root) && yyjson_obj_size(root) == N;
    size_t idx, max;
    yyjson_val *key, *val;
    if (same) {
        yyjson_obj_foreach(root, idx, max, key, val) {
            (void)val;
            if (!yyjson_equals_str(key, names[idx])) {
                same = false;
                // Formatted before the document is freed, since the key text belongs to it.
                snprintf(g_msg, sizeof g_msg, "%s: member %zu is \"%s\", the contract's is \"%s\"",
                         what, idx, yyjson_get_str(key), names[idx]);
                break;
            }
        }
    } else {
        snprintf(g_msg, sizeof g_msg, "%s: not an object of the contract's %zu members", what, N);
    }
    yyjson_doc_free(d);
    return same ? nullptr : g_msg;
}

}  // namespace

/* The floor's messages name this file: a document it writes that no longer
 * matches is fixed here. */
#define FLOOR "bench/bench_cases.cpp: the floor's "

// Needs bench_init() first. It stops at the first disagreement, and the order matters: the
// expected guest text is checked against the contract before it is used to judge the library and
// the floor.
const char *bench_self_check() {
    const char *bad = nullptr;
    /* the documents as they must read, written without the library */
    const std::string dist(k_dist, sizeof(k_dist) - 2); /* without its trailing '/' */
    if (kdtest::kGuestPolicy != KDAUTH_CONTRACT_GUEST_POLICY)
        return first_difference("tests/kdauth_expected.h: the guest policy", kdtest::kGuestPolicy.c_str(),
                        KDAUTH_CONTRACT_GUEST_POLICY);
    char *lib = kdauth_session_policy_json(g.ptr[in_guest], k_now, k_dist, k_hub);
    bad = lib && kdtest::kGuestPolicy == lib
              ? nullptr : first_difference("the library's guest policy", lib, kdtest::kGuestPolicy);
    // Freeing before the return is fine: the message in g_msg already holds copies of the
    // differing text.
    kdauth_free(lib);
    if (bad) return bad;
    // The round_trip argument makes no difference for a guest, as no payload is read.
    char *flo = floor_policy(g.ptr[in_guest], k_now, k_dist, k_hub, true);
    bad = flo && kdtest::kGuestPolicy == flo
              ? nullptr
              : first_difference(FLOOR "guest policy (floor_write_policy)", flo, kdtest::kGuestPolicy);
    free(flo);
    if (bad) return bad;
    char what[160];
    for (int in : {in_typical, in_large}) {
        const char *jwt = g.ptr[in];
        const char *token = in == in_typical ? "typical" : "large";
        // Only the large permission list contains "admin", so the input alone decides the expected
        // flag.
        const bool admin = in == in_large;
        const std::vector<std::string> &perms = admin ? g.perms_large : g.perms_typical;
        // The literal false and true are the expected isExpired and hasValidGuid, which follow
        // from k_now < k_exp and from k_guid being well formed.
        const std::string claims = kdtest::claims_doc(k_guid, k_email, k_iss, k_exp, k_iat, false,
                                                      admin, true, perms);
        const std::string policy = kdtest::signed_in_policy(admin, k_guid, k_email, dist, k_hub);

        lib = kdauth_parse_jwt_claims_json(jwt, k_now);
        snprintf(what, sizeof what, "the library's claims (%s token)", token);
        bad = lib && claims == lib ? nullptr : first_difference(what, lib, claims);
        kdauth_free(lib);
        if (bad) return bad;
        flo = floor_claims(jwt, k_now);
        snprintf(what, sizeof what, FLOOR "claims (floor_write_claims, %s token)", token);
        // Two separate checks: the bytes against the expected document, then the member names and
        // their order against the contract.
        bad = flo && claims == flo ? members_check(what, flo, k_claims_members)
                                   : first_difference(what, flo, claims);
        free(flo);
        if (bad) return bad;

        lib = kdauth_session_policy_json(jwt, k_now, k_dist, k_hub);
        snprintf(what, sizeof what, "the library's policy (%s token)", token);
        bad = lib && policy == lib ? nullptr : first_difference(what, lib, policy);
        kdauth_free(lib);
        if (bad) return bad;
        // Both paths must produce identical bytes; otherwise their costs would not be comparable.
        for (bool round_trip : {true, false}) {
            flo = floor_policy(jwt, k_now, k_dist, k_hub, round_trip);
            snprintf(what, sizeof what, FLOOR "policy (floor_write_policy, %s path, %s token)",
                     round_trip ? "double" : "single", token);
            bad = flo && policy == flo ? members_check(what, flo, k_policy_members)
                                       : first_difference(what, flo, policy);
            free(flo);
            if (bad) return bad;
        }
        // The string claims are passed as lengths without the terminator, 36 for the GUID, next to
        // the times, the number of permissions and the admin flag.
        peer_claims want{sizeof(k_guid) - 1, sizeof(k_email) - 1, sizeof(k_iss) - 1, k_exp, k_iat,
                         perms.size(), admin};
        bad = peer_check(jwt, want);
        if (bad) {
            // Adds which token was being read, which the peer's own message is not given.
            snprintf(g_msg, sizeof g_msg, "%s (%s token)", bad, token);
            return g_msg;
        }
    }
    char *tok = kdauth_extract_token(g.ptr[in_cookie]);
    // Compared in full, so neither a shortened token nor one with the following cookie attached
    // would pass.
    bool found = tok && strcmp(tok, g.ptr[in_typical]) == 0;
    kdauth_free(tok);
    if (!found) return "the session token is not found in the cookie header";
    return nullptr;
}

#undef FLOOR

// Needs bench_init() first, as the sizes are taken from the built texts. buf is reused for each
// value, so emit must use or copy it before returning.
void bench_describe(void (*emit)(const char *key, const char *value)) {
    static constexpr struct {
        const char *key;
        int in;
    } sizes[] = {{"typical_token_bytes", in_typical},   {"large_token_bytes", in_large},
                 {"malformed_token_bytes", in_malformed}, {"malformed_large_token_bytes", in_malformed_large},
                 {"cookie_header_bytes", in_cookie}};
    char buf[32];
    for (const auto &s : sizes) {
        snprintf(buf, sizeof(buf), "%zu", g.text[s.in].size());
        emit(s.key, buf);
    }
    snprintf(buf, sizeof(buf), "%d", k_large_perm_count);
    emit("large_token_permissions", buf);
    cpu_set_t cpus;
    // Counts the CPUs this process may run on, which can be fewer than the machine has; 0 means
    // the call failed.
    int nproc = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    snprintf(buf, sizeof(buf), "%d", nproc);
    emit("nproc", buf);
    emit("yyjson", YYJSON_VERSION_STRING);
    emit("peers", peer_names());
}
