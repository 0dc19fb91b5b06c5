// kdauth_extract_token and kdauth_build_cookie_value: the two keys, their
// boundary and first-occurrence rules, the value terminators, and the round
// trip from cookie value back to token.
#include <gtest/gtest.h>

#include <string>

#include "kdauth_test_support.h"

namespace {

using kdtest::last_error;
using kdtest::take;

// Shaped tokens; neither holds the other.
#define TOK "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.c2ln"
#define TOK2 "aaa.bbb=.ccc"

struct ExtractCase {
  const char *name;
  const char *input;     // NULL allowed
  const char *expected;  // NULL: no token
};

const ExtractCase extract_cases[] = {
    {"Null", nullptr, nullptr},
    {"Empty", "", nullptr},
    {"NoKey", "a=1; b=2", nullptr},
    // "qd_token=" as browsers send cookies
    {"CookieLine", "a=1; qd_token=" TOK "; b=2", TOK},
    {"CookieAlone", "qd_token=" TOK, TOK},
    {"QdKeyInsideLongerName", "myqd_token=" TOK, TOK},
    {"QdKeyAfterUnderscore", "x_qd_token=" TOK "&y", TOK},
    // the terminators of a value
    {"EndsAtSemicolon", "qd_token=" TOK ";x", TOK},
    {"EndsAtAmpersand", "qd_token=" TOK "&x", TOK},
    {"EndsAtHash", "qd_token=" TOK "#x", TOK},
    {"EndsAtSpace", "qd_token=" TOK " x", TOK},
    {"EndsAtTab", "qd_token=" TOK "\tx", TOK},
    {"EndsAtLineFeed", "qd_token=" TOK "\nx", TOK},
    {"EndsAtVerticalTab", "qd_token=" TOK "\vx", TOK},
    {"EndsAtFormFeed", "qd_token=" TOK "\fx", TOK},
    {"EndsAtCarriageReturn", "qd_token=" TOK "\r\n", TOK},
    {"HighBytesAroundTheValue", "\xff\xfe; qd_token=" TOK ";\xc3", TOK},
    {"HighBytesAroundTokenKey", "\xc3\xa9?token=" TOK "#\xff", TOK},
    // bytes that do not end a value and spoil its shape
    {"BackspaceInValue", "qd_token=" TOK "\bx", nullptr},  // 0x08, next to the tab that ends one
    {"ShiftOutInValue", "qd_token=" TOK "\x0E", nullptr},  // 0x0E, next to the CR
    {"QuestionMarkInValue", "qd_token=" TOK "?x", nullptr},
    {"CommaInValue", "qd_token=" TOK ",x", nullptr},
    {"QuoteInValue", "qd_token=\"" TOK "\"", nullptr},
    {"HighByteInValue", "qd_token=" TOK "\xa0", nullptr},
    {"EncodedDotNotDecoded", "qd_token=eyJhbGciOiJub25lIn0%2EeyJzdWIiOiJ4In0.c2ln", nullptr},
    {"FourSegments", "qd_token=" TOK ".x", nullptr},
    {"KeyCaseMatters", "QD_TOKEN=" TOK "; TOKEN=" TOK2, nullptr},
    // "token=" and its boundary rule
    {"TokenAtStart", "token=" TOK, TOK},
    {"TokenInQuery", "https://app.example/cb?token=" TOK, TOK},
    {"TokenAfterAmpersandBeforeFragment", "https://app.example/cb?x=1&token=" TOK "#frag", TOK},
    {"TokenAfterSemicolon", "a=1;token=" TOK, TOK},
    {"TokenAfterSpace", "a=1; token=" TOK "; b=2", TOK},
    {"TokenAfterHash", "https://app.example/cb#token=" TOK, nullptr},
    {"TokenAfterTab", "a=1;\ttoken=" TOK, nullptr},
    {"TokenAfterComma", "a=1,token=" TOK, nullptr},
    {"TokenAfterUnderscore", "my_token=" TOK, nullptr},
    {"TokenAfterLetter", "xtoken=" TOK, nullptr},
    {"TokenEncodedInQuery", "https://app.example/cb?token=aaa%2Ebbb.ccc", nullptr},
    {"TokenEmptyValue", "token=&x=" TOK, nullptr},
    // first occurrence of each key only
    {"FirstTokenOnly", "https://app.example/cb?token=bad&token=" TOK, nullptr},
    {"FirstQdTokenOnly", "qd_token=bad; qd_token=" TOK, nullptr},
    {"QdTokenWinsWhenLater", "token=" TOK2 "; qd_token=" TOK, TOK},
    {"QdTokenWinsWhenEarlier", "qd_token=" TOK "; token=" TOK2, TOK},
    {"TokenBeforeBadQdToken", "token=" TOK2 "; qd_token=bad", TOK2},
    {"TokenBeforeEmptyQdToken", "?token=" TOK2 "&qd_token=", TOK2},
    // an empty or bad "qd_token=" hides a later standalone "token="
    {"EmptyQdTokenHidesLaterToken", "qd_token=; token=" TOK, nullptr},
    {"BadQdTokenHidesLaterToken", "qd_token=a.b; token=" TOK, nullptr},
};

class ExtractToken : public testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractToken, Table) {
  const ExtractCase &c = GetParam();
  kdtest::prime_last_error();
  auto got = take(kdauth_extract_token(c.input));
  if (c.expected != nullptr)
    EXPECT_EQ(got, c.expected);
  else
    EXPECT_EQ(got, std::nullopt);
  EXPECT_EQ(last_error(), "invalid jwt") << "extraction never touches the last error";
}

INSTANTIATE_TEST_SUITE_P(Table, ExtractToken, testing::ValuesIn(extract_cases),
                         kdtest::RowName());

TEST(ExtractTokenLastError, LeavesAnEmptyBufferEmptyToo) {
  kdtest::clear_last_error();
  EXPECT_EQ(take(kdauth_extract_token("nothing here")), std::nullopt);
  EXPECT_EQ(take(kdauth_extract_token("qd_token=" TOK)), TOK);
  EXPECT_EQ(last_error(), "");
}

TEST(ExtractTokenLength, LongValueCopiedWhole) {
  std::string tok = std::string(100000, 'h') + "." + std::string(200000, 'p') + ".s";
  EXPECT_EQ(take(kdauth_extract_token(("a=1; qd_token=" + tok + "; b=2").c_str())), tok);
}

/*------------------------------------------------------------------------------
 * Cookie value
 *----------------------------------------------------------------------------*/

TEST(BuildCookieValue, PrefixesTheTokenUnchanged) {
  kdtest::prime_last_error();
  auto got = take(kdauth_build_cookie_value(TOK));
  ASSERT_EQ(got, "qd_token=" TOK);
  EXPECT_EQ(got->size(), std::string(TOK).size() + 9);
  EXPECT_EQ(last_error(), "");
}

TEST(BuildCookieValue, RejectsWhatIsNotShaped) {
  const char *bad[] = {nullptr, "", "a.b.c.d", "a.b.c\n", TOK " "};
  for (const char *jwt : bad) {
    kdtest::clear_last_error();
    EXPECT_EQ(take(kdauth_build_cookie_value(jwt)), std::nullopt) << (jwt ? jwt : "(null)");
    EXPECT_EQ(last_error(), "invalid jwt");
  }
}

TEST(BuildCookieValue, RoundTripsThroughExtraction) {
  const std::string tokens[] = {TOK, TOK2, "=.=.=", "A-_=.b.C", kdtest::token_for("{\"sub\":\"x\"}")};
  for (const std::string &t : tokens) {
    auto cookie = take(kdauth_build_cookie_value(t.c_str()));
    ASSERT_TRUE(cookie.has_value()) << t;
    EXPECT_EQ(take(kdauth_extract_token(cookie->c_str())), t);
    EXPECT_EQ(take(kdauth_extract_token(("theme=dark; " + *cookie + "; lang=en").c_str())), t);
  }
}

}  // namespace
