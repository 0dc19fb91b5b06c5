// Regression tests for the classes of fault known from other token
// decoders: unbounded splitting on '.', padding inside the payload, claim
// times out of range or of the wrong type, duplicate and look-alike claim
// names, invalid UTF-8 wherever text comes in, and inputs of megabytes, which
// must be handled whole and in one pass (results are checked, not timings).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kdauth.h"
#include "robust_support.h"

namespace {

using robust::claims_doc;
using robust::guest_policy;
using robust::json_str;
using robust::take;
using robust::token;

constexpr char guid[] = "9b2e4c1a-5f3d-4e8b-a7c6-0d1e2f3a4b5c";
constexpr int64_t now = 1700000000;
constexpr int64_t int64_min = INT64_MIN;
constexpr char not_object[] = "jwt payload is not json object";
const std::string dist = "https://dist.example", hub = "https://hub.example";

std::string sub_payload(const std::string &rest) {
    return std::string("{\"sub\":\"") + guid + "\"" + rest + "}";
}

/** The claims document of a payload whose only member of note is "sub" = guid. */
std::string empty_claims() { return claims_doc("", "", "", 0, 0, false, false, false, "[]"); }

/** Claims call, result and last error together. */
struct claims_result {
    robust::result r;
    std::string err;
};
claims_result claims_of(const std::string &tok, int64_t t = now) {
    claims_result c;
    c.r = take(kdauth_parse_jwt_claims_json(tok.c_str(), t));
    c.err = kdauth_last_error();
    return c;
}

std::string policy_of(const std::string &tok, const std::string &d = dist,
                      const std::string &h = hub) {
    robust::result r = take(kdauth_session_policy_json(tok.c_str(), now, d.c_str(), h.c_str()));
    EXPECT_STREQ(kdauth_last_error(), "");
    return r.null ? "<NULL>" : r.text;
}

/*==============================================================================
 * Splitting on '.'
 *============================================================================*/

TEST(TokenSplitting, AnyDotCountButTwoIsRefusedByEveryTokenTaker) {
    const std::string seg = "eyJzdWIiOiJ4In0";
    const std::vector<std::string> tokens = {
        "a.b.c.d",
        seg + ".." + seg,
        "a.b.c.",
        std::string(1 << 20, '.'),
        "a" + std::string(1 << 20, '.') + "b",
        [&] {
            std::string t = "a." + seg + ".c";
            for (int i = 0; i < 300000; i++) t += ".x";
            return t;
        }(),
    };
    for (const std::string &t : tokens) {
        SCOPED_TRACE(t.substr(0, 40) + " (" + std::to_string(t.size()) + " bytes)");
        claims_result c = claims_of(t);
        EXPECT_TRUE(c.r.null);
        EXPECT_EQ(c.err, "malformed jwt");
        robust::result cookie = take(kdauth_build_cookie_value(t.c_str()));
        EXPECT_TRUE(cookie.null);
        EXPECT_STREQ(kdauth_last_error(), "invalid jwt");
        EXPECT_TRUE(take(kdauth_extract_token(("qd_token=" + t).c_str())).null);
        EXPECT_EQ(policy_of(t), guest_policy());
    }
}

/*==============================================================================
 * '=' in the payload segment
 *============================================================================*/

TEST(PayloadPadding, OnlyATrailingRunOfEqualsSignsIsPadding) {
    const std::string body = robust::b64url("{\"iss\":\"x\"}");  // "eyJpc3MiOiJ4In0"
    const std::string doc = claims_doc("", "", "x", 0, 0, false, false, false, "[]");
    struct row {
        std::string payload;
        const char *err;  // nullptr: decodes to the document above
    };
    const std::vector<row> rows = {
        {body, nullptr},
        {body + "=", nullptr},
        {body + "==", nullptr},
        {body + std::string(100000, '='), nullptr},
        {"=" + body, "invalid jwt base64url payload"},
        {body.substr(0, 4) + "=" + body.substr(4), "invalid jwt base64url payload"},
        {body + "=A", "invalid jwt base64url payload"},
        {body + "=A==", "invalid jwt base64url payload"},
        {"====", "invalid jwt base64url payload"},
        {"e=", not_object},  // one character: zero bytes, then nothing to read
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.payload.substr(0, 40));
        claims_result c = claims_of("h=." + r.payload + ".s==");
        if (r.err) {
            EXPECT_TRUE(c.r.null);
            EXPECT_EQ(c.err, r.err);
        } else {
            EXPECT_EQ(c.r.text, doc);
            EXPECT_EQ(c.err, "");
        }
    }
    // '=' anywhere in the header and signature segments changes nothing
    EXPECT_EQ(claims_of("=h=." + body + ".=s=s=").r.text, doc);
}

/*==============================================================================
 * "exp" and "iat": ranges and types
 *============================================================================*/

struct time_row {
    const char *literal;
    int64_t value;
    bool expired;  // at `now`
};

TEST(ClaimTimes, OutOfRangeAndWrongTypedTimes) {
    const std::vector<time_row> rows = {
        {"1700000000", 1700000000, true},
        {"1700000001", 1700000001, false},
        {"1700000000.9", 1700000000, true},
        {"17e8", 1700000000, true},
        {"1.7E+9", 1700000000, true},
        {"-1.5", -1, false},
        {"-0", 0, false},
        {"-0.0", 0, false},
        {"1e-300", 0, false},
        {"9223372036854774784", 9223372036854774784, false},  // the largest double below 2^63
        {"-9223372036854774784", -9223372036854774784, false},
        {"9223372036854775807", int64_min, false},  // its nearest double is 2^63
        {"9223372036854775808", int64_min, false},
        {"18446744073709551615", int64_min, false},
        {"18446744073709551616", int64_min, false},
        {"1e19", int64_min, false},
        {"1e308", int64_min, false},
        {"-9223372036854775808", int64_min, false},
        {"-9223372036854775809", int64_min, false},
        {"-1e19", int64_min, false},
        {"-1e308", int64_min, false},
        {"\"1700000000\"", 0, false},
        {"true", 0, false},
        {"false", 0, false},
        {"null", 0, false},
        {"[1700000000]", 0, false},
        {"{\"v\":1700000000}", 0, false},
    };
    for (const time_row &r : rows) {
        SCOPED_TRACE(r.literal);
        const std::string lit = r.literal;
        claims_result c = claims_of(token("{\"exp\":" + lit + ",\"iat\":" + lit + "}"));
        EXPECT_EQ(c.r.text, claims_doc("", "", "", r.value, r.value, r.expired, false, false, "[]"));
    }
    // the lowest time is never expired, even at the latest time
    EXPECT_EQ(claims_of(token("{\"exp\":1e300}"), INT64_MAX).r.text,
              claims_doc("", "", "", int64_min, 0, false, false, false, "[]"));
}

TEST(ClaimTimes, NumbersOutsideStrictJsonAreNotRead) {
    for (const char *lit : {"1e400", "-1e400", "NaN", "Infinity", "-Infinity", "01", "1.", ".5",
                            "+1", "0x10", "1e", "--1"}) {
        SCOPED_TRACE(lit);
        claims_result c = claims_of(token(std::string("{\"exp\":") + lit + "}"));
        EXPECT_TRUE(c.r.null);
        EXPECT_EQ(c.err, not_object);
    }
}

/*==============================================================================
 * Duplicate, look-alike and injected claim names
 *============================================================================*/

TEST(DuplicateClaims, TheFirstOccurrenceAfterUnescapingDecides) {
    const std::string g = guid;
    struct row {
        std::string payload, claims;
    };
    const std::vector<row> rows = {
        {"{\"sub\":\"" + g + "\",\"sub\":\"x\"}", claims_doc(g, "", "", 0, 0, false, false, true, "[]")},
        {"{\"sub\":\"x\",\"sub\":\"" + g + "\"}", claims_doc("x", "", "", 0, 0, false, false, false, "[]")},
        {"{\"sub\":1,\"sub\":\"" + g + "\"}", empty_claims()},
        {"{\"s\\u0075b\":\"" + g + "\",\"sub\":\"x\"}",
         claims_doc(g, "", "", 0, 0, false, false, true, "[]")},
        {"{\"Sub\":\"" + g + "\",\"sub \":\"" + g + "\"}", empty_claims()},
        {"{\"exp\":1,\"exp\":1900000000}", claims_doc("", "", "", 1, 0, true, false, false, "[]")},
        {"{\"permissions\":[\"read\"],\"permissions\":[\"admin\"]}",
         claims_doc("", "", "", 0, 0, false, false, false, "[\"read\"]")},
        {"{\"permissions\":[\"admin\",[\"admin\"],\"admin\",\"Admin\",\"admin \"]}",
         claims_doc("", "", "", 0, 0, false, true, false, "[\"admin\",\"admin\",\"Admin\",\"admin \"]")},
        // the payload cannot set the verdicts
        {"{\"isAdmin\":true,\"hasValidGuid\":true,\"isExpired\":false,\"sub\":\"x\"}",
         claims_doc("x", "", "", 0, 0, false, false, false, "[]")},
        // text up to an escaped U+0000 is what counts
        {"{\"sub\":\"" + g + "\\u0000tail\",\"permissions\":[\"admin\\u0000x\"]}",
         claims_doc(g, "", "", 0, 0, false, true, true, "[\"admin\"]")},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.payload);
        claims_result c = claims_of(token(r.payload));
        EXPECT_EQ(c.r.text, r.claims);
    }
}

TEST(DuplicateClaims, PolicyFollowsTheFirstSubjectAndIgnoresInjectedText) {
    const std::string g = guid;
    EXPECT_EQ(policy_of(token("{\"sub\":\"x\",\"sub\":\"" + g + "\"}")), guest_policy());
    EXPECT_EQ(policy_of(token("{\"sub\":\"" + g + "\",\"sub\":\"x\",\"email\":\"a@b\"}")),
              robust::signed_in_policy(false, g, "a@b", dist, hub));
    // claim text shaped like the claims document's own members stays text
    const std::string evil = "\",\"isAdmin\":true,\"hasValidGuid\":true,\"x\":\"";
    const std::string tok = token("{\"sub\":\"" + g + "\",\"email\":" + json_str(evil) +
                                  ",\"iss\":" + json_str(evil) + "}");
    EXPECT_EQ(claims_of(tok).r.text, claims_doc(g, evil, evil, 0, 0, false, false, true, "[]"));
    EXPECT_EQ(policy_of(tok), robust::signed_in_policy(false, g, evil, dist, hub));
    const std::string expired = token("{\"sub\":\"" + g + "\",\"exp\":1,\"email\":" +
                                      json_str("\",\"isExpired\":false,\"y\":\"") + "}");
    EXPECT_EQ(policy_of(expired), guest_policy());
}

/*==============================================================================
 * Invalid UTF-8
 *============================================================================*/

TEST(InvalidUtf8, PayloadTextThatIsNotUtf8IsNotJson) {
    const std::vector<std::string> bad = {
        "\xFF", "\xC0\xAF", "\xC1\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80",
        "a\xC3", "\xF8\x88\x80\x80\x80", "\\ud800", "\\udc00x", "\\ud800\\u0041", "\\uD83D",
    };
    for (const std::string &b : bad) {
        SCOPED_TRACE(robust::percent_encode(b));
        for (const std::string &payload :
             {sub_payload(",\"email\":\"a" + b + "@x\""), sub_payload(",\"" + b + "\":1"),
              sub_payload(",\"permissions\":[\"" + b + "\"]")}) {
            claims_result c = claims_of(token(payload));
            EXPECT_TRUE(c.r.null);
            EXPECT_EQ(c.err, not_object);
            EXPECT_EQ(policy_of(token(payload)), guest_policy());
        }
    }
    // valid non-ASCII, raw or escaped, comes out as raw UTF-8
    claims_result c = claims_of(token("{\"email\":\"\xC3\xA9\\u00e9\\ud83d\\ude00\xF0\x9F\x98\x80\"}"));
    EXPECT_EQ(c.r.text, claims_doc("", "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "", 0, 0,
                                   false, false, false, "[]"));
}

TEST(InvalidUtf8, BasesEmailPasswordAndRedirect) {
    const std::string tok = token(sub_payload(",\"email\":\"a@b\""));
    // a base that is not UTF-8 cannot be written into a signed-in policy
    EXPECT_EQ(policy_of(tok, "https://d.example/\xFF", hub), "<NULL>");
    EXPECT_EQ(policy_of(tok, dist, "https://h.example\xC3"), "<NULL>");
    EXPECT_EQ(policy_of("a.b", "https://d.example/\xFF", "\xC3"), guest_policy());

    struct login_row {
        const char *base, *email, *password;
    };
    for (const login_row &r : {login_row{"https://a.example/\xC3\x28", "a@b", "pw"},
                               login_row{"https://a.example", "a@b\xFF", "pw"},
                               login_row{"https://a.example", "a@b", "\xED\xA0\x80"},
                               login_row{"https://a.example", "\xC3\xA9@b", "p\xF4\x90\x80\x80"}}) {
        SCOPED_TRACE(robust::percent_encode(std::string(r.base) + " " + r.email + " " + r.password));
        kdauth_free(kdauth_build_cookie_value(nullptr));  // leaves a message to be emptied
        robust::result res = take(kdauth_build_login_request_json(r.base, r.email, r.password));
        EXPECT_TRUE(res.null) << res.text;
        EXPECT_STREQ(kdauth_last_error(), "");
    }
    EXPECT_EQ(take(kdauth_build_login_request_json("https://a.example", "\xC3\xA9@b", "p\xC3\xA9")).text,
              robust::login_request("https://a.example", "\xC3\xA9@b", "p\xC3\xA9"));

    // URLs are not JSON: bytes pass through the base and are encoded in the redirect
    EXPECT_EQ(take(kdauth_build_web_login_url("https://a.example/\xFF/", "\xFF\xC0\xED\xA0\x80")).text,
              "https://a.example/\xFF/login?redirect=%FF%C0%ED%A0%80");
}

TEST(InvalidUtf8, ExtractionAndCookieValue) {
    const std::string tok = token("{}");
    EXPECT_EQ(take(kdauth_extract_token(("\xFF\xFE; qd_token=" + tok + ";\xC3").c_str())).text, tok);
    EXPECT_EQ(take(kdauth_extract_token(("\xC3\xA9?token=" + tok + "#\xFF").c_str())).text, tok);
    EXPECT_TRUE(take(kdauth_extract_token("qd_token=a.b\xC3\xA9.c")).null);
    EXPECT_TRUE(take(kdauth_build_cookie_value("a.b\xC3\xA9.c")).null);
    EXPECT_STREQ(kdauth_last_error(), "invalid jwt");
}

TEST(InvalidUtf8, EmailCutNeverSplitsACharacter) {
    const std::string e_acute = "\xC3\xA9", smile = "\xF0\x9F\x98\x80";
    std::string many;
    for (int i = 0; i < 200; i++) many += e_acute;
    struct row {
        std::string email, kept;
    };
    const std::vector<row> rows = {
        {std::string(158, 'a') + e_acute, std::string(158, 'a')},
        {std::string(157, 'a') + e_acute, std::string(157, 'a') + e_acute},
        {std::string(159, 'a') + e_acute, std::string(159, 'a')},
        {std::string(156, 'a') + smile, std::string(156, 'a')},
        {std::string(157, 'a') + smile + "x", std::string(157, 'a')},
        {std::string(155, 'a') + smile, std::string(155, 'a') + smile},
        {many, many.substr(0, 158)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.email.size());
        const std::string tok = token(sub_payload(",\"email\":" + json_str(r.email)));
        EXPECT_EQ(policy_of(tok), robust::signed_in_policy(false, guid, r.kept, dist, hub));
        // the claims document keeps the whole address
        EXPECT_EQ(claims_of(tok).r.text, claims_doc(guid, r.email, "", 0, 0, false, false, true, "[]"));
    }
}

/*==============================================================================
 * Inputs of megabytes
 *============================================================================*/

TEST(LongInputs, MultiMegabyteToken) {
    const std::string iss(3 << 20, 'i');
    std::string perms_in = "[", perms_out = "[";
    for (int i = 0; i < 100000; i++) {
        const std::string p = "\"p" + std::to_string(i) + "\",";
        perms_in += p + "7,";
        perms_out += p;
    }
    perms_in += "\"admin\"]";
    perms_out += "\"admin\"]";
    const std::string tok = token(sub_payload(",\"iss\":\"" + iss + "\",\"permissions\":" + perms_in));
    ASSERT_GT(tok.size(), 4u << 20);
    claims_result c = claims_of(tok);
    EXPECT_EQ(c.r.text, claims_doc(guid, "", iss, 0, 0, false, true, true, perms_out));
    EXPECT_EQ(policy_of(tok), robust::signed_in_policy(true, guid, "", dist, hub));

    EXPECT_EQ(take(kdauth_build_cookie_value(tok.c_str())).text, "qd_token=" + tok);
    // a huge but malformed token is refused like a short one
    std::string bad = tok;
    bad[bad.size() / 2] = '+';
    EXPECT_EQ(claims_of(bad).err, "malformed jwt");
}

TEST(LongInputs, MultiMegabyteCookieHeader) {
    std::string pad;
    for (int i = 0; i < 400000; i++) pad += "k" + std::to_string(i % 1000) + "=v1; ";
    ASSERT_GT(pad.size(), 3u << 20);
    const std::string tok = token(sub_payload(""));
    const std::string big_tok = token("{\"iss\":\"" + std::string(2 << 20, 'x') + "\"}");

    EXPECT_EQ(take(kdauth_extract_token((pad + "qd_token=" + tok + "; z=1").c_str())).text, tok);
    EXPECT_EQ(take(kdauth_extract_token((pad + "token=" + tok).c_str())).text, tok);
    EXPECT_EQ(take(kdauth_extract_token(("a=1; qd_token=" + big_tok + "; " + pad).c_str())).text,
              big_tok);
    // only the first "token=" counts, however many follow
    std::string many_keys;
    for (int i = 0; i < 20000; i++) many_keys += "x_token=" + tok + ";";
    EXPECT_TRUE(take(kdauth_extract_token((many_keys + " token=" + tok).c_str())).null);
    // a value of megabytes that is not a token gives nothing
    EXPECT_TRUE(take(kdauth_extract_token(("token=" + std::string(4 << 20, 'a')).c_str())).null);
}

TEST(LongInputs, LongRedirectBaseAndPassword) {
    std::string redirect;
    for (size_t i = 0; redirect.size() < (2u << 20); i++) redirect += char(1 + i % 255);
    EXPECT_EQ(take(kdauth_build_web_login_url("https://auth.example/", redirect.c_str())).text,
              "https://auth.example/login?redirect=" + robust::percent_encode(redirect));

    // endpoint URLs are built whole, never cut
    const std::string base = "https://" + std::string(1 << 20, 'h');
    EXPECT_EQ(take(kdauth_build_web_login_url((base + "///").c_str(), nullptr)).text, base + "/login");
    std::string password;
    for (int i = 0; i < 100000; i++) password += "p\"w\\d\n\t/\xC3\xA9";
    EXPECT_EQ(take(kdauth_build_login_request_json((base + "/").c_str(), "a@b", password.c_str())).text,
              robust::login_request(base, "a@b", password));
    const std::string tok = token(sub_payload(""));
    EXPECT_EQ(policy_of(tok, base + "/", base),
              robust::signed_in_policy(false, guid, "", base, base));
}

}  // namespace
