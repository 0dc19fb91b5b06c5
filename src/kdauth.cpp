/*
 * kdauth - session token library (libbrindel-tarnwave-auth-session.so)
 *
 * Turns a session token (a JWT whose payload alone is decoded; the signature
 * is never verified) into a claims document and a session policy, and builds
 * the texts that start or carry a session: the login request document, the
 * web login URL and the session cookie value.
 *
 * The library performs no I/O, reads no clock, logs nothing and keeps no
 * state between calls except one last-error text per thread. Every result is
 * a malloc'ed string that the caller releases with kdauth_free(). All JSON is
 * read, built and written with yyjson in one way: strict reading (no flags),
 * documents built member by member, minified writing (no flags).
 *
 * Documents are written whole or not at all: when a member, an array element
 * or the written text cannot be allocated, the export returns NULL with the
 * last-error text emptied, never a document that silently lacks a member.
 */
#include "kdauth.h"

#include <malloc.h> /* malloc_usable_size: glibc, wasi-libc, Android (exported at API 28) */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "yyjson.h"

/* The token-shape scan uses SSE2 where it is there (every x86-64), and
 * WebAssembly SIMD through the same intrinsics in kdauth.wasm; other
 * targets, and builds with KDAUTH_NO_SIMD, take the byte loop. */
#if defined(__SSE2__) && !defined(KDAUTH_NO_SIMD)
#define KDAUTH_SSE2 1
#include <emmintrin.h>
#elif defined(__wasm_simd128__) && !defined(KDAUTH_NO_SIMD)
#define KDAUTH_SSE2 1
#include "wasm/sse2_compat.h"
#endif

/* The two default base URLs are build settings, defined in one place: the
 * CMake cache variables of the same names, which the library target passes. */
#if !defined(KDAUTH_DEFAULT_DIST_BASE_URL) || !defined(KDAUTH_DEFAULT_HUB_BASE_URL)
#error "KDAUTH_DEFAULT_DIST_BASE_URL and KDAUTH_DEFAULT_HUB_BASE_URL are not defined: build with CMake, or define both as the CMake cache variables of these names would"
#endif

#if defined(__GNUC__) || defined(__clang__)
#define KDAUTH_INLINE inline __attribute__((always_inline))
#else
#define KDAUTH_INLINE inline
#endif

namespace {

/*==============================================================================
 * MARK: - Library frame (Private)
 *============================================================================*/

constexpr char version_text[] = KDAUTH_VERSION_STRING;
constexpr int abi_version = KDAUTH_ABI_VERSION;
constexpr char default_dist_base[] = KDAUTH_DEFAULT_DIST_BASE_URL;
constexpr char default_hub_base[] = KDAUTH_DEFAULT_HUB_BASE_URL;

/* The fixed error texts: the only ones ever written to the last-error buffer. */
constexpr char err_malformed_jwt[] = "malformed jwt";
constexpr char err_bad_payload[] = "invalid jwt base64url payload";
constexpr char err_not_object[] = "jwt payload is not json object";
constexpr char err_invalid_jwt[] = "invalid jwt";
constexpr char err_invalid_base[] = "invalid auth_base_url";
constexpr char err_invalid_email[] = "invalid email";
constexpr char err_empty_password[] = "empty password";

constexpr size_t last_err_size = 256;
static_assert(sizeof(err_not_object) <= last_err_size, "messages fit the buffer");

/* One buffer per thread, zero-filled when the thread first touches it. A
 * plain array with constant initialisation needs no TLS init wrapper. */
thread_local char g_last_err[last_err_size];

/** Copies a fixed message into the calling thread's buffer, always NUL-terminated. */
void set_err(const char *msg) {
    size_t n = strlen(msg);
    if (n >= last_err_size) n = last_err_size - 1;
    memcpy(g_last_err, msg, n);
    g_last_err[n] = '\0';
}

/** Empties the calling thread's buffer: only its first byte is written. */
void clear_err() { g_last_err[0] = '\0'; }

/** Overwrites `n` bytes at `p` with zeros. The empty asm statement takes the
 * pointer and clobbers memory, so the compiler must assume the zeros are read
 * and cannot drop the stores, even right before the block is freed. Needs
 * nothing from the C library beyond memset (Android 9 has no explicit_bzero). */
void wipe(void *p, size_t n) {
    if (!p || n == 0) return;
#if defined(__GNUC__) || defined(__clang__)
    memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else /* a call through a volatile pointer cannot be dropped either */
    static void *(*const volatile memset_v)(void *, int, size_t) = memset;
    memset_v(p, 0, n);
#endif
}

/** Owns a malloc'ed buffer (a temporary of one call). */
struct heap_buf {
    char *p = nullptr;
    heap_buf() = default;
    explicit heap_buf(char *q) : p(q) {}
    heap_buf(const heap_buf &) = delete;
    heap_buf &operator=(const heap_buf &) = delete;
    ~heap_buf() { free(p); }
};

/** Owns a read document. */
struct read_doc {
    yyjson_doc *d;
    explicit read_doc(yyjson_doc *doc) : d(doc) {}
    read_doc(const read_doc &) = delete;
    read_doc &operator=(const read_doc &) = delete;
    ~read_doc() { yyjson_doc_free(d); }
};

/** Owns a mutable document whose root is a new object (both NULL without memory). */
struct mut_doc {
    yyjson_mut_doc *d;
    yyjson_mut_val *root = nullptr;
    /** `alc` NULL: yyjson's default allocator. */
    explicit mut_doc(const yyjson_alc *alc = nullptr) : d(yyjson_mut_doc_new(alc)) {
        if (d) {
            root = yyjson_mut_obj(d);
            if (root) yyjson_mut_doc_set_root(d, root);
        }
    }
    mut_doc(const mut_doc &) = delete;
    mut_doc &operator=(const mut_doc &) = delete;
    ~mut_doc() { yyjson_mut_doc_free(d); }
    bool ok() const { return root != nullptr; }

    /* Each add reports whether the member was appended. They are inlined so
     * that the literal keys stay visible to yyjson, which then measures them
     * and marks them as needing no escapes at compile time. */
    KDAUTH_INLINE bool add_str(const char *key, const char *s, size_t n) {
        return yyjson_mut_obj_add_strncpy(d, root, key, s, n);
    }
    KDAUTH_INLINE bool add_str(const char *key, const char *s) {
        return add_str(key, s, strlen(s));
    }
    KDAUTH_INLINE bool add_bool(const char *key, bool v) {
        return yyjson_mut_obj_add_bool(d, root, key, v);
    }
    KDAUTH_INLINE bool add_sint(const char *key, int64_t v) {
        return yyjson_mut_obj_add_sint(d, root, key, v);
    }
    KDAUTH_INLINE bool add_val(const char *key, yyjson_mut_val *v) {
        return yyjson_mut_obj_add_val(d, root, key, v);
    }

    /** Writes the document minified; NULL without memory or on invalid UTF-8. */
    char *write(size_t *len, const yyjson_alc *alc = nullptr) const {
        return yyjson_mut_write_opts(d, 0, alc, len, nullptr);
    }
};

/** Returns whether `a + b` overflows, storing the sum otherwise. */
bool size_add_overflows(size_t a, size_t b, size_t *sum) {
    if (a > SIZE_MAX - b) return true;
    *sum = a + b;
    return false;
}

/** Returns a new NUL-terminated copy of `n` bytes at `s`, or NULL. */
char *dup_bytes(const char *s, size_t n) {
    size_t size;
    if (size_add_overflows(n, 1, &size)) return nullptr;
    char *out = static_cast<char *>(malloc(size));
    if (!out) return nullptr;
    memcpy(out, s, n);
    out[n] = '\0';
    return out;
}

/* Where size_t is 32 bits (wasm32, 32-bit Android), sizes computed from
 * texts of hundreds of MiB wrap: yyjson's writer reserves six bytes per byte
 * of a string, and adds that to a pointer. A call whose texts could make any
 * document, URL or temporary larger than max_output_32 is refused with the
 * out-of-memory outcome instead. The worst cases below count every text byte
 * at six written bytes (a control character escaped as \u00XX) and every
 * member or element at the writer's 32-byte reserve; a document written as a
 * string into another (the login request's body) counts six times again.
 * 64 MiB of reserve stays far from a wrap: a 32-bit process never has blocks
 * ending that close to the top of its address space, and kdauth.wasm's memory
 * ends at 2 GiB. The claims step refuses a token whose claims could pass the
 * bound (above 4 MiB); the session policy takes that as any other token
 * whose claims cannot be read (guest) and bounds only what it writes itself.
 * 64-bit builds have no such bound. */
#if SIZE_MAX <= UINT32_MAX
constexpr uint64_t max_output_32 = uint64_t(64) << 20;
uint64_t len64(const char *s) { return s ? strlen(s) : 0; }
/* n bytes of token decode to 3n/4 bytes of payload, whose strings fill the
 * claims document: each at six bytes a byte, each element (at least three
 * bytes of payload) at 32 */
uint64_t claims_worst(const char *jwt) { return 16 * len64(jwt) + 1024; }
#define KDAUTH_TOO_LARGE(worst) ((worst) > max_output_32)
#else
#define KDAUTH_TOO_LARGE(worst) false
#endif

/** The length of a string literal, its NUL not counted. */
template <size_t N>
constexpr size_t lit_len(const char (&)[N]) {
    return N - 1;
}

/** Returns the length of `base` with every trailing '/' discounted. */
size_t trimmed_len(const char *base) {
    size_t n = strlen(base);
    while (n > 0 && base[n - 1] == '/') n--;
    return n;
}

/*==============================================================================
 * MARK: - Syntax checks and decoding (Private)
 *
 * Token shape: three non-empty segments of [A-Za-z0-9_=-] joined by exactly
 * two dots. The payload segment is base64url (RFC 4648 section 5), decoded
 * leniently: any number of trailing '=' is dropped, the length need not be a
 * multiple of 4, leftover bits are ignored and '+' and '/' have their
 * standard base64 values. A '=' before the last non-'=' byte is refused.
 *============================================================================*/

/** Returns whether `c` is a hexadecimal digit (ASCII, either case). */
int is_hex_ch(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/** Returns whether `c` belongs to the token alphabet (base64url plus '='). */
int is_b64url_ch(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '=';
}

/** Returns the base64 value of `c` (both alphabets), or -1 ('=' included). */
constexpr int b64url_val(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-' || c == '+') return 62;
    if (c == '_' || c == '/') return 63;
    return -1;
}

/** `b64url_val` of every byte, looked up by the decoder's inner loop. */
struct b64url_table {
    int8_t v[256];
    constexpr b64url_table() : v() {
        for (int c = 0; c < 256; c++) v[c] = static_cast<int8_t>(b64url_val(static_cast<unsigned char>(c)));
    }
};
constexpr b64url_table b64url_values;

/** The payload segment of a token in token shape. */
struct jwt_parts {
    const char *payload;
    size_t payload_len;
};

#if defined(KDAUTH_SSE2)
/** Returns the mask of the bytes of `v` in [lo, hi] (lo at most 0x80): the
 * range is shifted to start at -128 so that one signed compare tests it. */
KDAUTH_INLINE __m128i bytes_in_range(__m128i v, char lo, char hi) {
    __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(-128 - lo)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + (hi - lo) + 1)));
}

/** Returns the mask of the bytes of `v` in the token alphabet or '.'. Setting
 * bit 5 maps exactly 'A'-'Z' and 'a'-'z' onto 'a'-'z'; '-', '.' and the digits
 * are the range '-'..'9' without '/'. */
KDAUTH_INLINE __m128i token_bytes(__m128i v) {
    __m128i letters = bytes_in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
    __m128i digits_dash_dot =
        _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), bytes_in_range(v, '-', '9'));
    __m128i signs = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')),
                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('=')));
    return _mm_or_si128(_mm_or_si128(letters, digits_dash_dot), signs);
}
#endif

/** Checks token shape and locates the payload segment. One pass to find the
 * length, then one over the bytes, 32 at a time where SSE2 is there. */
bool jwt_shape(const char *jwt, jwt_parts *parts) {
    if (!jwt || !*jwt) return false;
    size_t n = strlen(jwt);
    size_t dot[2];
    int dots = 0;
    size_t i = 0;
#if defined(KDAUTH_SSE2)
    const __m128i dot_v = _mm_set1_epi8('.');
    for (; i + 32 <= n; i += 32) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(jwt + i));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(jwt + i + 16));
        if (_mm_movemask_epi8(_mm_and_si128(token_bytes(lo), token_bytes(hi))) != 0xFFFF)
            return false;
        unsigned dm = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, dot_v))) |
                      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, dot_v))) << 16;
        while (dm) {
            if (dots == 2) return false;
            dot[dots++] = i + static_cast<size_t>(__builtin_ctz(dm));
            dm &= dm - 1;
        }
    }
#endif
    for (; i < n; i++) {
        if (jwt[i] == '.') {
            if (dots == 2) return false;
            dot[dots++] = i;
        } else if (!is_b64url_ch(jwt[i])) {
            return false;
        }
    }
    /* exactly two dots, and no segment empty */
    if (dots != 2 || dot[0] == 0 || dot[1] == dot[0] + 1 || dot[1] == n - 1) return false;
    parts->payload = jwt + dot[0] + 1;
    parts->payload_len = dot[1] - dot[0] - 1;
    return true;
}

/** Returns whether `jwt` has token shape; false for NULL and "". */
int validate_jwt_shape(const char *jwt) {
    jwt_parts parts;
    return jwt_shape(jwt, &parts);
}

/** Returns whether `url` may serve as a base URL: an http(s) prefix, more
 * than 8 bytes, and no control byte, space or DEL anywhere. */
int is_valid_http_base(const char *url) {
    static constexpr char https[] = "https://";
    static constexpr char http[] = "http://";
    if (!url) return 0;
    if (strncmp(url, https, lit_len(https)) != 0 && strncmp(url, http, lit_len(http)) != 0)
        return 0;
    size_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(url); *p; p++, n++) {
        if (*p < 0x21 || *p == 0x7F) return 0;
    }
    return n > lit_len(https); /* a byte past "https://", two past "http://" */
}

/** Decodes `in_len` base64url bytes into a new NUL-terminated buffer holding
 * `*out_len` bytes, or returns NULL (nothing to decode, a byte without a value,
 * or no memory). Never reads past `in_len`. Four characters make three bytes;
 * a final group of 2 or 3 characters makes 1 or 2 bytes, its leftover bits
 * dropped, and a lone final character makes none. */
char *b64url_decode(const char *in, size_t in_len, size_t *out_len) {
    while (in_len > 0 && in[in_len - 1] == '=') in_len--;
    if (in_len == 0) return nullptr;
    /* (3 * in_len) / 4 + 4, computed without overflow */
    size_t max_out = (in_len / 4) * 3 + ((in_len % 4) * 3) / 4 + 4;
    char *out = static_cast<char *>(malloc(max_out));
    if (!out) return nullptr;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in);
    const int8_t *val = b64url_values.v;
    size_t j = 0, i = 0;
    for (; i + 4 <= in_len; i += 4) {
        int a = val[p[i]], b = val[p[i + 1]], c = val[p[i + 2]], d = val[p[i + 3]];
        if ((a | b | c | d) < 0) {
            free(out);
            return nullptr;
        }
        uint32_t v = static_cast<uint32_t>(a) << 18 | static_cast<uint32_t>(b) << 12 |
                     static_cast<uint32_t>(c) << 6 | static_cast<uint32_t>(d);
        out[j] = static_cast<char>(v >> 16);
        out[j + 1] = static_cast<char>((v >> 8) & 0xFF);
        out[j + 2] = static_cast<char>(v & 0xFF);
        j += 3;
    }
    uint32_t acc = 0;
    int bits = 0;
    for (; i < in_len; i++) {
        int v = val[p[i]];
        if (v < 0) {
            free(out);
            return nullptr;
        }
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[j++] = static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    out[j] = '\0';
    *out_len = j;
    return out;
}

/*==============================================================================
 * MARK: - Claims (Private)
 *============================================================================*/

/** Returns the string value of `v` up to its first NUL byte, or "" when `v`
 * is missing or not a string. */
const char *str_or_empty(yyjson_val *v) {
    const char *s = yyjson_get_str(v);
    return s ? s : "";
}

/** Converts a claim time to seconds: the number truncated toward zero, or
 * INT64_MIN when it does not fit (2^63 and above as well); 0 when `v` is
 * missing or not a number. */
int64_t claim_time(yyjson_val *v) {
    if (!yyjson_is_num(v)) return 0;
    double d = yyjson_get_num(v);
    /* the range test comes first: converting a double outside it is undefined */
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

/** Builds and writes the claims document of `jwt` (see the header). On a
 * rejected token sets its message and returns NULL; otherwise empties the
 * last error and returns the text (NULL without memory), its length in
 * `*len` when not NULL. */
char *claims_json(const char *jwt, int64_t now_epoch, size_t *len) {
    jwt_parts parts;
    if (!jwt_shape(jwt, &parts)) {
        set_err(err_malformed_jwt);
        return nullptr;
    }
    if (KDAUTH_TOO_LARGE(claims_worst(jwt))) {
        clear_err();
        return nullptr;
    }
    size_t dec_len = 0;
    char *decoded = b64url_decode(parts.payload, parts.payload_len, &dec_len);
    if (!decoded) {
        set_err(err_bad_payload);
        return nullptr;
    }
    read_doc payload(yyjson_read(decoded, dec_len, 0));
    free(decoded);
    yyjson_val *in = yyjson_doc_get_root(payload.d);
    if (!yyjson_is_obj(in)) {
        set_err(err_not_object);
        return nullptr;
    }

    /* look up: the first occurrence of each key counts */
    const char *sub = str_or_empty(yyjson_obj_get(in, "sub"));
    const char *email = str_or_empty(yyjson_obj_get(in, "email"));
    const char *iss = str_or_empty(yyjson_obj_get(in, "iss"));
    int64_t exp_ts = claim_time(yyjson_obj_get(in, "exp"));
    int64_t iat_ts = claim_time(yyjson_obj_get(in, "iat"));
    yyjson_val *perms = yyjson_obj_get(in, "permissions");

    bool is_expired = now_epoch > 0 && exp_ts > 0 && now_epoch >= exp_ts;
    bool has_valid_guid = kdauth_is_valid_guid(sub) == 0;

    clear_err();
    mut_doc out;
    if (!out.ok()) return nullptr;
    yyjson_mut_val *perms_arr = yyjson_mut_arr(out.d);
    if (!perms_arr) return nullptr;
    bool is_admin = false;
    if (yyjson_is_arr(perms)) {
        size_t idx, max;
        yyjson_val *el;
        yyjson_arr_foreach(perms, idx, max, el) {
            const char *s = yyjson_get_str(el);
            if (!s) continue;
            if (!yyjson_mut_arr_add_strcpy(out.d, perms_arr, s)) return nullptr;
            if (strcmp(s, "admin") == 0) is_admin = true;
        }
    }

    bool whole = out.add_str("sub", sub) && out.add_str("email", email) &&
                 out.add_str("iss", iss) && out.add_sint("exp", exp_ts) &&
                 out.add_sint("iat", iat_ts) && out.add_bool("isExpired", is_expired) &&
                 out.add_bool("isAdmin", is_admin) &&
                 out.add_bool("hasValidGuid", has_valid_guid) &&
                 out.add_val("permissions", perms_arr);
    if (!whole) return nullptr;
    return out.write(len);
}

/*==============================================================================
 * MARK: - Session policy (Private)
 *============================================================================*/

/* The guest policy depends on no argument: always this text. */
constexpr char guest_policy[] =
    "{\"mode\":\"guest\",\"isSignedIn\":false,\"isAdmin\":false,"
    "\"canUseCloudLibrary\":false,\"canUseWishlist\":false,"
    "\"canImportLocalFiles\":true,\"canAddCustomFeeds\":true,"
    "\"userId\":null,\"email\":null,\"userFeedBaseURL\":null,"
    "\"playlistsApiURL\":null,\"worldApiURL\":null,\"searchApiURL\":null,"
    "\"wishlistApiURL\":null}";
static_assert(sizeof(guest_policy) == 288, "the guest policy is 287 bytes");

/* The copies live in fixed local arrays. A signed-in subject is a 36-byte
 * GUID, so the user-id cap only bounds the copy and never cuts one; the
 * e-mail cap is part of the document (at most 159 bytes). */
constexpr size_t user_id_size = 64; /* at most 63 bytes of the subject */
constexpr size_t email_size = 160;  /* at most 159 bytes of the e-mail */

/** Copies at most `cap` - 1 bytes of the valid UTF-8 text `s` into `dst`,
 * never ending inside a multi-byte character, and returns the length. */
size_t copy_utf8_prefix(char *dst, size_t cap, const char *s) {
    size_t n = strlen(s);
    if (n >= cap) {
        n = cap - 1;
        /* back up over continuation bytes to the start of the cut character */
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
    }
    memcpy(dst, s, n);
    dst[n] = '\0';
    return n;
}

/** An endpoint URL: base prefix, then up to two more pieces. Built in a local
 * buffer when it fits, on the heap otherwise; a URL is never cut. 512 bytes
 * hold every URL of a dist base up to 468 bytes and a hub base up to 485, so
 * real bases never touch the heap. */
class url_text {
public:
    url_text(const char *base, size_t blen, const char *a, size_t alen, const char *b = "",
             size_t bn = 0) {
        size_t n;
        if (size_add_overflows(blen, alen, &n) || size_add_overflows(n, bn, &n) ||
            size_add_overflows(n, 1, &n))
            return;
        char *dst = local_;
        if (n > sizeof(local_)) {
            heap_.p = static_cast<char *>(malloc(n));
            if (!heap_.p) return;
            dst = heap_.p;
        }
        memcpy(dst, base, blen);
        memcpy(dst + blen, a, alen);
        memcpy(dst + blen + alen, b, bn);
        dst[n - 1] = '\0';
        data_ = dst;
        len_ = n - 1;
    }
    const char *data() const { return data_; }
    size_t size() const { return len_; }

private:
    char local_[512];
    heap_buf heap_;
    const char *data_ = nullptr;
    size_t len_ = 0;
};

/** Adds an endpoint URL member; false when the URL or the member cannot be
 * allocated. */
KDAUTH_INLINE bool add_url(mut_doc &doc, const char *key, const url_text &url) {
    return url.data() && doc.add_str(key, url.data(), url.size());
}

/** Builds and writes the signed-in policy document; NULL without memory or
 * when a string is not valid UTF-8. */
char *signed_in_policy(bool is_admin, const char *user_id, size_t user_len, const char *email,
                       size_t email_len, const char *dist, size_t dlen, const char *hub,
                       size_t hlen) {
    static constexpr char music[] = "/music/";
    static constexpr char playlists[] = "/playlists/api?format=json";
    static constexpr char world[] = "/world/api";
    static constexpr char search[] = "/search/api";
    static constexpr char wishlist[] = "/wishlist/api/mine";

    mut_doc doc;
    if (!doc.ok()) return nullptr;
    bool whole = doc.add_str("mode", "signed_in") && doc.add_bool("isSignedIn", true) &&
                 doc.add_bool("isAdmin", is_admin) && doc.add_bool("canUseCloudLibrary", true) &&
                 doc.add_bool("canUseWishlist", true) &&
                 doc.add_bool("canImportLocalFiles", true) &&
                 doc.add_bool("canAddCustomFeeds", true) &&
                 doc.add_str("userId", user_id, user_len) &&
                 doc.add_str("email", email, email_len);
    if (!whole) return nullptr;
    whole = add_url(doc, "userFeedBaseURL",
                    url_text(dist, dlen, music, lit_len(music), user_id, user_len)) &&
            add_url(doc, "playlistsApiURL", url_text(hub, hlen, playlists, lit_len(playlists))) &&
            add_url(doc, "worldApiURL", url_text(hub, hlen, world, lit_len(world))) &&
            add_url(doc, "searchApiURL", url_text(hub, hlen, search, lit_len(search))) &&
            add_url(doc, "wishlistApiURL", url_text(hub, hlen, wishlist, lit_len(wishlist)));
    if (!whole) return nullptr;
    return doc.write(nullptr);
}

/** Decides guest or signed in for `jwt` at `now_epoch` and writes that policy
 * with the trimmed bases; NULL without memory. Leaves the last error to the
 * export. The decision reads the claims document back rather than the token's
 * payload, so that a policy never disagrees with the claims a caller gets for
 * the same token and time. */
char *session_policy(const char *jwt, int64_t now_epoch, const char *dist, size_t dlen,
                     const char *hub, size_t hlen) {
    bool signed_in = false, is_admin = false;
    char user_id[user_id_size] = {};
    char email[email_size] = {};
    size_t user_len = 0, email_len = 0;

    if (jwt && *jwt) {
        size_t claims_len = 0;
        char *claims = claims_json(jwt, now_epoch, &claims_len);
        if (claims) {
            read_doc cd(yyjson_read(claims, claims_len, 0));
            free(claims); /* holds no token: no wipe needed on the central road */
            yyjson_val *root = yyjson_doc_get_root(cd.d);
            bool expired = yyjson_is_true(yyjson_obj_get(root, "isExpired"));
            bool valid_guid = yyjson_is_true(yyjson_obj_get(root, "hasValidGuid"));
            if (valid_guid && !expired) {
                signed_in = true;
                is_admin = yyjson_is_true(yyjson_obj_get(root, "isAdmin"));
                const char *sub = yyjson_get_str(yyjson_obj_get(root, "sub"));
                const char *mail = yyjson_get_str(yyjson_obj_get(root, "email"));
                if (sub) user_len = copy_utf8_prefix(user_id, sizeof(user_id), sub);
                if (mail) email_len = copy_utf8_prefix(email, sizeof(email), mail);
            }
        }
    }
    if (!signed_in) return dup_bytes(guest_policy, lit_len(guest_policy));
    return signed_in_policy(is_admin, user_id, user_len, email, email_len, dist, dlen, hub, hlen);
}

/*==============================================================================
 * MARK: - Login transport (Private)
 *============================================================================*/

/** Returns whether `c` ends a token value in a header or URL. */
bool ends_token_value(unsigned char c) {
    return c == '\0' || c == '&' || c == ';' || c == '#' || c == ' ' || (c >= 0x09 && c <= 0x0D);
}

/** Returns whether `c` may stand right before a standalone "token=". */
bool is_token_key_boundary(char c) { return c == '?' || c == '&' || c == ';' || c == ' '; }

/** Returns whether `c` is left literal by the redirect's percent-encoding. */
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

/* The cookie name, also the first key that extraction looks for. */
constexpr char cookie_key[] = "qd_token=";
constexpr char token_key[] = "token=";

/** Owns a malloc'ed buffer that holds a secret: wiped whole before release. */
struct secret_buf {
    char *p = nullptr;
    size_t n = 0;
    secret_buf() = default;
    secret_buf(const secret_buf &) = delete;
    secret_buf &operator=(const secret_buf &) = delete;
    ~secret_buf() {
        wipe(p, n);
        free(p);
    }
};

/*
 * Allocators for the two documents of the login request and their written
 * texts, the only JSON that holds a password. yyjson copies each string into
 * blocks of its own and grows the text it writes with realloc, which may move
 * it and hand the old block back as it is; with these, every block is wiped
 * before it returns to the C allocator. All other documents use the default.
 */

/** Document blocks carry their size in front (yyjson releases a block
 * without saying how big it is), in a header that keeps malloc's alignment. */
constexpr size_t secret_hdr = alignof(max_align_t);

size_t secret_block_size(void *q) {
    size_t n;
    memcpy(&n, static_cast<char *>(q) - secret_hdr, sizeof n);
    return n;
}

void *secret_doc_malloc(void *, size_t n) {
    size_t total;
    if (size_add_overflows(n, secret_hdr, &total)) return nullptr;
    char *p = static_cast<char *>(malloc(total));
    if (!p) return nullptr;
    memcpy(p, &n, sizeof n);
    return p + secret_hdr;
}

void secret_doc_free(void *, void *q) {
    if (!q) return;
    wipe(q, secret_block_size(q));
    free(static_cast<char *>(q) - secret_hdr);
}

/** Always moves, so that the old block is wiped; it stays intact on failure. */
void *secret_doc_realloc(void *ctx, void *q, size_t, size_t n) {
    void *r = secret_doc_malloc(ctx, n);
    if (!r || !q) return r;
    size_t old = secret_block_size(q);
    memcpy(r, q, old < n ? old : n);
    secret_doc_free(ctx, q);
    return r;
}

constexpr yyjson_alc secret_doc_alc = {secret_doc_malloc, secret_doc_realloc, secret_doc_free,
                                       nullptr};

/** The writer's blocks stay plain malloc blocks, since the last one is the
 * result that kdauth_free releases. It grows one block at a time, so the
 * context only keeps the size of the current one. */
class secret_text_alc {
public:
    yyjson_alc alc{text_malloc, text_realloc, text_free, this};
    /** The size of the block last handed out. */
    size_t size() const { return size_; }

    secret_text_alc() = default;
    secret_text_alc(const secret_text_alc &) = delete;
    secret_text_alc &operator=(const secret_text_alc &) = delete;

private:
    void *cur_ = nullptr;
    size_t size_ = 0;

    static void *text_malloc(void *ctx, size_t n) {
        auto *self = static_cast<secret_text_alc *>(ctx);
        void *p = malloc(n);
        if (p) {
            self->cur_ = p;
            self->size_ = n;
        }
        return p;
    }
    static void *text_realloc(void *ctx, void *q, size_t old_n, size_t n) {
        auto *self = static_cast<secret_text_alc *>(ctx);
        if (q == self->cur_) old_n = self->size_;
        void *p = malloc(n);
        if (!p) return nullptr;
        if (q) {
            memcpy(p, q, old_n < n ? old_n : n);
            wipe(q, old_n);
            free(q);
        }
        self->cur_ = p;
        self->size_ = n;
        return p;
    }
    static void text_free(void *ctx, void *q) {
        auto *self = static_cast<secret_text_alc *>(ctx);
        if (q && q == self->cur_) {
            wipe(q, self->size_);
            self->cur_ = nullptr;
            self->size_ = 0;
        }
        free(q);
    }
};

}  // namespace

/*==============================================================================
 * MARK: - Library frame (Public)
 *============================================================================*/

extern "C" {

const char *kdauth_version(void) { return version_text; }

int kdauth_abi_version(void) { return abi_version; }

const char *kdauth_last_error(void) { return g_last_err; }

void kdauth_free(void *ptr) {
    /* every result is a malloc'ed text; some hold a token or a password. The
     * whole block, not only up to the first NUL: the caller may have cut the
     * text up in place. */
    if (!ptr) return;
    size_t n = malloc_usable_size(ptr);
#if defined(__GNUC__) || defined(__clang__)
    /* The usable size may exceed the size asked for, and writing it all is
     * allowed; but where this is inlined into the library's own calls the
     * compiler may know the size asked for, and _FORTIFY_SOURCE would stop
     * the wipe. Hide where the pointer comes from. */
    __asm__("" : "+r"(ptr));
#endif
    wipe(ptr, n);
    free(ptr);
}

/*==============================================================================
 * MARK: - Syntax checks (Public)
 *============================================================================*/

int kdauth_is_valid_guid(const char *guid) {
    if (!guid || strnlen(guid, 37) != 36) return -1;
    if (guid[8] != '-' || guid[13] != '-' || guid[18] != '-' || guid[23] != '-') return -1;
    bool ok = true;
    for (size_t i = 0; i < 36; i++) {
        if (i != 8 && i != 13 && i != 18 && i != 23) ok &= is_hex_ch(guid[i]) != 0;
    }
    return ok ? 0 : -1;
}

/*==============================================================================
 * MARK: - Claims and session policy (Public)
 *============================================================================*/

char *kdauth_parse_jwt_claims_json(const char *jwt, int64_t now_epoch) {
    return claims_json(jwt, now_epoch, nullptr);
}

char *kdauth_session_policy_json(const char *jwt, int64_t now_epoch, const char *dist_base_url,
                                 const char *hub_base_url) {
    const char *dist = dist_base_url && *dist_base_url ? dist_base_url : default_dist_base;
    const char *hub = hub_base_url && *hub_base_url ? hub_base_url : default_hub_base;
    /* what the policy writes: four URLs on the hub base, one on the dist
     * base, and members of bounded size. A token too large for the claims
     * step is one it cannot take: guest, as for every other claims failure. */
    if (KDAUTH_TOO_LARGE(6 * (4 * len64(hub) + len64(dist)) + 4096)) {
        clear_err();
        return nullptr;
    }
    char *out = session_policy(jwt, now_epoch, dist, trimmed_len(dist), hub, trimmed_len(hub));
    clear_err(); /* whatever the claims step left there */
    return out;
}

/*==============================================================================
 * MARK: - Login transport (Public)
 *============================================================================*/

char *kdauth_extract_token(const char *header_or_url) {
    static constexpr struct {
        const char *text;
        size_t len;
        bool needs_boundary;
    } keys[] = {{cookie_key, lit_len(cookie_key), false}, {token_key, lit_len(token_key), true}};

    if (!header_or_url || !*header_or_url) return nullptr;
    for (const auto &key : keys) {
        /* only the first occurrence of a key is examined */
        const char *pos = strstr(header_or_url, key.text);
        if (!pos) continue;
        if (key.needs_boundary && pos > header_or_url && !is_token_key_boundary(pos[-1])) {
            return nullptr;
        }
        const char *val = pos + key.len;
        const char *end = val;
        while (!ends_token_value(static_cast<unsigned char>(*end))) end++;
        size_t len = static_cast<size_t>(end - val);
        if (len == 0) continue;
        if (KDAUTH_TOO_LARGE(uint64_t(len))) return nullptr;
        char *tok = dup_bytes(val, len);
        if (!tok) return nullptr;
        if (validate_jwt_shape(tok)) return tok;
        wipe(tok, len);
        free(tok);
    }
    return nullptr;
}

char *kdauth_build_cookie_value(const char *jwt) {
    if (!validate_jwt_shape(jwt)) {
        set_err(err_invalid_jwt);
        return nullptr;
    }
    size_t tlen = strlen(jwt);
    size_t n;
    if (KDAUTH_TOO_LARGE(uint64_t(tlen) + sizeof(cookie_key))) return nullptr;
    if (size_add_overflows(tlen, sizeof(cookie_key), &n)) return nullptr;
    char *out = static_cast<char *>(malloc(n));
    if (!out) return nullptr;
    memcpy(out, cookie_key, lit_len(cookie_key));
    memcpy(out + lit_len(cookie_key), jwt, tlen + 1);
    clear_err();
    return out;
}

char *kdauth_build_login_request_json(const char *auth_base_url, const char *email,
                                      const char *password) {
    static constexpr char login_path[] = "/api/login";
    if (!is_valid_http_base(auth_base_url)) {
        set_err(err_invalid_base);
        return nullptr;
    }
    if (!email || !strchr(email, '@') || strlen(email) < 3) {
        set_err(err_invalid_email);
        return nullptr;
    }
    if (!password || !*password) {
        set_err(err_empty_password);
        return nullptr;
    }

    size_t blen = trimmed_len(auth_base_url);
    /* the body is written twice: as a document, then as a string member */
    if (KDAUTH_TOO_LARGE(36 * (len64(email) + len64(password)) + 6 * uint64_t(blen) + 4096))
        return nullptr;
    size_t url_size;
    if (size_add_overflows(blen, sizeof(login_path), &url_size)) return nullptr;
    heap_buf url(static_cast<char *>(malloc(url_size)));
    if (!url.p) return nullptr;
    memcpy(url.p, auth_base_url, blen);
    memcpy(url.p + blen, login_path, sizeof(login_path));
    size_t url_len = blen + lit_len(login_path);

    /* From here on every failure is one of memory or UTF-8: NULL, empty error. */
    clear_err();
    /* the password passes through both documents and both texts: each of
     * them, and every block yyjson gives up on the way, is wiped */
    secret_buf body;
    size_t body_len = 0;
    {
        mut_doc bdoc(&secret_doc_alc);
        if (!bdoc.ok() || !bdoc.add_str("email", email) || !bdoc.add_str("password", password))
            return nullptr;
        secret_text_alc body_alc;
        body.p = bdoc.write(&body_len, &body_alc.alc);
        if (!body.p) return nullptr;
        body.n = body_alc.size();
    }
    mut_doc doc(&secret_doc_alc);
    if (!doc.ok()) return nullptr;
    bool whole = doc.add_str("method", "POST") && doc.add_str("url", url.p, url_len) &&
                 doc.add_str("contentType", "application/json") &&
                 doc.add_str("body", body.p, body_len);
    if (!whole) return nullptr;
    secret_text_alc out_alc;
    return doc.write(nullptr, &out_alc.alc);
}

char *kdauth_build_web_login_url(const char *auth_base_url, const char *redirect_uri) {
    static constexpr char login_path[] = "/login";
    static constexpr char redirect_prefix[] = "/login?redirect=";
    static constexpr char hex[] = "0123456789ABCDEF";
    if (!is_valid_http_base(auth_base_url)) {
        set_err(err_invalid_base);
        return nullptr;
    }
    size_t blen = trimmed_len(auth_base_url);
    if (KDAUTH_TOO_LARGE(uint64_t(blen) + 3 * len64(redirect_uri) + 32)) return nullptr;

    if (!redirect_uri || !*redirect_uri) {
        size_t n;
        if (size_add_overflows(blen, sizeof(login_path), &n)) return nullptr;
        char *out = static_cast<char *>(malloc(n));
        if (!out) return nullptr;
        memcpy(out, auth_base_url, blen);
        memcpy(out + blen, login_path, sizeof(login_path));
        return out;
    }

    /* sized for the worst case, three bytes per redirect byte, in one allocation */
    size_t rlen = strlen(redirect_uri);
    size_t n;
    if (rlen > (SIZE_MAX - sizeof(redirect_prefix)) / 3 ||
        size_add_overflows(blen, 3 * rlen + sizeof(redirect_prefix), &n))
        return nullptr;
    char *out = static_cast<char *>(malloc(n));
    if (!out) return nullptr;
    memcpy(out, auth_base_url, blen);
    memcpy(out + blen, redirect_prefix, lit_len(redirect_prefix));
    size_t pos = blen + lit_len(redirect_prefix);
    for (size_t i = 0; i < rlen; i++) {
        unsigned char c = static_cast<unsigned char>(redirect_uri[i]);
        if (is_unreserved(c)) {
            out[pos++] = static_cast<char>(c);
        } else {
            out[pos++] = '%';
            out[pos++] = hex[c >> 4];
            out[pos++] = hex[c & 15];
        }
    }
    out[pos] = '\0';
    return out;
}

/*==============================================================================
 * MARK: - Self-test (Public)
 *============================================================================*/

int kdauth_selftest(void) {
    static constexpr char test_guid[] = "11111111-2222-3333-4444-555555555555";
    static constexpr int64_t test_time = 1700000000;
    /* payload: {"sub":"11111111-2222-3333-4444-555555555555",
     * "email":"selftest@example.com","exp":4102444800,"permissions":["admin"]} */
    static constexpr char test_jwt[] =
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
        "eyJzdWIiOiIxMTExMTExMS0yMjIyLTMzMzMtNDQ0NC01NTU1NTU1NTU1NTUiLCJlbWFpbCI6InNlbGZ0ZXN0"
        "QGV4YW1wbGUuY29tIiwiZXhwIjo0MTAyNDQ0ODAwLCJwZXJtaXNzaW9ucyI6WyJhZG1pbiJdfQ."
        "c2VsZnRlc3Qtc2lnbmF0dXJl";

    if (kdauth_is_valid_guid(test_guid) != 0) return 1;

    char *claims = kdauth_parse_jwt_claims_json(test_jwt, test_time);
    bool ok = claims && strstr(claims, "\"isAdmin\":true") && strstr(claims, "\"isExpired\":false");
    kdauth_free(claims);
    if (!ok) return 3;

    char *pol_guest = kdauth_session_policy_json(nullptr, test_time, nullptr, nullptr);
    ok = pol_guest && strstr(pol_guest, "\"mode\":\"guest\"");
    kdauth_free(pol_guest);
    if (!ok) return 4;

    char *pol_user =
        kdauth_session_policy_json(test_jwt, test_time, default_dist_base, default_hub_base);
    ok = pol_user && strstr(pol_user, "\"mode\":\"signed_in\"") && strstr(pol_user, test_guid);
    kdauth_free(pol_user);
    if (!ok) return 5;
    return 0;
}

}  // extern "C"
