// The three syntax checks: the GUID export directly, token shape through the
// two exports that refuse a token by shape alone (claims: "malformed jwt",
// cookie value: "invalid jwt"), and the base-URL check through the two
// exports that take an auth base URL.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kdauth_case_file.h"
#include "kdauth_test_support.h"

namespace {

using kdtest::arg;
using kdtest::last_error;
using kdtest::take;

/*------------------------------------------------------------------------------
 * GUID
 *----------------------------------------------------------------------------*/

// The tables of this file are tests/cases/guid.json, token_shape.json and
// base_url.json, shared with the vector file's generator; the build embeds
// them. A row: an input and whether the check accepts it.
struct CheckCase {
  std::string name;
  std::optional<std::string> input;  // nullopt: NULL
  bool accepted;
};

template <size_t N>
std::vector<CheckCase> check_cases(const char (&text)[N], const char *accepted) {
  return kdtest::CaseFile::read<CheckCase>(
      text, N - 1, [accepted](const kdtest::CaseFile &f, yyjson_val *row) {
        return CheckCase{f.name(row), f.text(row, "input"), f.flag(row, accepted)};
      });
}

const char kGuidCases[] =
#include "kdauth_cases/guid.inc"
    ;

class IsValidGuid : public testing::TestWithParam<CheckCase> {};

TEST_P(IsValidGuid, AnswersZeroOnlyForTheGuidForm) {
  const CheckCase &c = GetParam();
  kdtest::prime_last_error();
  EXPECT_EQ(kdauth_is_valid_guid(arg(c.input)), c.accepted ? 0 : -1);
  EXPECT_EQ(last_error(), "invalid jwt") << "the GUID check never touches the last error";
}

INSTANTIATE_TEST_SUITE_P(Table, IsValidGuid, testing::ValuesIn(check_cases(kGuidCases, "valid")),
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

const char kShapeCases[] =
#include "kdauth_cases/token_shape.inc"
    ;

class TokenShape : public testing::TestWithParam<CheckCase> {};

TEST_P(TokenShape, CookieValueAcceptsExactlyTheShapedTokens) {
  const CheckCase &c = GetParam();
  kdtest::prime_last_error();
  auto cookie = take(kdauth_build_cookie_value(arg(c.input)));
  if (c.accepted) {
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(*cookie, "qd_token=" + *c.input);
    EXPECT_EQ(last_error(), "");
  } else {
    EXPECT_FALSE(cookie.has_value());
    EXPECT_EQ(last_error(), "invalid jwt");
  }
}

TEST_P(TokenShape, ClaimsReportMalformedJwtExactlyForUnshapedTokens) {
  const CheckCase &c = GetParam();
  auto claims = take(kdauth_parse_jwt_claims_json(arg(c.input), 0));
  // None of the shaped rows has a payload that decodes to an object.
  EXPECT_FALSE(claims.has_value());
  if (c.accepted)
    EXPECT_NE(last_error(), "malformed jwt");
  else
    EXPECT_EQ(last_error(), "malformed jwt");
}

INSTANTIATE_TEST_SUITE_P(Table, TokenShape, testing::ValuesIn(check_cases(kShapeCases, "shaped")),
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

const char kBaseCases[] =
#include "kdauth_cases/base_url.inc"
    ;

class BaseUrl : public testing::TestWithParam<CheckCase> {};

TEST_P(BaseUrl, WebLoginUrlAcceptsExactlyTheGoodBases) {
  const CheckCase &c = GetParam();
  kdtest::clear_last_error();
  auto url = take(kdauth_build_web_login_url(arg(c.input), "x"));
  EXPECT_EQ(url.has_value(), c.accepted);
  EXPECT_EQ(last_error(), c.accepted ? "" : "invalid auth_base_url");
}

TEST_P(BaseUrl, LoginRequestRejectsTheBadBasesFirst) {
  const CheckCase &c = GetParam();
  kdtest::prime_last_error();
  // e-mail and password are both invalid: only an accepted base gets past
  // the first check, and then the e-mail check speaks.
  auto doc = take(kdauth_build_login_request_json(arg(c.input), nullptr, nullptr));
  EXPECT_FALSE(doc.has_value());
  EXPECT_EQ(last_error(), c.accepted ? "invalid email" : "invalid auth_base_url");
}

INSTANTIATE_TEST_SUITE_P(Table, BaseUrl, testing::ValuesIn(check_cases(kBaseCases, "accepted")),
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
