// Proves that every token gives either exactly its one rejection message or a whole, strict,
// minified claims document, byte for byte the one that follows from the payload as decoded
// independently here.
#include "fuzz_support.h"

namespace {

const fz::Member kClaims[] = {
    {"sub", fz::Type::Str},        {"email", fz::Type::Str},   {"iss", fz::Type::Str},
    {"exp", fz::Type::Int},        {"iat", fz::Type::Int},     {"isExpired", fz::Type::Bool},
    {"isAdmin", fz::Type::Bool},   {"hasValidGuid", fz::Type::Bool},
    {"permissions", fz::Type::StrArr}};

/* A text claim: the string up to its first NUL, or "" when it is not a string. */
std::string text_claim(yyjson_val *v) {
    const char *s = yyjson_get_str(v);
    return s ? std::string(s) : std::string();
}

/* A time claim: a number truncated toward zero; the lowest value when it does
 * not fit in 64 bits; 0 when it is not a number. */
int64_t time_claim(yyjson_val *v) {
    if (!yyjson_is_num(v)) return 0;
    double d = yyjson_get_num(v);
    if (!(d < 9223372036854775808.0) || d < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::Args args(data, size, 2);
    const char *jwt = args.get(0);
    int64_t now = fz::parse_time(args.get(1));

    fz::set_sentinel(size % 2 == 0);
    char *claims = kdauth_parse_jwt_claims_json(jwt, now);

    if (!fz::has_token_shape(jwt)) {
        fz::check_rejected(claims, KDAUTH_TEXT_MALFORMED_JWT);
        return 0;
    }
    const char *dot1 = strchr(jwt, '.');
    const char *dot2 = strchr(dot1 + 1, '.');
    std::string segment(dot1 + 1, static_cast<size_t>(dot2 - dot1 - 1));
    std::string payload;
    if (!fz::b64url_decode(segment.data(), segment.size(), payload)) {
        fz::check_rejected(claims, KDAUTH_TEXT_INVALID_PAYLOAD);
        return 0;
    }
    fz::Doc pd(yyjson_read(payload.data(), payload.size(), 0));
    yyjson_val *p = pd.root();
    if (!yyjson_is_obj(p)) {
        fz::check_rejected(claims, KDAUTH_TEXT_NOT_OBJECT);
        return 0;
    }

    /* Accepted: no allocation fails here and every string is valid UTF-8, so
     * the document must be there. */
    FZ_CHECK(claims != nullptr);
    FZ_CHECK_ERR("");
    fz::Doc cd(fz::read_document(claims, kClaims, sizeof kClaims / sizeof kClaims[0]));

    /* The whole document, from the payload as read here. */
    std::string sub = text_claim(yyjson_obj_get(p, "sub"));
    int64_t exp = time_claim(yyjson_obj_get(p, "exp"));
    std::vector<std::string> perms;
    bool admin = false;
    yyjson_val *pa = yyjson_obj_get(p, "permissions");
    size_t idx, max;
    yyjson_val *e;
    if (yyjson_is_arr(pa)) {
        yyjson_arr_foreach(pa, idx, max, e) {
            if (!yyjson_is_str(e)) continue;
            perms.push_back(text_claim(e));
            admin = admin || perms.back() == "admin";
        }
    }
    FZ_CHECK(kdtest::claims_doc(sub, text_claim(yyjson_obj_get(p, "email")),
                                text_claim(yyjson_obj_get(p, "iss")), exp,
                                time_claim(yyjson_obj_get(p, "iat")), now > 0 && exp > 0 && now >= exp,
                                admin, fz::is_guid(sub.c_str()), perms) == claims);

    /* The header and signature segments take no part beyond their shape. */
    std::string other = "h." + segment + ".s";
    char *again = kdauth_parse_jwt_claims_json(other.c_str(), now);
    FZ_CHECK(again != nullptr && strcmp(again, claims) == 0);
    kdauth_free(again);
    kdauth_free(claims);
    return 0;
}
