/* cpp-jwt: jwt::decode with verify(false), then the claims. */
#include <jwt/jwt.hpp>

#include "bench_peers.h"

bool peer_cppjwt(const char *token, peer_claims *out) {
    using namespace jwt::params;
    std::error_code ec;
    // Signature checking is off, so decoding is what gets measured. Decoding errors are reported
    // through ec and end in false, leaving *out untouched.
    auto obj = jwt::decode(token, algorithms({"HS256"}), ec, verify(false));
    if (ec) return false;
    // A reference into obj, not a copy, so obj must stay alive while p and its iterators are used.
    const auto &p = obj.payload().create_json_obj();
    peer_claims c{};
    auto str_len = [&p](const char *key) -> size_t {
        auto it = p.find(key);
        return it != p.end() && it->is_string() ? it->get_ref<const std::string &>().size() : 0;
    };
    auto num = [&p](const char *key) -> long long {
        auto it = p.find(key);
        return it != p.end() && it->is_number() ? it->get<long long>() : 0;
    };
    c.sub_len = str_len("sub");
    c.email_len = str_len("email");
    c.iss_len = str_len("iss");
    c.exp = num("exp");
    c.iat = num("iat");
    auto perms = p.find("permissions");
    if (perms != p.end() && perms->is_array()) {
        for (const auto &e : *perms) {
            // Skipped entries are not counted either, so perms is the number of strings, not the
            // array's length.
            if (!e.is_string()) continue;
            c.perms++;
            if (e.get_ref<const std::string &>() == "admin") c.admin = true;
        }
    }
    if (out) *out = c;
    return true;
}
