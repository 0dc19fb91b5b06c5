// kdauth_build_web_login_url: both forms, the trimmed base, the percent
// encoding of every byte against an encoder of our own, the worst-case size,
// and a last error that a successful call leaves alone.
#include <gtest/gtest.h>

#include <string>

#include "kdauth_test_support.h"

namespace {

using kdtest::last_error;
using kdtest::percent_encode;
using kdtest::take;

std::optional<std::string> url(const char *base, const char *redirect) {
  return take(kdauth_build_web_login_url(base, redirect));
}

TEST(WebLoginUrl, WithoutRedirect) {
  EXPECT_EQ(url("https://auth.example", nullptr), "https://auth.example/login");
  EXPECT_EQ(url("https://auth.example", ""), "https://auth.example/login");
}

struct RedirectCase {
  const char *name;
  const char *redirect;
  const char *encoded;
};

const RedirectCase redirect_cases[] = {
    {"UnreservedUnchanged", "AZaz09-._~", "AZaz09-._~"},
    {"PathQueryAndSpace", "/home?tab=1 2", "%2Fhome%3Ftab%3D1%202"},
    {"PlusPercentAmpersandHash", "+%&#", "%2B%25%26%23"},
    {"AlreadyEncodedIsEncodedAgain", "a%20b", "a%2520b"},
    {"Utf8ByteByByte", "\xc3\xa9", "%C3%A9"},
    {"TabAndUpperCaseHex", "\t\x1f\xab\xff", "%09%1F%AB%FF"},
    {"FullUrl", "https://app.example/cb?x=1&y=2#top",
     "https%3A%2F%2Fapp.example%2Fcb%3Fx%3D1%26y%3D2%23top"},
};

class WebLoginUrlRedirect : public testing::TestWithParam<RedirectCase> {};

TEST_P(WebLoginUrlRedirect, Table) {
  const RedirectCase &c = GetParam();
  EXPECT_EQ(url("https://auth.example", c.redirect),
            std::string("https://auth.example/login?redirect=") + c.encoded);
}

INSTANTIATE_TEST_SUITE_P(Table, WebLoginUrlRedirect, testing::ValuesIn(redirect_cases),
                         kdtest::RowName());

TEST(WebLoginUrlEncoding, EveryByteValueMatchesAnIndependentEncoder) {
  // Byte 0 ends the argument, so 1 to 255, alone and all in one redirect.
  std::string all;
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    all += one;
    EXPECT_EQ(url("https://a", one.c_str()), "https://a/login?redirect=" + percent_encode(one))
        << "byte " << b;
  }
  EXPECT_EQ(url("https://a", all.c_str()), "https://a/login?redirect=" + percent_encode(all));
}

TEST(WebLoginUrlEncoding, WorstCaseExpansionFitsExactly) {
  // Every byte reserved: the text is blen + 16 + 3n bytes, the largest the
  // buffer is sized for. Sizes around small powers of two and one big one.
  for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{15}, size_t{16}, size_t{17}, size_t{255},
                   size_t{256}, size_t{4096}, size_t{1} << 20}) {
    const std::string redirect(n, '\xff');
    auto got = url("https://auth.example/", redirect.c_str());
    ASSERT_TRUE(got.has_value()) << n;
    EXPECT_EQ(got->size(), 20 + 16 + 3 * n) << n;
    EXPECT_EQ(*got, "https://auth.example/login?redirect=" + percent_encode(redirect)) << n;
  }
}

struct BaseCase {
  const char *name;
  const char *base;
  const char *prefix;  // the text before "/login"
};

const BaseCase base_cases[] = {
    {"AsGiven", "https://auth.example", "https://auth.example"},
    {"OneTrailingSlash", "https://auth.example/", "https://auth.example"},
    {"SeveralTrailingSlashes", "https://auth.example///", "https://auth.example"},
    {"PathKept", "https://auth.example/sso/", "https://auth.example/sso"},
    {"QueryByteKept", "https://auth.example?", "https://auth.example?"},
    {"OnlySlashesAfterScheme", "https:///", "https:"},
    {"HighBytesCopiedRaw", "https://h\xc3\xa9\xff", "https://h\xc3\xa9\xff"},
};

class WebLoginUrlBase : public testing::TestWithParam<BaseCase> {};

TEST_P(WebLoginUrlBase, TrimmedTheSameInBothForms) {
  const BaseCase &b = GetParam();
  EXPECT_EQ(url(b.base, nullptr), std::string(b.prefix) + "/login");
  EXPECT_EQ(url(b.base, "/x"), std::string(b.prefix) + "/login?redirect=%2Fx");
}

INSTANTIATE_TEST_SUITE_P(Table, WebLoginUrlBase, testing::ValuesIn(base_cases),
                         kdtest::RowName());

TEST(WebLoginUrlBaseLength, LongBaseBuiltWhole) {
  const std::string base = "https://" + std::string(5000, 'b');
  EXPECT_EQ(url((base + "//").c_str(), "~"), base + "/login?redirect=~");
}

TEST(WebLoginUrlLastError, RejectedBaseWhateverTheRedirect) {
  for (const char *redirect : {static_cast<const char *>(nullptr), "", "/home"}) {
    kdtest::clear_last_error();
    EXPECT_EQ(url("http://a", redirect), std::nullopt);
    EXPECT_EQ(last_error(), "invalid auth_base_url");
  }
}

TEST(WebLoginUrlLastError, SuccessLeavesItAsItWas) {
  EXPECT_EQ(url(nullptr, nullptr), std::nullopt);
  EXPECT_EQ(last_error(), "invalid auth_base_url");
  EXPECT_TRUE(url("https://auth.example", nullptr).has_value());
  EXPECT_TRUE(url("https://auth.example", "/home").has_value());
  EXPECT_EQ(last_error(), "invalid auth_base_url");

  kdtest::clear_last_error();
  EXPECT_TRUE(url("https://auth.example", "/home").has_value());
  EXPECT_EQ(last_error(), "");
}

}  // namespace
