// The texts the library is expected to return, each written once from its
// documented layout: the guest and signed-in session policies, the claims
// document, the login request, the JSON string form, percent-encoding, and
// base64url for building tokens. Every test program shares them: the unit
// and robustness tests, the fuzz targets and the benchmark's self-check.
//
// Nothing here calls the library, so no expectation is ever taken from the
// code it checks. Plain C++17 and the standard library only.
#ifndef KDAUTH_EXPECTED_H
#define KDAUTH_EXPECTED_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kdtest {

constexpr const char *kGuid = "11111111-2222-3333-4444-555555555555";

/*------------------------------------------------------------------------------
 * Building tokens
 *----------------------------------------------------------------------------*/

/** base64url (RFC 4648 section 5) without padding. */
inline std::string b64url(std::string_view in) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : in) {
    acc = (acc << 8) | static_cast<unsigned char>(ch);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += alphabet[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += alphabet[(acc << (6 - bits)) & 63];
  return out;
}

constexpr const char *kHeaderSeg = "eyJhbGciOiJub25lIn0";  // {"alg":"none"}
constexpr const char *kSigSeg = "c2lnbmF0dXJl";

/** A token whose payload segment is given as it stands. */
inline std::string token_with_segment(std::string_view payload_segment) {
  return std::string(kHeaderSeg) + "." + std::string(payload_segment) + "." + kSigSeg;
}

/** A token whose payload decodes to exactly `payload` (any bytes). */
inline std::string token_for(std::string_view payload) {
  return token_with_segment(b64url(payload));
}

/*------------------------------------------------------------------------------
 * JSON and URL text
 *----------------------------------------------------------------------------*/

/** A JSON string value as the library's minified writer spells it. */
inline std::string json_quote(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

/** RFC 3986 percent-encoding: only the unreserved set stays literal, upper-case hex. */
inline std::string percent_encode(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

/*------------------------------------------------------------------------------
 * Documents
 *----------------------------------------------------------------------------*/

/** The claims document for the given member values. */
inline std::string claims_doc(std::string_view sub, std::string_view email, std::string_view iss,
                              int64_t exp, int64_t iat, bool expired, bool admin, bool guid,
                              const std::vector<std::string> &perms) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  std::string s = "{\"sub\":" + json_quote(sub) + ",\"email\":" + json_quote(email) +
                  ",\"iss\":" + json_quote(iss) + ",\"exp\":" + std::to_string(exp) +
                  ",\"iat\":" + std::to_string(iat) + ",\"isExpired\":" + b(expired) +
                  ",\"isAdmin\":" + b(admin) + ",\"hasValidGuid\":" + b(guid) +
                  ",\"permissions\":[";
  for (size_t i = 0; i < perms.size(); ++i) s += (i ? "," : "") + json_quote(perms[i]);
  return s + "]}";
}

/** What a signed-in policy is made of; the bases already trimmed of trailing '/'. */
struct SignedIn {
  bool admin;
  std::string_view user_id, email, dist, hub;
};

/** The session policy's members, in document order: each one's name, the
 * kind of its signed-in value, its guest value as JSON text, and its
 * signed-in value as JSON text. The one description of the policy that every
 * test program, the policy fuzzer and the benchmark's floor writer use. */
struct PolicyMember {
  enum Kind { Str, Bool } kind;
  const char *name;
  const char *guest;
  std::string (*signed_in)(const SignedIn &);
};

inline std::string json_bool(bool v) { return v ? "true" : "false"; }

inline constexpr PolicyMember kPolicyMembers[] = {
    {PolicyMember::Str, "mode", "\"guest\"",
     [](const SignedIn &) { return json_quote("signed_in"); }},
    {PolicyMember::Bool, "isSignedIn", "false", [](const SignedIn &) { return json_bool(true); }},
    {PolicyMember::Bool, "isAdmin", "false", [](const SignedIn &p) { return json_bool(p.admin); }},
    {PolicyMember::Bool, "canUseCloudLibrary", "false",
     [](const SignedIn &) { return json_bool(true); }},
    {PolicyMember::Bool, "canUseWishlist", "false",
     [](const SignedIn &) { return json_bool(true); }},
    {PolicyMember::Bool, "canImportLocalFiles", "true",
     [](const SignedIn &) { return json_bool(true); }},
    {PolicyMember::Bool, "canAddCustomFeeds", "true",
     [](const SignedIn &) { return json_bool(true); }},
    {PolicyMember::Str, "userId", "null", [](const SignedIn &p) { return json_quote(p.user_id); }},
    {PolicyMember::Str, "email", "null", [](const SignedIn &p) { return json_quote(p.email); }},
    {PolicyMember::Str, "userFeedBaseURL", "null",
     [](const SignedIn &p) {
       return json_quote(std::string(p.dist) + "/music/" + std::string(p.user_id));
     }},
    {PolicyMember::Str, "playlistsApiURL", "null",
     [](const SignedIn &p) {
       return json_quote(std::string(p.hub) + "/playlists/api?format=json");
     }},
    {PolicyMember::Str, "worldApiURL", "null",
     [](const SignedIn &p) { return json_quote(std::string(p.hub) + "/world/api"); }},
    {PolicyMember::Str, "searchApiURL", "null",
     [](const SignedIn &p) { return json_quote(std::string(p.hub) + "/search/api"); }},
    {PolicyMember::Str, "wishlistApiURL", "null",
     [](const SignedIn &p) { return json_quote(std::string(p.hub) + "/wishlist/api/mine"); }},
};

/** The guest policy: one fixed text, the guest value of every member. */
inline const std::string kGuestPolicy = [] {
  std::string s = "{";
  for (const PolicyMember &m : kPolicyMembers)
    s += (s.size() > 1 ? ",\"" : "\"") + std::string(m.name) + "\":" + m.guest;
  return s + "}";
}();

/** The signed-in policy; `dist` and `hub` already trimmed of trailing '/'. */
inline std::string signed_in_policy(bool admin, std::string_view user_id, std::string_view email,
                                    std::string_view dist, std::string_view hub) {
  const SignedIn p{admin, user_id, email, dist, hub};
  std::string s = "{";
  for (const PolicyMember &m : kPolicyMembers)
    s += (s.size() > 1 ? ",\"" : "\"") + std::string(m.name) + "\":" + m.signed_in(p);
  return s + "}";
}

/** The login request document for the endpoint `url`; its body is a JSON string. */
inline std::string login_request(std::string_view url, std::string_view email,
                                 std::string_view password) {
  const std::string body =
      "{\"email\":" + json_quote(email) + ",\"password\":" + json_quote(password) + "}";
  return "{\"method\":\"POST\",\"url\":" + json_quote(url) +
         ",\"contentType\":\"application/json\",\"body\":" + json_quote(body) + "}";
}

}  // namespace kdtest

#endif  // KDAUTH_EXPECTED_H
