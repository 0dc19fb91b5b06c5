// Regression tests for the classes of fault known from other token
// decoders, where one input goes through several exports: unbounded splitting
// on '.' (every export that takes a token), claim text shaped like the
// document's own members, invalid UTF-8 in the payload (claims and policy),
// and inputs of megabytes, which must be handled whole and in one pass
// (results are checked, not timings). The single-export cases of these
// classes (padding, claim times, duplicate keys, e-mail cut, UTF-8 of the
// other arguments) stand in the unit tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kdauth.h"
#include "robust_support.h"

namespace {

using kdtest::claims_doc;
using kdtest::json_quote;
using kdtest::kGuestPolicy;
using robust::take;
using kdtest::token_for;

constexpr char guid[] = "9b2e4c1a-5f3d-4e8b-a7c6-0d1e2f3a4b5c";
// A fixed clock keeps expiry results the same on every run; a token with exp 1 is long past it.
constexpr int64_t now = 1700000000;
constexpr char not_object[] = "jwt payload is not json object";
const std::string dist = "https://dist.example", hub = "https://hub.example";

// `rest` goes in unescaped after the sub member, so it must be empty or start with a comma, and a
// test can use it to put raw bytes or broken escapes into the payload.
std::string sub_payload(const std::string &rest) {
    return std::string("{\"sub\":\"") + guid + "\"" + rest + "}";
}

/** Claims call, result and last error together. */
struct claims_result {
    robust::result r;
    std::string err;
};
claims_result claims_of(const std::string &tok, int64_t t = now) {
    claims_result c;
    c.r = take(kdauth_parse_jwt_claims_json(tok.c_str(), t));
    // The error text is copied straight after the call, so that a later export cannot change what
    // the test compares.
    c.err = kdauth_last_error();
    return c;
}

std::string policy_of(const std::string &tok, const std::string &d = dist,
                      const std::string &h = hub) {
    // A refused token is not an error here: callers expect the guest policy for it, and the last
    // error must be empty either way. A null result becomes "<NULL>", so it shows up as a failed
    // comparison.
    robust::result r = take(kdauth_session_policy_json(tok.c_str(), now, d.c_str(), h.c_str()));
    EXPECT_STREQ(kdauth_last_error(), "");
    return r.null ? "<NULL>" : r.text;
}

/*==============================================================================
 * Splitting on '.'
 *============================================================================*/

TEST(TokenSplitting, AnyDotCountButTwoIsRefusedByEveryTokenTaker) {
    const std::string seg = "eyJzdWIiOiJ4In0";
    // The entry with ".." has exactly two dots, but its middle segment is empty, so it covers a
    // refusal that counting dots alone would miss.
    const std::vector<std::string> tokens = {
        "a.b.c.d",
        seg + ".." + seg,
        "a.b.c.",
        std::string(1 << 20, '.'),
        "a" + std::string(1 << 20, '.') + "b",
        [&] {
            // The text starts like a complete three-part token and then goes on for 300000 more
            // parts (300002 dots, 600019 bytes), so a splitter that stopped looking after the
            // third part would accept it.
            std::string t = "a." + seg + ".c";
            for (int i = 0; i < 300000; i++) t += ".x";
            return t;
        }(),
    };
    for (const std::string &t : tokens) {
        // Only the first 40 characters are shown, since some of these tokens are a megabyte long;
        // the size tells them apart.
        SCOPED_TRACE(t.substr(0, 40) + " (" + std::to_string(t.size()) + " bytes)");
        claims_result c = claims_of(t);
        EXPECT_TRUE(c.r.null);
        EXPECT_EQ(c.err, "malformed jwt");
        robust::result cookie = take(kdauth_build_cookie_value(t.c_str()));
        EXPECT_TRUE(cookie.null);
        EXPECT_STREQ(kdauth_last_error(), "invalid jwt");
        EXPECT_TRUE(take(kdauth_extract_token(("qd_token=" + t).c_str())).null);
        EXPECT_EQ(policy_of(t), kGuestPolicy);
    }
}

/*==============================================================================
 * Injected claim text
 *============================================================================*/

TEST(InjectedClaims, TextShapedLikeTheDocumentsOwnMembersStaysText) {
    const std::string g = guid;
    // Written unescaped into the output, this would close the string value and add an isAdmin
    // member set to true. json_quote makes it a legal claim value on the way in, so what is tested
    // is the escaping on the way out.
    const std::string evil = "\",\"isAdmin\":true,\"hasValidGuid\":true,\"x\":\"";
    const std::string tok = token_for("{\"sub\":\"" + g + "\",\"email\":" + json_quote(evil) +
                                  ",\"iss\":" + json_quote(evil) + "}");
    EXPECT_EQ(claims_of(tok).r.text, claims_doc(g, evil, evil, 0, 0, false, false, true, {}));
    EXPECT_EQ(policy_of(tok), kdtest::signed_in_policy(false, g, evil, dist, hub));
    // Here the text imitates the expiry flag: exp 1 lies before `now`, and the claim must not turn
    // the guest policy into a signed-in one.
    const std::string expired = token_for("{\"sub\":\"" + g + "\",\"exp\":1,\"email\":" +
                                      json_quote("\",\"isExpired\":false,\"y\":\"") + "}");
    EXPECT_EQ(policy_of(expired), kGuestPolicy);
}

/*==============================================================================
 * Invalid UTF-8
 *============================================================================*/

TEST(InvalidUtf8, PayloadTextThatIsNotUtf8IsNotJson) {
    // Raw bytes first: impossible lead bytes, overlong forms (C0 AF would be '/'), an encoded
    // surrogate, a value above U+10FFFF, cut sequences and a lone continuation byte. The last four
    // are pure ASCII, JSON escapes whose surrogates have no partner.
    const std::vector<std::string> bad = {
        "\xFF", "\xC0\xAF", "\xC1\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80",
        "a\xC3", "\xF8\x88\x80\x80\x80", "\\ud800", "\\udc00x", "\\ud800\\u0041", "\\uD83D",
    };
    for (const std::string &b : bad) {
        SCOPED_TRACE(kdtest::percent_encode(b));
        // Each sequence is tried as a value, as a member name and as an array element, so text in
        // a member with an unknown name also spoils the whole payload.
        for (const std::string &payload :
             {sub_payload(",\"email\":\"a" + b + "@x\""), sub_payload(",\"" + b + "\":1"),
              sub_payload(",\"permissions\":[\"" + b + "\"]")}) {
            claims_result c = claims_of(token_for(payload));
            EXPECT_TRUE(c.r.null);
            EXPECT_EQ(c.err, not_object);
            EXPECT_EQ(policy_of(token_for(payload)), kGuestPolicy);
        }
    }
    // valid non-ASCII, raw or escaped, comes out as raw UTF-8
    claims_result c = claims_of(token_for("{\"email\":\"\xC3\xA9\\u00e9\\ud83d\\ude00\xF0\x9F\x98\x80\"}"));
    // The escaped pair d83d, de00 combines to U+1F600, whose UTF-8 form is F0 9F 98 80, so the
    // escaped and the raw character must come out as the same four bytes.
    EXPECT_EQ(c.r.text, claims_doc("", "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "", 0, 0,
                                   false, false, false, {}));
}

/*==============================================================================
 * Inputs of megabytes
 *============================================================================*/

TEST(LongInputs, MultiMegabyteToken) {
    const std::string iss(3 << 20, 'i');
    std::string perms_in = "[";
    std::vector<std::string> perms_out;
    for (int i = 0; i < 100000; i++) {
        perms_out.push_back("p" + std::to_string(i));
        perms_in += "\"" + perms_out.back() + "\",7,";
    }
    perms_in += "\"admin\"]";
    perms_out.push_back("admin");
    const std::string tok = token_for(sub_payload(",\"iss\":\"" + iss + "\",\"permissions\":" + perms_in));
    ASSERT_GT(tok.size(), 4u << 20);
    claims_result c = claims_of(tok);
#if SIZE_MAX <= UINT32_MAX
    // where size_t has 32 bits, a token above 4 MiB is above the claims
    // bound: out of memory for the claims, the guest policy
    EXPECT_TRUE(c.r.null);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(policy_of(tok), kGuestPolicy);
#else
    EXPECT_EQ(c.r.text, claims_doc(guid, "", iss, 0, 0, false, true, true, perms_out));
    EXPECT_EQ(policy_of(tok), kdtest::signed_in_policy(true, guid, "", dist, hub));
#endif

    EXPECT_EQ(take(kdauth_build_cookie_value(tok.c_str())).text, "qd_token=" + tok);
    // a huge but malformed token is refused like a short one
    std::string bad = tok;
    bad[bad.size() / 2] = '+';
    EXPECT_EQ(claims_of(bad).err, "malformed jwt");
}

TEST(LongInputs, MultiMegabyteCookieHeader) {
    std::string pad;
    // Names repeat every 1000 pairs, so the header is full of duplicates as well as long.
    for (int i = 0; i < 400000; i++) pad += "k" + std::to_string(i % 1000) + "=v1; ";
    ASSERT_GT(pad.size(), 3u << 20);
    const std::string tok = token_for(sub_payload(""));
    const std::string big_tok = token_for("{\"iss\":\"" + std::string(2 << 20, 'x') + "\"}");

    // The wanted cookie comes after all the padding, and its value must end at the semicolon
    // before z.
    EXPECT_EQ(take(kdauth_extract_token((pad + "qd_token=" + tok + "; z=1").c_str())).text, tok);
    EXPECT_EQ(take(kdauth_extract_token((pad + "token=" + tok).c_str())).text, tok);
    EXPECT_EQ(take(kdauth_extract_token(("a=1; qd_token=" + big_tok + "; " + pad).c_str())).text,
              big_tok);
    // only the first "token=" counts, however many follow
    std::string many_keys;
    // The first "token=" is the tail of "x_token=", so nothing is returned even though the header
    // ends with a proper token cookie.
    for (int i = 0; i < 20000; i++) many_keys += "x_token=" + tok + ";";
    EXPECT_TRUE(take(kdauth_extract_token((many_keys + " token=" + tok).c_str())).null);
    // a value of megabytes that is not a token gives nothing
    EXPECT_TRUE(take(kdauth_extract_token(("token=" + std::string(4 << 20, 'a')).c_str())).null);
}

TEST(LongInputs, LongRedirectBaseAndPassword) {
    std::string redirect;
    // The bytes cycle through 1 to 255; 0 is left out because it would end the C string. The
    // result is not valid UTF-8, so the encoder has to work byte by byte.
    for (size_t i = 0; redirect.size() < (2u << 20); i++) redirect += char(1 + i % 255);
    EXPECT_EQ(take(kdauth_build_web_login_url("https://auth.example/", redirect.c_str())).text,
              "https://auth.example/login?redirect=" + kdtest::percent_encode(redirect));

    // endpoint URLs are built whole, never cut
    const std::string base = "https://" + std::string(1 << 20, 'h');
    // All three trailing slashes are dropped before the path is added, and a null redirect leaves
    // no query.
    EXPECT_EQ(take(kdauth_build_web_login_url((base + "///").c_str(), nullptr)).text, base + "/login");
    std::string password;
    // Each 10-byte unit mixes characters that JSON must escape with a slash and a two-byte
    // character, giving 1000000 bytes before escaping.
    for (int i = 0; i < 100000; i++) password += "p\"w\\d\n\t/\xC3\xA9";
    EXPECT_EQ(take(kdauth_build_login_request_json((base + "/").c_str(), "a@b", password.c_str())).text,
              kdtest::login_request(base + "/api/login", "a@b", password));
    const std::string tok = token_for(sub_payload(""));
    // One base is passed with a trailing slash and one without; both must appear in the policy
    // without it.
    EXPECT_EQ(policy_of(tok, base + "/", base),
              kdtest::signed_in_policy(false, guid, "", base, base));
}

}  // namespace
