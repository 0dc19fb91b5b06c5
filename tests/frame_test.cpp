// The library frame: version queries, kdauth_free, and the last-error
// protocol of every export (which calls set, empty or leave the buffer).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "kdauth_test_support.h"

namespace {

using kdtest::last_error;

// At 30 bytes it is the best starting point for checking later writes: if "invalid jwt" were
// copied over it without its terminator, the rest of this text would still show.
constexpr const char *kLong = "jwt payload is not json object";  // the longest message

// Puts kLong into the calling thread's buffer: "a.e.c" has the shape of a token, but its payload
// is no JSON object. A thread that needs the message must call this itself, since each thread has
// its own buffer.
void prime_long() {
  char *r = kdauth_parse_jwt_claims_json("a.e.c", 0);
  if (r != nullptr) kdauth_free(r);
}

TEST(Version, TextAndAbiNumber) {
  const char *v = kdauth_version();
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, KDAUTH_VERSION_STRING);
  // Compares the pointers, not the text, so a copy made for each call would fail.
  EXPECT_EQ(kdauth_version(), v) << "the same constant on every call";
  EXPECT_EQ(kdauth_abi_version(), 1);
  EXPECT_EQ(kdauth_abi_version(), KDAUTH_ABI_VERSION);

  const char *other = nullptr;
  int abi = 0;
  // The thread just stores its answers in the locals captured by reference. join() comes before
  // they are read, so there is no race.
  std::thread([&] {
    other = kdauth_version();
    abi = kdauth_abi_version();
  }).join();
  EXPECT_EQ(other, v);
  EXPECT_EQ(abi, 1);
}

TEST(Free, NullDoesNothing) {
  prime_long();
  kdauth_free(nullptr);
  EXPECT_EQ(last_error(), kLong);
}

TEST(LastError, FreshThreadHasAnEmptyStablePointer) {
  bool non_null = false, empty = false, stable = false;
  // A new thread is needed because earlier tests may have left a message in this one. The pointer
  // is taken before the first failure and must then show the new text. The checks run inside the
  // thread, and just their results leave it, because the pointer is good for that thread's life.
  std::thread([&] {
    const char *p = kdauth_last_error();
    non_null = p != nullptr;
    empty = non_null && p[0] == '\0';
    prime_long();
    stable = kdauth_last_error() == p && std::strcmp(p, kLong) == 0;
  }).join();
  EXPECT_TRUE(non_null);
  EXPECT_TRUE(empty);
  EXPECT_TRUE(stable) << "same pointer for the thread's life, text changes behind it";
}

/*------------------------------------------------------------------------------
 * Per export: the buffer after one call, starting from the longest message
 *----------------------------------------------------------------------------*/

#define SHAPED "eyJhbGciOiJub25lIn0.e30.c2ln"  // payload {}

struct ProtocolCase {
  const char *name;
  // A plain function pointer, so the lambdas in the table must not capture anything; what a call
  // needs has to be written inside its body.
  void (*call)();
  // NULL and "" are different expectations: with NULL kLong must still be there after the call,
  // with "" the call must have emptied the buffer.
  const char *after;  // NULL: left as it was
};

// Takes the NULL of a failed call as well as a result. It can sit inside a measured call because
// kdauth_free leaves the last error alone, which the FreeNull and FreeResult rows check.
void drop(char *p) { kdauth_free(p); }

// Successful claims, cookie, login and policy calls empty the buffer, and so does the self-test.
// The version queries, the GUID check, token extraction and a successful web login URL leave it as
// it was, though a bad base makes the web login URL set a message. A policy call given a malformed
// token still ends with an empty text, not with "malformed jwt".
const ProtocolCase protocol_cases[] = {
    {"Version", [] { (void)kdauth_version(); }, nullptr},
    {"AbiVersion", [] { (void)kdauth_abi_version(); }, nullptr},
    {"LastError", [] { (void)kdauth_last_error(); }, nullptr},
    {"FreeNull", [] { kdauth_free(nullptr); }, nullptr},
    {"FreeResult", [] { drop(kdauth_build_web_login_url("https://a", nullptr)); }, nullptr},
    {"GuidYes", [] { (void)kdauth_is_valid_guid(kdtest::kGuid); }, nullptr},
    {"GuidNo", [] { (void)kdauth_is_valid_guid("x"); }, nullptr},
    {"ClaimsSuccess", [] { drop(kdauth_parse_jwt_claims_json(SHAPED, 1)); }, ""},
    {"ClaimsMalformed", [] { drop(kdauth_parse_jwt_claims_json("a.b", 1)); }, "malformed jwt"},
    {"ClaimsBadBase64", [] { drop(kdauth_parse_jwt_claims_json("a.=.c", 1)); },
     "invalid jwt base64url payload"},
    {"ExtractFound", [] { drop(kdauth_extract_token("qd_token=" SHAPED)); }, nullptr},
    {"ExtractNotFound", [] { drop(kdauth_extract_token("qd_token=")); }, nullptr},
    {"ExtractNull", [] { drop(kdauth_extract_token(nullptr)); }, nullptr},
    {"CookieSuccess", [] { drop(kdauth_build_cookie_value(SHAPED)); }, ""},
    {"CookieShortAfterLong", [] { drop(kdauth_build_cookie_value(nullptr)); }, "invalid jwt"},
    {"LoginSuccess", [] { drop(kdauth_build_login_request_json("https://a", "a@b", "p")); }, ""},
    {"LoginBadBase", [] { drop(kdauth_build_login_request_json("https:/", "a@b", "p")); },
     "invalid auth_base_url"},
    {"LoginBadEmail", [] { drop(kdauth_build_login_request_json("https://a", "ab", "p")); },
     "invalid email"},
    {"LoginEmptyPassword", [] { drop(kdauth_build_login_request_json("https://a", "a@b", "")); },
     "empty password"},
    {"LoginNotUtf8", [] { drop(kdauth_build_login_request_json("https://a", "a@b", "\xff")); }, ""},
    {"WebUrlSuccess", [] { drop(kdauth_build_web_login_url("https://a", "/x")); }, nullptr},
    {"WebUrlSuccessNoRedirect", [] { drop(kdauth_build_web_login_url("https://a", "")); }, nullptr},
    {"WebUrlBadBase", [] { drop(kdauth_build_web_login_url("https://", "/x")); },
     "invalid auth_base_url"},
    {"PolicyGuest", [] { drop(kdauth_session_policy_json(nullptr, 1, nullptr, nullptr)); }, ""},
    {"PolicyMalformedToken", [] { drop(kdauth_session_policy_json("x", 1, nullptr, nullptr)); }, ""},
    {"PolicySignedInNull",
     [] {
       // The temporary string from token_for lives until this whole call expression ends, so its
       // c_str() stays valid while the export reads it.
       drop(kdauth_session_policy_json(
           kdtest::token_for("{\"sub\":\"11111111-2222-3333-4444-555555555555\"}").c_str(), 1,
           "https://d\xff", nullptr));
     },
     ""},
    {"Selftest", [] { (void)kdauth_selftest(); }, ""},
};

class LastErrorProtocol : public testing::TestWithParam<ProtocolCase> {};

TEST_P(LastErrorProtocol, AfterOneCall) {
  const ProtocolCase &c = GetParam();
  prime_long();
  // Stops the row if priming failed; without kLong in place, a call that leaves the buffer alone
  // could not be told from one that empties it.
  ASSERT_EQ(last_error(), kLong);
  c.call();
  EXPECT_EQ(last_error(), c.after ? c.after : kLong);
}

INSTANTIATE_TEST_SUITE_P(Table, LastErrorProtocol, testing::ValuesIn(protocol_cases),
                         kdtest::RowName());

// The steps depend on their order. The two calls that keep the message are checked against the
// "invalid jwt" left by the first call, so a step put between them must not touch the buffer.
TEST(LastErrorSequence, MessagesReplaceEachOtherAndOnlySomeCallsEmpty) {
  char *r = kdauth_build_cookie_value(nullptr);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(last_error(), "invalid jwt");

  kdauth_free(kdauth_build_web_login_url("https://auth.example", "/home"));
  EXPECT_EQ(last_error(), "invalid jwt") << "a successful web login URL keeps it";

  EXPECT_EQ(kdauth_extract_token("no token"), nullptr);
  EXPECT_EQ(last_error(), "invalid jwt") << "a failed extraction keeps it";

  // The cookie value needs just the token's shape, so "a.b.c" succeeds although its payload is no
  // JSON.
  kdauth_free(kdauth_build_cookie_value("a.b.c"));
  EXPECT_EQ(last_error(), "") << "a successful cookie value empties it";

  // Both e-mail and password are NULL, and the e-mail is reported because it is checked first; the
  // next call repairs the e-mail to reach the password check.
  EXPECT_EQ(kdauth_build_login_request_json("https://a", nullptr, nullptr), nullptr);
  EXPECT_EQ(last_error(), "invalid email");
  EXPECT_EQ(kdauth_build_login_request_json("https://a", "a@b", nullptr), nullptr);
  EXPECT_EQ(last_error(), "empty password");
  EXPECT_EQ(kdauth_build_web_login_url("http://", nullptr), nullptr);
  EXPECT_EQ(last_error(), "invalid auth_base_url");
  // The payload "b" cannot be a JSON object, yet the policy call ends with an empty text instead
  // of a claims message. The bad base before it makes sure there was something to empty.
  kdauth_free(kdauth_session_policy_json("a.b.c", 0, nullptr, nullptr));
  EXPECT_EQ(last_error(), "");
}

}  // namespace
