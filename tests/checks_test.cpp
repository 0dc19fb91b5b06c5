// The three syntax checks: the GUID export directly, token shape through the
// two exports that refuse a token by shape alone (claims: "malformed jwt",
// cookie value: "invalid jwt"), and the base-URL check through the two
// exports that take an auth base URL.
#include <gtest/gtest.h>

#include <string>

#include "kdauth_test_support.h"

namespace {

using kdtest::last_error;
using kdtest::take;

/*------------------------------------------------------------------------------
 * GUID
 *----------------------------------------------------------------------------*/

struct GuidCase {
  const char *name;
  const char *input;  // NULL allowed
  int expected;       // 0 yes, -1 no
};

const GuidCase guid_cases[] = {
    {"Canonical", "11111111-2222-3333-4444-555555555555", 0},
    {"LowerHex", "0f8fad5b-d9cb-469f-a165-70867728950e", 0},
    {"UpperHex", "0F8FAD5B-D9CB-469F-A165-70867728950E", 0},
    {"MixedHex", "0f8FaD5b-D9cb-469F-a165-70867728950E", 0},
    {"AllZero", "00000000-0000-0000-0000-000000000000", 0},
    {"AnyVersionDigit", "ffffffff-ffff-ffff-ffff-ffffffffffff", 0},
    {"Null", nullptr, -1},
    {"Empty", "", -1},
    {"NoDashes", "11111111222233334444555555555555", -1},
    {"Braces", "{11111111-2222-3333-4444-555555555555}", -1},
    {"TrailingLineFeed", "11111111-2222-3333-4444-555555555555\n", -1},
    {"OneShort", "11111111-2222-3333-4444-55555555555", -1},
    {"LetterG", "11111111-2222-3333-4444-55555555555g", -1},
    {"DashInDigitPosition", "-1111111-2222-3333-4444-555555555555", -1},
    {"DigitWhereDashBelongs", "11111111-2222-3333-44440555555555555", -1},
    {"DashesShifted", "1111111-12222-3333-4444-555555555555", -1},
    // each dash position on its own: a digit where only that dash belongs
    {"DigitAtPosition8Only", "1111111102222-3333-4444-555555555555", -1},
    {"DigitAtPosition13Only", "11111111-222203333-4444-555555555555", -1},
    {"DigitAtPosition18Only", "11111111-2222-333304444-555555555555", -1},
    {"HighByte", "11111111-2222-3333-4444-55555555555\xc3", -1},
    {"Space", "11111111-2222-3333-4444-55555555555 ", -1},
};

class IsValidGuid : public testing::TestWithParam<GuidCase> {};

TEST_P(IsValidGuid, AnswersZeroOnlyForTheGuidForm) {
  const GuidCase &c = GetParam();
  kdtest::prime_last_error();
  EXPECT_EQ(kdauth_is_valid_guid(c.input), c.expected);
  EXPECT_EQ(last_error(), "invalid jwt") << "the GUID check never touches the last error";
}

INSTANTIATE_TEST_SUITE_P(Table, IsValidGuid, testing::ValuesIn(guid_cases),
                         kdtest::RowName());

TEST(IsValidGuidDigits, EveryByteInEveryDigitPosition) {
  // Walk all 255 byte values through one digit position and one dash position.
  for (int b = 1; b < 256; ++b) {
    std::string g = kdtest::kGuid;
    g[0] = static_cast<char>(b);
    bool hex = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
    EXPECT_EQ(kdauth_is_valid_guid(g.c_str()), hex ? 0 : -1) << "byte " << b;
    g = kdtest::kGuid;
    g[8] = static_cast<char>(b);
    EXPECT_EQ(kdauth_is_valid_guid(g.c_str()), b == '-' ? 0 : -1) << "byte " << b;
  }
}

/*------------------------------------------------------------------------------
 * Token shape
 *----------------------------------------------------------------------------*/

struct ShapeCase {
  const char *name;
  const char *input;  // NULL allowed
  bool shaped;
};

const ShapeCase shape_cases[] = {
    {"ThreeOneLetterSegments", "a.b.c", true},
    {"WholeAlphabet", "ABCXYZ.abcxyz0189-_=.Zz9-_", true},
    {"PaddedSegments", "a=.b==.c=", true},
    {"SegmentsOfOnlyEquals", "=.=.=", true},
    {"EqualsInsideSegments", "a=b.c=d.e=f", true},
    {"Null", nullptr, false},
    {"Empty", "", false},
    {"NoDot", "abc", false},
    {"TwoSegments", "a.b", false},
    {"SingleDot", ".", false},
    {"TwoDotsOnly", "..", false},
    {"LeadingDot", ".a.b", false},
    {"DotsInARow", "a..b", false},
    {"TrailingDot", "a.b.", false},
    {"FourSegments", "a.b.c.d", false},
    {"ThreeDotsTrailing", "a.b.c.", false},
    {"Plus", "a+.b.c", false},
    {"Slash", "a./.c", false},
    {"Space", "a.b c.d", false},
    {"Percent", "a.b%2E.c", false},
    {"TrailingLineFeed", "a.b.c\n", false},
    {"TrailingSpace", "a.b.c ", false},
    {"Tab", "a.\tb.c", false},
    {"Byte80", "a.b.c\x80", false},
    {"ByteFF", "\xff.b.c", false},
    {"Quote", "a.\"b\".c", false},
    {"Comma", "a.b,c.d", false},
};

class TokenShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(TokenShape, CookieValueAcceptsExactlyTheShapedTokens) {
  const ShapeCase &c = GetParam();
  kdtest::prime_last_error();
  auto cookie = take(kdauth_build_cookie_value(c.input));
  if (c.shaped) {
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(*cookie, std::string("qd_token=") + c.input);
    EXPECT_EQ(last_error(), "");
  } else {
    EXPECT_FALSE(cookie.has_value());
    EXPECT_EQ(last_error(), "invalid jwt");
  }
}

TEST_P(TokenShape, ClaimsReportMalformedJwtExactlyForUnshapedTokens) {
  const ShapeCase &c = GetParam();
  auto claims = take(kdauth_parse_jwt_claims_json(c.input, 0));
  // None of the shaped rows has a payload that decodes to an object.
  EXPECT_FALSE(claims.has_value());
  if (c.shaped)
    EXPECT_NE(last_error(), "malformed jwt");
  else
    EXPECT_EQ(last_error(), "malformed jwt");
}

INSTANTIATE_TEST_SUITE_P(Table, TokenShape, testing::ValuesIn(shape_cases),
                         kdtest::RowName());

TEST(TokenShapeAlphabet, EveryByteValueInTheMiddleSegment) {
  for (int b = 1; b < 256; ++b) {
    if (b == '.') continue;
    std::string t = std::string("a.") + static_cast<char>(b) + ".c";
    bool in_alphabet = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '_' || b == '=';
    auto cookie = take(kdauth_build_cookie_value(t.c_str()));
    EXPECT_EQ(cookie.has_value(), in_alphabet) << "byte " << b;
  }
}

TEST(TokenShapeAlphabet, EveryOffsetOfALongToken) {
  // 100 bytes: three whole 32-byte blocks of the vector scan, both 16-byte
  // halves of each, and a tail for the byte loop. Each range edge of the
  // alphabet, and the bytes just outside the edges (and their aliases with the
  // high bit set), in every position.
  const std::string good = std::string(40, 'A') + "." + std::string(30, 'z') + "." +
                           std::string(28, '9');
  ASSERT_EQ(good.size(), 100u);
  const char inside[] = {'-', '0', '9', 'A', 'Z', '_', 'a', 'z', '='};
  const unsigned char outside[] = {',',  '/',  ':',  '<',  '>',  '@',  '[',  '^',  '`',
                                   '{',  '~',  0x7F, 0x80, 0xAD, 0xB9, 0xC1, 0xDA, 0xDF,
                                   0xE1, 0xFA, 0xFF};
  for (size_t i = 0; i < good.size(); ++i) {
    if (good[i] == '.') continue;
    for (char b : inside) {
      std::string t = good;
      t[i] = b;
      EXPECT_TRUE(take(kdauth_build_cookie_value(t.c_str())).has_value())
          << "offset " << i << " byte " << static_cast<int>(b);
    }
    for (unsigned char b : outside) {
      std::string t = good;
      t[i] = static_cast<char>(b);
      EXPECT_FALSE(take(kdauth_build_cookie_value(t.c_str())).has_value())
          << "offset " << i << " byte " << static_cast<int>(b);
    }
  }
}

TEST(TokenShapeLength, HasNoLimit) {
  std::string t = std::string(300000, 'a') + "." + std::string(300000, 'b') + "." +
                  std::string(300000, 'c');
  auto cookie = take(kdauth_build_cookie_value(t.c_str()));
  ASSERT_TRUE(cookie.has_value());
  EXPECT_EQ(cookie->size(), t.size() + 9);
}

/*------------------------------------------------------------------------------
 * Base URL
 *----------------------------------------------------------------------------*/

struct BaseCase {
  const char *name;
  const char *input;  // NULL allowed
  bool accepted;
};

const BaseCase base_cases[] = {
    {"HttpsOneByte", "https://a", true},
    {"HttpTwoBytes", "http://ab", true},
    {"HttpsThreeSlashes", "https:///", true},
    {"FullUrl", "https://auth.example:8443/p/q?x=1#f", true},
    {"HighBytesAfterPrefix", "https://h\x80\xff", true},
    {"Null", nullptr, false},
    {"Empty", "", false},
    {"HttpOneByte", "http://a", false},
    {"HttpsPrefixOnly", "https://", false},
    {"HttpPrefixOnly", "http://", false},
    {"CapitalScheme", "HTTPS://auth.example", false},
    {"CapitalHttp", "Http://auth.example", false},
    {"OtherScheme", "ftp://auth.example", false},
    {"MissingSlash", "https:/auth.example", false},
    {"HttpMissingSlash", "http:/auth.example", false},
    {"LeadingSpace", " https://auth.example", false},
    {"SpaceInside", "https://auth example", false},
    {"TabInside", "https://auth\texample", false},
    {"TrailingLineFeed", "https://auth.example\n", false},
    {"Del", "https://auth.example\x7f", false},
    {"ControlByte01", "https://auth.\x01" "example", false},
};

class BaseUrl : public testing::TestWithParam<BaseCase> {};

TEST_P(BaseUrl, WebLoginUrlAcceptsExactlyTheGoodBases) {
  const BaseCase &c = GetParam();
  kdtest::clear_last_error();
  auto url = take(kdauth_build_web_login_url(c.input, "x"));
  EXPECT_EQ(url.has_value(), c.accepted);
  EXPECT_EQ(last_error(), c.accepted ? "" : "invalid auth_base_url");
}

TEST_P(BaseUrl, LoginRequestRejectsTheBadBasesFirst) {
  const BaseCase &c = GetParam();
  kdtest::prime_last_error();
  // e-mail and password are both invalid: only an accepted base gets past
  // the first check, and then the e-mail check speaks.
  auto doc = take(kdauth_build_login_request_json(c.input, nullptr, nullptr));
  EXPECT_FALSE(doc.has_value());
  EXPECT_EQ(last_error(), c.accepted ? "invalid email" : "invalid auth_base_url");
}

INSTANTIATE_TEST_SUITE_P(Table, BaseUrl, testing::ValuesIn(base_cases),
                         kdtest::RowName());

TEST(BaseUrlBytes, EveryByteValueAfterThePrefix) {
  for (int b = 1; b < 256; ++b) {
    std::string base = std::string("https://h") + static_cast<char>(b);
    bool ok = b >= 0x21 && b != 0x7f;
    auto url = take(kdauth_build_web_login_url(base.c_str(), nullptr));
    EXPECT_EQ(url.has_value(), ok) << "byte " << b;
  }
}

}  // namespace
