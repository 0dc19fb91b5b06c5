// Proves that the session policy is the constant guest text unless the claims say signed in, and
// that a signed-in policy is byte for byte the document of a GUID "userId", a boundary-safe e-mail
// and whole URLs.
#include "fuzz_support.h"

#ifndef KDAUTH_DEFAULT_DIST_BASE_URL
#error "KDAUTH_DEFAULT_DIST_BASE_URL must name the library's built-in dist base"
#endif
#ifndef KDAUTH_DEFAULT_HUB_BASE_URL
#error "KDAUTH_DEFAULT_HUB_BASE_URL must name the library's built-in hub base"
#endif

namespace {

// the signed-in document's members and their types, from the expectations' table
const std::vector<fz::Member> kSignedIn = [] {
    std::vector<fz::Member> members;
    for (const kdtest::PolicyMember &m : kdtest::kPolicyMembers)
        members.push_back(
            {m.name, m.kind == kdtest::PolicyMember::Bool ? fz::Type::Bool : fz::Type::Str});
    return members;
}();

struct Verdict {
    bool signed_in = false;
    bool admin = false;
    std::string sub, email;
};

/* What the claims document says about the token. */
Verdict read_claims(const char *jwt, int64_t now) {
    Verdict v;
    if (jwt == nullptr || *jwt == '\0') return v;
    char *claims = kdauth_parse_jwt_claims_json(jwt, now);
    if (claims == nullptr) return v;
    fz::Doc cd(yyjson_read(claims, strlen(claims), 0));
    kdauth_free(claims);
    yyjson_val *c = cd.root();
    FZ_CHECK(yyjson_is_obj(c));
    if (!yyjson_is_true(yyjson_obj_get(c, "hasValidGuid")) ||
        yyjson_is_true(yyjson_obj_get(c, "isExpired")))
        return v;
    v.signed_in = true;
    v.admin = yyjson_is_true(yyjson_obj_get(c, "isAdmin"));
    v.sub = yyjson_get_str(yyjson_obj_get(c, "sub"));
    v.email = yyjson_get_str(yyjson_obj_get(c, "email"));
    return v;
}

/* The e-mail kept in a policy: at most 159 bytes, cut only between UTF-8
 * characters. */
std::string kept_email(const std::string &email) {
    size_t n = email.size();
    if (n <= 159) return email;
    n = 159;
    while (n > 0 && (static_cast<unsigned char>(email[n]) & 0xC0) == 0x80) n--;
    return email.substr(0, n);
}

std::string base(const char *arg, const char *fallback) {
    const char *b = arg && *arg ? arg : fallback;
    return std::string(b, fz::trimmed_len(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::Args args(data, size, 4);
    const char *jwt = args.get(0);
    int64_t now = fz::parse_time(args.get(1));
    const char *dist_arg = args.get(2);
    const char *hub_arg = args.get(3);

    Verdict v = read_claims(jwt, now);
    fz::set_sentinel(size % 2 == 0);
    char *policy = kdauth_session_policy_json(jwt, now, dist_arg, hub_arg);
    FZ_CHECK_ERR("");

    if (!v.signed_in) {
        FZ_CHECK(policy != nullptr && kdtest::kGuestPolicy == policy);
        kdauth_free(policy);
        return 0;
    }

    std::string dist = base(dist_arg, KDAUTH_DEFAULT_DIST_BASE_URL);
    std::string hub = base(hub_arg, KDAUTH_DEFAULT_HUB_BASE_URL);
    /* The only document that cannot be written is one with a base that is not
     * valid UTF-8. */
    if (!fz::writable(dist.data(), dist.size()) || !fz::writable(hub.data(), hub.size())) {
        FZ_CHECK(policy == nullptr);
        return 0;
    }
    FZ_CHECK(policy != nullptr);
    fz::Doc pd(fz::read_document(policy, kSignedIn.data(), kSignedIn.size()));
    FZ_CHECK(fz::is_guid(v.sub.c_str()));
    FZ_CHECK(kdtest::signed_in_policy(v.admin, v.sub, kept_email(v.email), dist, hub) == policy);
    kdauth_free(policy);
    return 0;
}
