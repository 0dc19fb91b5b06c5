// kdauth_extract_token and kdauth_build_cookie_value: the two keys, their
// boundary and first-occurrence rules, the value terminators, and the round
// trip from cookie value back to token.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kdauth_case_file.h"
#include "kdauth_test_support.h"

namespace {

using kdtest::last_error;
using kdtest::take;

// Shaped tokens; neither holds the other.
#define TOK "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.c2ln"
#define TOK2 "aaa.bbb=.ccc"

// The table is tests/cases/extract_token.json, shared with the vector file's
// generator; the build embeds it (kdauth_cases/extract_token.inc).
struct ExtractCase {
  std::string name;                     // the row's name in CamelCase, for the test's name
  std::optional<std::string> input;     // nullopt: NULL
  std::optional<std::string> expected;  // nullopt: no token
};

std::vector<ExtractCase> extract_cases() {
  static const char text[] =
#include "kdauth_cases/extract_token.inc"
      ;
  return kdtest::CaseFile::read<ExtractCase>(
      text, sizeof text - 1, [](const kdtest::CaseFile &f, yyjson_val *row) {
        return ExtractCase{f.name(row), f.text(row, "input"), f.text(row, "token")};
      });
}

class ExtractToken : public testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractToken, Table) {
  const ExtractCase &c = GetParam();
  kdtest::prime_last_error();
  EXPECT_EQ(take(kdauth_extract_token(kdtest::arg(c.input))), c.expected);
  EXPECT_EQ(last_error(), "invalid jwt") << "extraction never touches the last error";
}

INSTANTIATE_TEST_SUITE_P(Table, ExtractToken, testing::ValuesIn(extract_cases()),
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
