// kdauth_build_web_login_url: both forms, the trimmed base, the percent
// encoding of every byte against an encoder of our own, the worst-case size,
// and a last error that a successful call leaves alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kdauth_case_file.h"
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

// The tables are tests/cases/web_login_url.json, shared with the vector
// file's generator; the build embeds it.
const char kCases[] =
#include "kdauth_cases/web_login_url.inc"
    ;

struct RedirectCase {
  std::string name;
  std::string redirect;
};

std::vector<RedirectCase> redirect_cases() {
  return kdtest::CaseFile::read<RedirectCase>(
      kCases, sizeof kCases - 1,
      [](const kdtest::CaseFile &f, yyjson_val *row) {
        return RedirectCase{f.name(row), f.text(row, "redirect").value()};
      },
      "redirects");
}

class WebLoginUrlRedirect : public testing::TestWithParam<RedirectCase> {};

TEST_P(WebLoginUrlRedirect, Table) {
  const RedirectCase &c = GetParam();
  EXPECT_EQ(url("https://auth.example", c.redirect.c_str()),
            "https://auth.example/login?redirect=" + percent_encode(c.redirect));
}

INSTANTIATE_TEST_SUITE_P(Table, WebLoginUrlRedirect, testing::ValuesIn(redirect_cases()),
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
  std::string name;
  std::string base;
  std::string prefix;  // the text before "/login"
};

std::vector<BaseCase> base_cases() {
  return kdtest::CaseFile::read<BaseCase>(
      kCases, sizeof kCases - 1,
      [](const kdtest::CaseFile &f, yyjson_val *row) {
        return BaseCase{f.name(row), f.text(row, "base").value(), f.text(row, "prefix").value()};
      },
      "bases");
}

class WebLoginUrlBase : public testing::TestWithParam<BaseCase> {};

TEST_P(WebLoginUrlBase, TrimmedTheSameInBothForms) {
  const BaseCase &b = GetParam();
  EXPECT_EQ(url(b.base.c_str(), nullptr), b.prefix + "/login");
  EXPECT_EQ(url(b.base.c_str(), "/x"), b.prefix + "/login?redirect=%2Fx");
}

INSTANTIATE_TEST_SUITE_P(Table, WebLoginUrlBase, testing::ValuesIn(base_cases()),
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
