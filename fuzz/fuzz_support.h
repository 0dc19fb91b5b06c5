/*
 * fuzz_support.h - shared helpers of the fuzz targets
 *
 * Splitting one fuzz input into several arguments, strict reading of the
 * documents the library writes, the last-error protocol, and small reference
 * predicates (token shape, GUID text, base URL, base64url payload) that the
 * targets check the exports against. The expected documents themselves come
 * from tests/kdauth_expected.h, which every test program shares. Every
 * violated property aborts, so libFuzzer and the replay driver both report it
 * as a crash.
 */
#ifndef KDAUTH_FUZZ_SUPPORT_H
#define KDAUTH_FUZZ_SUPPORT_H

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/kdauth_expected.h"
#include "kdauth.h"
#include "kdauth_contract.h"
#include "yyjson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fz {

[[noreturn]] inline void fail(const char *what, const char *file, int line) {
    fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
    fflush(stderr);
    abort();
}

#define FZ_CHECK(cond)                                        \
    do {                                                      \
        if (!(cond)) ::fz::fail(#cond, __FILE__, __LINE__);   \
    } while (0)

/* The last-error text must be exactly `want`. */
inline void check_err(const char *want, const char *file, int line) {
    const char *got = kdauth_last_error();
    if (got == nullptr || strcmp(got, want) != 0) {
        fprintf(stderr, "%s:%d: last error is \"%s\", expected \"%s\"\n", file, line,
                got ? got : "(null)", want);
        fflush(stderr);
        abort();
    }
}
#define FZ_CHECK_ERR(want) ::fz::check_err((want), __FILE__, __LINE__)

/*------------------------------------------------------------------------------
 * Arguments
 *----------------------------------------------------------------------------*/

/* The fuzz input cut at NUL bytes: part i is argument i, a missing part is a
 * NULL argument, an empty part the empty text. Parts beyond `max_parts` are
 * ignored, so no argument ever holds a NUL. */
class Args {
public:
    Args(const uint8_t *data, size_t size, size_t max_parts) {
        const char *p = reinterpret_cast<const char *>(data);
        const char *end = p + size;
        while (parts_.size() < max_parts) {
            size_t left = static_cast<size_t>(end - p);
            const char *nul = static_cast<const char *>(memchr(p, '\0', left));
            const char *stop = nul ? nul : end;
            parts_.emplace_back(p, static_cast<size_t>(stop - p));
            if (!nul) break;
            p = nul + 1;
        }
    }
    const char *get(size_t i) const { return i < parts_.size() ? parts_[i].c_str() : nullptr; }
    const std::string &str(size_t i) const {
        static const std::string none;
        return i < parts_.size() ? parts_[i] : none;
    }
    size_t count() const { return parts_.size(); }

private:
    std::vector<std::string> parts_;
};

/* A time argument in decimal; missing, empty or not a number gives 0, and
 * values beyond 64 bits saturate. */
inline int64_t parse_time(const char *text) {
    if (text == nullptr) return 0;
    return static_cast<int64_t>(strtoll(text, nullptr, 10));
}

/*------------------------------------------------------------------------------
 * Last-error sentinels
 *----------------------------------------------------------------------------*/

/* Leaves a known text in the calling thread's buffer and returns it: the text
 * of a rejected cookie value (KDAUTH_TEXT_INVALID_JWT) or, with `empty`, the
 * empty text (a cookie value that succeeds). */
inline const char *set_sentinel(bool empty) {
    char *v = kdauth_build_cookie_value(empty ? "a.b.c" : nullptr);
    FZ_CHECK((v != nullptr) == empty);
    kdauth_free(v);
    const char *want = empty ? "" : KDAUTH_TEXT_INVALID_JWT;
    FZ_CHECK_ERR(want);
    return want;
}

/* Leaves KDAUTH_TEXT_MALFORMED_JWT, a text that neither login transport export
 * writes. */
inline const char *set_foreign_sentinel() {
    FZ_CHECK(kdauth_parse_jwt_claims_json(nullptr, 0) == nullptr);
    FZ_CHECK_ERR(KDAUTH_TEXT_MALFORMED_JWT);
    return KDAUTH_TEXT_MALFORMED_JWT;
}

/* A refused call: NULL, with exactly `message` left in the buffer. */
inline void check_rejected(char *result, const char *message) {
    FZ_CHECK(result == nullptr);
    FZ_CHECK_ERR(message);
}

/*------------------------------------------------------------------------------
 * JSON
 *----------------------------------------------------------------------------*/

/* Owns an immutable document. */
struct Doc {
    yyjson_doc *d = nullptr;
    Doc() = default;
    explicit Doc(yyjson_doc *doc) : d(doc) {}
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
    ~Doc() { yyjson_doc_free(d); }
    yyjson_val *root() const { return yyjson_doc_get_root(d); }
};

enum class Type { Str, Int, Bool, Null, StrArr };

struct Member {
    const char *key;
    Type type;
};

inline bool is_type(yyjson_val *v, Type t) {
    switch (t) {
    case Type::Str: return yyjson_is_str(v);
    case Type::Int:
        return yyjson_is_sint(v) || (yyjson_is_uint(v) && yyjson_get_uint(v) <= INT64_MAX);
    case Type::Bool: return yyjson_is_bool(v);
    case Type::Null: return yyjson_is_null(v);
    case Type::StrArr: {
        if (!yyjson_is_arr(v)) return false;
        size_t idx, max;
        yyjson_val *e;
        yyjson_arr_foreach(v, idx, max, e) {
            if (!yyjson_is_str(e)) return false;
        }
        return true;
    }
    }
    return false;
}

inline int64_t get_i64(yyjson_val *v) {
    return yyjson_is_sint(v) ? yyjson_get_sint(v) : static_cast<int64_t>(yyjson_get_uint(v));
}

inline bool str_eq(yyjson_val *v, const char *s, size_t n) {
    return yyjson_is_str(v) && yyjson_get_len(v) == n && memcmp(yyjson_get_str(v), s, n) == 0;
}
inline bool str_eq(yyjson_val *v, const std::string &s) { return str_eq(v, s.data(), s.size()); }

/* Reads `text` as one strict JSON object whose members are exactly `members`,
 * in that order and of those types, and checks that the text is minified the
 * way the writer writes it: written again with no flags it gives the same
 * bytes. Returns the document. */
inline yyjson_doc *read_document(const char *text, const Member *members, size_t count) {
    FZ_CHECK(text != nullptr);
    size_t len = strlen(text);
    yyjson_doc *doc = yyjson_read(text, len, 0);
    FZ_CHECK(doc != nullptr);
    yyjson_val *root = yyjson_doc_get_root(doc);
    FZ_CHECK(yyjson_is_obj(root));
    FZ_CHECK(yyjson_obj_size(root) == count);
    size_t idx, max;
    yyjson_val *key, *val;
    yyjson_obj_foreach(root, idx, max, key, val) {
        FZ_CHECK(str_eq(key, members[idx].key, strlen(members[idx].key)));
        FZ_CHECK(is_type(val, members[idx].type));
    }
    size_t out_len = 0;
    char *again = yyjson_write(doc, 0, &out_len);
    FZ_CHECK(again != nullptr);
    FZ_CHECK(out_len == len && memcmp(again, text, len) == 0);
    free(again);
    return doc;
}

/* True when the JSON writer accepts the bytes as a string value (valid UTF-8
 * by the writer's own rule). */
inline bool writable(const char *s, size_t n) {
    yyjson_mut_doc *d = yyjson_mut_doc_new(nullptr);
    FZ_CHECK(d != nullptr);
    yyjson_mut_doc_set_root(d, yyjson_mut_strn(d, s, n));
    size_t len = 0;
    char *out = yyjson_mut_write(d, 0, &len);
    bool ok = out != nullptr;
    free(out);
    yyjson_mut_doc_free(d);
    return ok;
}

/* A JSON object text {"<key>":"<value>"} built by the writer; empty when the
 * value is not writable. */
inline std::string one_member_object(const char *key, const std::string &value) {
    yyjson_mut_doc *d = yyjson_mut_doc_new(nullptr);
    FZ_CHECK(d != nullptr);
    yyjson_mut_val *root = yyjson_mut_obj(d);
    yyjson_mut_doc_set_root(d, root);
    FZ_CHECK(yyjson_mut_obj_add_strn(d, root, key, value.data(), value.size()));
    size_t len = 0;
    char *out = yyjson_mut_write(d, 0, &len);
    std::string text = out ? std::string(out, len) : std::string();
    free(out);
    yyjson_mut_doc_free(d);
    return text;
}

/*------------------------------------------------------------------------------
 * Reference predicates
 *----------------------------------------------------------------------------*/

inline bool is_alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

inline bool is_token_ch(unsigned char c) { return is_alnum(c) || c == '-' || c == '_' || c == '='; }

/* Three non-empty segments of [A-Za-z0-9_=-] joined by two dots. */
inline bool has_token_shape(const char *s, size_t n) {
    if (n == 0) return false;
    int dots = 0;
    size_t seg = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '.') {
            if (seg == 0) return false;
            dots++;
            seg = 0;
        } else if (!is_token_ch(c)) {
            return false;
        } else {
            seg++;
        }
    }
    return dots == 2 && seg != 0;
}
inline bool has_token_shape(const char *s) { return s != nullptr && has_token_shape(s, strlen(s)); }

inline bool is_hex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool is_guid(const char *s, size_t n) {
    if (n != 36) return false;
    for (size_t i = 0; i < 36; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool dash_pos = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_pos ? c != '-' : !is_hex(c)) return false;
    }
    return true;
}
inline bool is_guid(const char *s) { return s != nullptr && is_guid(s, strlen(s)); }

/* "https://" or "http://", more than 8 bytes, no byte below 0x21 and no DEL. */
inline bool is_http_base(const char *s) {
    if (s == nullptr) return false;
    if (strncmp(s, "https://", 8) != 0 && strncmp(s, "http://", 7) != 0) return false;
    size_t n = strlen(s);
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x21 || c == 0x7F) return false;
    }
    return n > 8;
}

/* Length of a base with every trailing '/' discounted. */
inline size_t trimmed_len(const char *s) {
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == '/') n--;
    return n;
}

/* Lenient base64url of a payload segment: trailing '=' dropped, leftover bits
 * ignored; false for a segment of '=' only or a byte without a value. */
inline bool b64url_decode(const char *in, size_t n, std::string &out) {
    while (n > 0 && in[n - 1] == '=') n--;
    if (n == 0) return false;
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '-' || c == '+') v = 62;
        else if (c == '_' || c == '/') v = 63;
        else return false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

}  // namespace fz

#endif /* KDAUTH_FUZZ_SUPPORT_H */
