// Small helpers shared by the robustness tests: building tokens, writing
// the JSON texts the library is expected to produce, and an independent
// percent-encoder for the web login URL.
#ifndef KDAUTH_ROBUST_SUPPORT_H
#define KDAUTH_ROBUST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "kdauth.h"
#include "../kdauth_test_support.h"

namespace robust {

/* base64url and the writer's string form come from the unit tests' helpers */
using kdtest::b64url;
using kdtest::json_quote;

/** A token whose payload segment encodes `payload_json` verbatim. */
inline std::string token(const std::string &payload_json) {
    return "eyJhbGciOiJIUzI1NiJ9." + b64url(payload_json) + ".c2ln";
}

/** Writes `s` as a JSON string the way the library's writer does. */
inline std::string json_str(const std::string &s) { return json_quote(s); }

/** The claims document for the given member values. */
inline std::string claims_doc(const std::string &sub, const std::string &email,
                              const std::string &iss, int64_t exp, int64_t iat, bool expired,
                              bool admin, bool guid, const std::string &perms_json) {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return "{\"sub\":" + json_str(sub) + ",\"email\":" + json_str(email) +
           ",\"iss\":" + json_str(iss) + ",\"exp\":" + std::to_string(exp) +
           ",\"iat\":" + std::to_string(iat) + ",\"isExpired\":" + b(expired) +
           ",\"isAdmin\":" + b(admin) + ",\"hasValidGuid\":" + b(guid) +
           ",\"permissions\":" + perms_json + "}";
}

/** The 287-byte guest policy. */
inline const std::string &guest_policy() {
    static const std::string text =
        "{\"mode\":\"guest\",\"isSignedIn\":false,\"isAdmin\":false,"
        "\"canUseCloudLibrary\":false,\"canUseWishlist\":false,"
        "\"canImportLocalFiles\":true,\"canAddCustomFeeds\":true,"
        "\"userId\":null,\"email\":null,\"userFeedBaseURL\":null,"
        "\"playlistsApiURL\":null,\"worldApiURL\":null,\"searchApiURL\":null,"
        "\"wishlistApiURL\":null}";
    return text;
}

/** The signed-in policy for trimmed bases `dist` and `hub`. */
inline std::string signed_in_policy(bool admin, const std::string &user_id,
                                    const std::string &email, const std::string &dist,
                                    const std::string &hub) {
    return std::string("{\"mode\":\"signed_in\",\"isSignedIn\":true,\"isAdmin\":") +
           (admin ? "true" : "false") +
           ",\"canUseCloudLibrary\":true,\"canUseWishlist\":true,"
           "\"canImportLocalFiles\":true,\"canAddCustomFeeds\":true,\"userId\":" +
           json_str(user_id) + ",\"email\":" + json_str(email) +
           ",\"userFeedBaseURL\":" + json_str(dist + "/music/" + user_id) +
           ",\"playlistsApiURL\":" + json_str(hub + "/playlists/api?format=json") +
           ",\"worldApiURL\":" + json_str(hub + "/world/api") +
           ",\"searchApiURL\":" + json_str(hub + "/search/api") +
           ",\"wishlistApiURL\":" + json_str(hub + "/wishlist/api/mine") + "}";
}

/** The login request document for a trimmed base. */
inline std::string login_request(const std::string &base, const std::string &email,
                                 const std::string &password) {
    std::string body = "{\"email\":" + json_str(email) + ",\"password\":" + json_str(password) + "}";
    return "{\"method\":\"POST\",\"url\":" + json_str(base + "/api/login") +
           ",\"contentType\":\"application/json\",\"body\":" + json_str(body) + "}";
}

/** Percent-encodes every byte but the RFC 3986 unreserved ones, upper-case hex. */
inline std::string percent_encode(const std::string &s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

/** Takes ownership of a library result: its text (or nullopt-like flag) and frees it. */
struct result {
    bool null = true;
    std::string text;
};
inline result take(char *p) {
    result r;
    if (p) {
        r.null = false;
        r.text = p;
        kdauth_free(p);
    }
    return r;
}

}  // namespace robust

#endif
