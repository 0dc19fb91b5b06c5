// kdauth_build_login_request_json: the order and messages of the three
// checks, the endpoint URL from the trimmed base, the exact document, the
// body carried as a JSON string, and NULL for text that is not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "kdauth_case_file.h"
#include "kdauth_test_support.h"

namespace {

using kdtest::last_error;
using kdtest::login_request;
using kdtest::take;

TEST(LoginRequest, ExactDocument) {
  // Starts from "invalid jwt" in the last-error buffer, so the empty text expected at the end
  // shows that success clears the buffer, not that nothing had been written yet.
  kdtest::prime_last_error();
  auto got = take(kdauth_build_login_request_json("https://auth.example", "user@example.org", "s3cret"));
  // Spelled out by hand instead of calling login_request(), so this one comparison also holds if
  // that helper is wrong. It fixes the member order and spacing byte for byte.
  EXPECT_EQ(got,
            "{\"method\":\"POST\",\"url\":\"https://auth.example/api/login\","
            "\"contentType\":\"application/json\","
            "\"body\":\"{\\\"email\\\":\\\"user@example.org\\\",\\\"password\\\":\\\"s3cret\\\"}\"}");
  EXPECT_EQ(last_error(), "");
}

TEST(LoginRequest, QuoteInPasswordGetsThreeBackslashes) {
  auto got = take(kdauth_build_login_request_json("https://a.example", "a@b", "x\"y"));
  ASSERT_TRUE(got.has_value());
  EXPECT_NE(got->find("\\\"password\\\":\\\"x\\\\\\\"y\\\"}"), std::string::npos) << *got;
  EXPECT_EQ(*got, login_request("https://a.example/api/login", "a@b", "x\"y"));
}

/*------------------------------------------------------------------------------
 * The three checks, in order
 *----------------------------------------------------------------------------*/

// The tables are tests/cases/login_request.json, shared with the vector
// file's generator; the build embeds it.
const char kCases[] =
#include "kdauth_cases/login_request.inc"
    ;

// One row of the "checks" table; whether message is set decides which branch of the test runs.
struct CheckCase {
  std::string name;
  std::optional<std::string> base, email, password;  // nullopt: NULL
  std::optional<std::string> message;                // nullopt: accepted
};

std::vector<CheckCase> check_cases() {
  // The length leaves out the array's closing NUL, which the JSON reader would otherwise take as
  // stray content after the document.
  return kdtest::CaseFile::read<CheckCase>(
      kCases, sizeof kCases - 1,
      [](const kdtest::CaseFile &f, yyjson_val *row) {
        // Only an explicit JSON null becomes nullopt. A key missing from the row aborts the
        // program in CaseFile::text, so a misspelt key cannot pass as a NULL argument.
        return CheckCase{f.name(row), f.text(row, "base"), f.text(row, "email"),
                         f.text(row, "password"), f.text(row, "message")};
      },
      "checks");
}

class LoginRequestChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(LoginRequestChecks, Table) {
  const CheckCase &c = GetParam();
  kdtest::prime_last_error();
  auto got = take(kdauth_build_login_request_json(kdtest::arg(c.base), kdtest::arg(c.email),
                                                  kdtest::arg(c.password)));
  if (c.message) {
    EXPECT_EQ(got, std::nullopt);
    EXPECT_EQ(last_error(), *c.message);
  } else {
    // An accepted row needs all three texts, since each is dereferenced here. Its base must also
    // have no trailing '/', because "/api/login" is appended to it as it stands; bases that need
    // trimming belong in the "urls" table.
    EXPECT_EQ(got, login_request(*c.base + "/api/login", *c.email, *c.password));
    EXPECT_EQ(last_error(), "");
  }
}

// GoogleTest needs unique test names, and camel_case drops hyphens, so rows named "a-b" and "aB"
// would collide as "AB".
INSTANTIATE_TEST_SUITE_P(Table, LoginRequestChecks, testing::ValuesIn(check_cases()),
                         kdtest::RowName());

/*------------------------------------------------------------------------------
 * Endpoint URL
 *----------------------------------------------------------------------------*/

struct UrlCase {
  std::string name;
  std::string base;
  std::string url;
};

std::vector<UrlCase> url_cases() {
  return kdtest::CaseFile::read<UrlCase>(
      kCases, sizeof kCases - 1,
      [](const kdtest::CaseFile &f, yyjson_val *row) {
        // Unlike the checks table, no NULL is possible here: value() throws on a JSON null.
        return UrlCase{f.name(row), f.text(row, "base").value(), f.text(row, "url").value()};
      },
      "urls");
}

class LoginRequestUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(LoginRequestUrl, Table) {
  const UrlCase &u = GetParam();
  // The e-mail and password stay fixed and valid, so only the base can change the outcome.
  EXPECT_EQ(take(kdauth_build_login_request_json(u.base.c_str(), "a@b", "p")),
            login_request(u.url, "a@b", "p"));
}

INSTANTIATE_TEST_SUITE_P(Table, LoginRequestUrl, testing::ValuesIn(url_cases()), kdtest::RowName());

// The base has 10008 characters, so the expected URL has 10018; a result cut at a smaller fixed
// size would fail the comparison.
TEST(LoginRequestUrlLength, LongBaseBuiltWhole) {
  const std::string base = "https://" + std::string(10000, 'x');
  EXPECT_EQ(take(kdauth_build_login_request_json((base + "/").c_str(), "a@b", "p")),
            login_request(base + "/api/login", "a@b", "p"));
}

/*------------------------------------------------------------------------------
 * Body: double encoding and round trip
 *----------------------------------------------------------------------------*/

TEST(LoginRequestBody, RoundTripsEmailAndPasswordUnchanged) {
  std::string controls;
  // Bytes 1 to 31. Zero is left out because it would end the C string argument early.
  for (char c = 1; c < 0x20; ++c) controls += c;
  // Every e-mail holds an '@', even the one that looks like JSON, so that the row gets past the
  // e-mail check. The row with outer spaces shows that neither text is trimmed.
  const std::pair<std::string, std::string> rows[] = {
      {"user@example.org", "hunter2"},
      {"\"quoted\"@example.org", "pa\"ss"},
      {"back\\slash@x", "\\\\server\\share\\"},
      {"ctl@x" + controls, controls + "\x7f"},
      {"caf\xc3\xa9@ex\xc3\xa4mple.org", "\xe2\x82\xac\xf0\x9f\x98\x80 \xe2\x80\xa8"},
      {"a/b@c/d", "</script>"},
      {"  a@b  ", " "},
      {"{\"email\":\"x@y\"}", "{\"password\":\"z\"}"},
  };
  for (const auto &[email, password] : rows) {
    auto got = take(kdauth_build_login_request_json("https://auth.example", email.c_str(), password.c_str()));
    ASSERT_TRUE(got.has_value()) << email;
    EXPECT_EQ(*got, login_request("https://auth.example/api/login", email, password));

    // FlatJson accepts string members only, so a body written as a nested object would fail to
    // parse here.
    auto doc = kdtest::FlatJson::parse(*got);
    ASSERT_TRUE(doc.has_value()) << *got;
    // Checked before the lookups below, because operator[] on the map adds a missing key with an
    // empty value.
    EXPECT_EQ(doc->size(), 4u);
    EXPECT_EQ((*doc)["method"], "POST");
    EXPECT_EQ((*doc)["url"], "https://auth.example/api/login");
    EXPECT_EQ((*doc)["contentType"], "application/json");
    // The first parse removed the outer escaping; this second one removes the body's own and must
    // give back the original bytes.
    auto body = kdtest::FlatJson::parse((*doc)["body"]);
    ASSERT_TRUE(body.has_value()) << (*doc)["body"];
    EXPECT_EQ(body->size(), 2u);
    EXPECT_EQ((*body)["email"], email);
    EXPECT_EQ((*body)["password"], password);
  }
}

/*------------------------------------------------------------------------------
 * Text that is not UTF-8: NULL with an empty last error, never a half login
 *----------------------------------------------------------------------------*/

TEST(LoginRequestUtf8, InvalidTextGivesNullWithEmptyError) {
  struct Row {
    const char *base, *email, *password;
  };
  // The malformed sequences follow from their bits: C0 AF would decode to 0x2F, a '/' that fits in
  // one byte; ED A0 80 to U+D800; F4 90 80 80 to 0x110000, one past the last code point.
  const Row rows[] = {
      {"https://auth.example", "a@b\xff", "p"},             // e-mail: stray byte
      {"https://auth.example", "caf\xc3@x", "p"},           // e-mail: cut character
      {"https://auth.example", "a@b", "p\xc0\xaf"},         // password: overlong form
      {"https://auth.example", "a@b", "\xed\xa0\x80"},      // password: surrogate
      {"https://auth.example", "a@b\x80", "\xfe"},          // both
      {"https://auth.example", "\xc3\xa9@b", "p\xf4\x90\x80\x80"},  // password: above U+10FFFF
      {"https://auth\x80.example", "a@b", "p"},             // base passes its check
  };
  for (const Row &r : rows) {
    // With the buffer primed, the empty error below proves that this failure clears it, which sets
    // it apart from a rejection by one of the three checks, where a message is left.
    kdtest::prime_last_error();
    EXPECT_EQ(take(kdauth_build_login_request_json(r.base, r.email, r.password)), std::nullopt)
        << r.email << " / " << r.password;
    EXPECT_EQ(last_error(), "");
  }
}

}  // namespace
