// kdauth_session_policy_json: the fixed guest text, signed-in documents byte
// for byte, the choice and trimming of the two bases, the e-mail limit that
// never splits a UTF-8 character, and endpoint URLs that are never cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "kdauth_case_file.h"
#include "kdauth_test_support.h"

#ifndef KDAUTH_DEFAULT_DIST_BASE_URL
#error "the build passes the configured default dist base URL"
#endif
#ifndef KDAUTH_DEFAULT_HUB_BASE_URL
#error "the build passes the configured default hub base URL"
#endif

namespace {

using kdtest::kGuid;
using kdtest::last_error;
using kdtest::take;

// The time passed as now, with expiries chosen around it: an exp of 1700000000 equals it and
// already counts as expired, 1700000001 is one second ahead and still signs in, 1700003600 is an
// hour ahead.
constexpr int64_t kNow = 1700000000;

using kdtest::kGuestPolicy;
using kdtest::signed_in_policy;

/** A token for `sub` with an e-mail, an expiry an hour after kNow and "admin" when asked. */
std::string user_token(const std::string &sub, const std::string &email, bool admin = false) {
  // The object stays open here so that the permissions can still be appended; the closing brace is
  // added in the return.
  std::string payload = "{\"sub\":" + kdtest::json_quote(sub) + ",\"email\":" +
                        kdtest::json_quote(email) + ",\"exp\":1700003600";
  if (admin) payload += ",\"permissions\":[\"reader\",\"admin\"]";
  return kdtest::token_for(payload + "}");
}

// Tests that are not about the bases keep these two defaults, which have no trailing slash and so
// appear unchanged in the expected URLs. A NULL result comes back as nullopt, so it fails a
// comparison with a document instead of being read as text.
std::optional<std::string> policy(const std::string &jwt, int64_t now = kNow,
                                  const char *dist = "https://dist.example",
                                  const char *hub = "https://hub.example") {
  return take(kdauth_session_policy_json(jwt.c_str(), now, dist, hub));
}

/*------------------------------------------------------------------------------
 * Guest
 *----------------------------------------------------------------------------*/

TEST(SessionPolicyGuest, IsTheFixedTextOf287Bytes) {
  // Checked first, and fatally, so that a mistake in the expected text is reported as such and not
  // as a wrong result from the library.
  ASSERT_EQ(kGuestPolicy.size(), 287u);
  // Leaves "invalid jwt" in the buffer. Without it the check for an empty error would also pass if
  // the call never touched the buffer.
  kdtest::prime_last_error();
  auto got = take(kdauth_session_policy_json(nullptr, kNow, nullptr, nullptr));
  EXPECT_EQ(got, kGuestPolicy);
  EXPECT_EQ(last_error(), "");
}

struct GuestCase {
  const char *name;
  std::string jwt;
  int64_t now;
};

// Each row becomes a guest for its own reason. ExpiredAtTheSecond has exp equal to now
// (1700000000), so a token is valid only while exp is later than now. An admin permission does not
// help a subject that is not a GUID, nor an expired token. In SecondSubNotConsidered the first
// sub, "bob", decides although a valid GUID follows; FirstOfTwoSubsDecides below is the mirror
// image.
const GuestCase guest_cases[] = {
    {"EmptyToken", "", kNow},
    {"MalformedToken", "not a token", kNow},
    {"UndecodablePayload", "a.====.c", kNow},
    {"PayloadNotObject", kdtest::token_for("[1]"), kNow},
    {"NoSubject", kdtest::token_for("{\"email\":\"a@b.c\",\"exp\":1700003600}"), kNow},
    {"NonGuidSubjectWithAdmin",
     kdtest::token_for("{\"sub\":\"alice\",\"exp\":1700003600,\"permissions\":[\"admin\"]}"), kNow},
    {"GuidInBraces", kdtest::token_for("{\"sub\":\"{11111111-2222-3333-4444-555555555555}\"}"), kNow},
    {"ExpiredAtTheSecond",
     kdtest::token_for("{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"exp\":1700000000}"), kNow},
    {"ExpiredLongAgo",
     kdtest::token_for("{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"exp\":1,"
                       "\"permissions\":[\"admin\"]}"),
     kNow},
    {"SecondSubNotConsidered",
     kdtest::token_for("{\"sub\":\"bob\",\"sub\":\"11111111-2222-3333-4444-555555555555\"}"), kNow},
};

class SessionPolicyGuestCases : public testing::TestWithParam<GuestCase> {};

TEST_P(SessionPolicyGuestCases, GiveTheGuestTextWhateverTheBases) {
  const GuestCase &g = GetParam();
  // Pairs from absent and empty to a lone slash, a text without a scheme and bytes that are not
  // UTF-8. The same kind of bytes makes a signed-in call return NULL, so the guest text here shows
  // that the bases are not used at all.
  const char *bases[][2] = {{nullptr, nullptr},
                            {"", ""},
                            {"https://dist.example/", "abc"},
                            {"/", "https://h\xff"},  // not UTF-8, but unused for a guest
                            {"https://d\xff/", "\xc3"}};
  for (auto &b : bases) {
    // Primed again for each pair, because the previous call has emptied the buffer.
    kdtest::prime_last_error();
    EXPECT_EQ(take(kdauth_session_policy_json(g.jwt.c_str(), g.now, b[0], b[1])), kGuestPolicy);
    EXPECT_EQ(last_error(), "") << "the inner claims message is erased too";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SessionPolicyGuestCases, testing::ValuesIn(guest_cases),
                         kdtest::RowName());

/*------------------------------------------------------------------------------
 * Signed in
 *----------------------------------------------------------------------------*/

TEST(SessionPolicySignedIn, AdministratorDocument) {
  kdtest::prime_last_error();
  auto got = policy(user_token(kGuid, "user@example.org", true), kNow, "https://dist.example",
                    "https://hub.example/");
  // Spelled out in full rather than built with signed_in_policy, so one document is checked
  // without relying on that helper. The hub base was passed with a trailing slash, which must not
  // double the slash before "playlists" and the other paths.
  EXPECT_EQ(got,
            "{\"mode\":\"signed_in\",\"isSignedIn\":true,\"isAdmin\":true,"
            "\"canUseCloudLibrary\":true,\"canUseWishlist\":true,\"canImportLocalFiles\":true,"
            "\"canAddCustomFeeds\":true,\"userId\":\"11111111-2222-3333-4444-555555555555\","
            "\"email\":\"user@example.org\","
            "\"userFeedBaseURL\":\"https://dist.example/music/11111111-2222-3333-4444-555555555555\","
            "\"playlistsApiURL\":\"https://hub.example/playlists/api?format=json\","
            "\"worldApiURL\":\"https://hub.example/world/api\","
            "\"searchApiURL\":\"https://hub.example/search/api\","
            "\"wishlistApiURL\":\"https://hub.example/wishlist/api/mine\"}");
  EXPECT_EQ(last_error(), "");
}

// One token payload, the time to judge it at, and the three values that vary in the expected
// document. user_id and email are given decoded, as plain text and not as JSON.
struct SignedInCase {
  const char *name;
  std::string payload;
  int64_t now;
  bool admin;
  const char *user_id;
  const char *email;
};

// Rows that must stay signed in. NotAdmin expires one second after now, the nearest exp that still
// counts. NegativeExpNeverExpires lies far before now, yet a negative exp sets no limit.
// ExpInt64MaxNeverExpires has now equal to the largest int64_t, so a plain "exp is not later than
// now" test would make it a guest. AdminWithEscapedEmail carries a quote, a backslash and U+00E9
// as JSON escapes, and they must be decoded before the document is written.
const SignedInCase signed_in_cases[] = {
    {"NotAdmin", "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"email\":\"u@x\",\"exp\":1700000001}",
     kNow, false, kGuid, "u@x"},
    {"NoEmailGivesEmptyString", "{\"sub\":\"11111111-2222-3333-4444-555555555555\"}", kNow, false,
     kGuid, ""},
    {"EmailOfOtherTypeGivesEmptyString",
     "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"email\":[\"a@b\"]}", kNow, false, kGuid, ""},
    {"UpperCaseGuidKept", "{\"sub\":\"ABCDEF01-2345-6789-ABCD-EF0123456789\"}", kNow, false,
     "ABCDEF01-2345-6789-ABCD-EF0123456789", ""},
    {"NowZeroNeverExpires", "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"exp\":1}", 0, false,
     kGuid, ""},
    {"NowNegativeNeverExpires", "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"exp\":1}", -5,
     false, kGuid, ""},
    {"NegativeExpNeverExpires", "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"exp\":-1.5}",
     kNow, false, kGuid, ""},
    // exp at or above 2^63 converts to the lowest value, which never expires
    {"ExpOneE19NeverExpires", "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"exp\":1e19}",
     std::numeric_limits<int64_t>::max(), false, kGuid, ""},
    {"ExpInt64MaxNeverExpires",
     "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"exp\":9223372036854775807}",
     std::numeric_limits<int64_t>::max(), false, kGuid, ""},
    {"AdminWithEscapedEmail",
     "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"email\":\"a\\\"b\\\\c/\\u00e9@x\","
     "\"permissions\":[\"admin\"]}",
     kNow, true, kGuid, "a\"b\\c/\xc3\xa9@x"},
    {"EmailCutAtNul",
     "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"email\":\"a@b\\u0000zzz\"}", kNow, false,
     kGuid, "a@b"},
    {"FirstOfTwoSubsDecides",
     "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"sub\":\"x\",\"email\":\"a@b\"}", kNow,
     false, kGuid, "a@b"},
};

class SessionPolicySignedInCases : public testing::TestWithParam<SignedInCase> {};

TEST_P(SessionPolicySignedInCases, Table) {
  const SignedInCase &s = GetParam();
  // The bases are policy's defaults repeated here, so a change to those defaults has to be made in
  // this line too.
  EXPECT_EQ(policy(kdtest::token_for(s.payload), s.now),
            signed_in_policy(s.admin, s.user_id, s.email, "https://dist.example", "https://hub.example"));
}

INSTANTIATE_TEST_SUITE_P(Table, SessionPolicySignedInCases, testing::ValuesIn(signed_in_cases),
                         kdtest::RowName());

/*------------------------------------------------------------------------------
 * Bases: selection and trimming
 *----------------------------------------------------------------------------*/

// The table is tests/cases/policy_bases.json, shared with the vector file's
// generator; the build embeds it. A prefix of null is the build's default.
struct BaseCase {
  std::string name;
  std::optional<std::string> dist, hub;  // arguments (nullopt: NULL)
  // Already trimmed: the endpoint paths are appended directly to these.
  std::string dist_used, hub_used;       // the prefixes expected in the URLs
};

std::vector<BaseCase> base_cases() {
  // The included file supplies string literal text, so the table is compiled in and the test opens
  // no file at run time.
  static const char text[] =
#include "kdauth_cases/policy_bases.inc"
      ;
  // The size is passed without the literal's terminating NUL, which is not part of the JSON.
  return kdtest::CaseFile::read<BaseCase>(
      text, sizeof text - 1, [](const kdtest::CaseFile &f, yyjson_val *row) {
        // dist and hub keep null as nullopt, since a NULL argument is itself a case. A null
        // distUsed or hubUsed is replaced by the configured URL, so the shared table need not know
        // how this build was set up. The values follow the order of BaseCase's members.
        return BaseCase{f.name(row), f.text(row, "dist"), f.text(row, "hub"),
                        f.text(row, "distUsed").value_or(KDAUTH_DEFAULT_DIST_BASE_URL),
                        f.text(row, "hubUsed").value_or(KDAUTH_DEFAULT_HUB_BASE_URL)};
      });
}

class SessionPolicyBases : public testing::TestWithParam<BaseCase> {};

TEST_P(SessionPolicyBases, Table) {
  const BaseCase &b = GetParam();
  // The token is a temporary, but it lives until the end of the full expression, so its c_str()
  // stays valid throughout the call.
  EXPECT_EQ(take(kdauth_session_policy_json(user_token(kGuid, "u@x").c_str(), kNow,
                                            kdtest::arg(b.dist), kdtest::arg(b.hub))),
            signed_in_policy(false, kGuid, "u@x", b.dist_used, b.hub_used));
}

INSTANTIATE_TEST_SUITE_P(Table, SessionPolicyBases, testing::ValuesIn(base_cases()),
                         kdtest::RowName());

TEST(SessionPolicyBaseLimits, UrlsLongerThan511BytesAreBuiltWhole) {
  // hlen 486 and dist 469 are the first lengths that no longer fit 511 bytes
  // for the playlists and user feed URLs; far longer bases must work too.
  const size_t hub_lengths[] = {485, 486, 600, 5000};
  // The playlists path "/playlists/api?format=json" is 26 bytes, so 485 + 26 = 511 and 486 + 26 =
  // 512. The feed path is "/music/" and a 36-byte GUID, 43 bytes, so 468 + 43 = 511 and 469 + 43 =
  // 512. Both arrays need four entries, as the loop walks them together.
  const size_t dist_lengths[] = {468, 469, 511, 4000};
  for (size_t i = 0; i < 4; ++i) {
    std::string hub = "https://" + std::string(hub_lengths[i] - 8, 'h');
    std::string dist = "https://" + std::string(dist_lengths[i] - 8, 'd');
    // The slashes added here are trimmed again and do not count towards the listed lengths; the
    // expected text uses the bases without them.
    EXPECT_EQ(take(kdauth_session_policy_json(user_token(kGuid, "").c_str(), kNow,
                                              (dist + "//").c_str(), (hub + "/").c_str())),
              signed_in_policy(false, kGuid, "", dist, hub))
        << "hub " << hub.size() << ", dist " << dist.size();
  }
}

// A NULL result normally comes with a message; here the error is empty, so a caller cannot tell
// the reason from it. Each base is tried alone with the other at its default: 0xff never occurs in
// UTF-8, and 0xc3 opens a two-byte character that the end of the string cuts off.
TEST(SessionPolicyBaseLimits, BaseThatIsNotUtf8GivesNullWithEmptyError) {
  const std::string jwt = user_token(kGuid, "u@x");
  kdtest::prime_last_error();
  EXPECT_EQ(take(kdauth_session_policy_json(jwt.c_str(), kNow, "https://d\xff", nullptr)), std::nullopt);
  EXPECT_EQ(last_error(), "");
  kdtest::prime_last_error();
  EXPECT_EQ(take(kdauth_session_policy_json(jwt.c_str(), kNow, nullptr, "https://h\xc3")), std::nullopt);
  EXPECT_EQ(last_error(), "");
}

/*------------------------------------------------------------------------------
 * The e-mail limit: at most 159 bytes, never inside a UTF-8 character
 *----------------------------------------------------------------------------*/

struct EmailCase {
  const char *name;
  std::string email;  // as the claims give it
  std::string kept;   // as the policy writes it
};

// These must stay above email_cases: objects in one file are initialised in order of definition,
// and that table's initialisers read them.
const std::string e2 = "\xc3\xa9";          // U+00E9, 2 bytes
const std::string e3 = "\xe2\x82\xac";      // U+20AC, 3 bytes
const std::string e4 = "\xf0\x9f\x98\x80";  // U+1F600, 4 bytes
// One byte per character, so whatever follows a(n) starts at byte offset n and its place relative
// to the cut can be read off the row.
std::string a(size_t n) { return std::string(n, 'a'); }
std::string rep(const std::string &s, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r += s;
  return r;
}

// A character that would cross byte 159 is dropped whole. a(158) + e2 is 160 bytes; cutting at 159
// would leave a lone 0xc3, so 158 bytes remain. a(157) + e3 would keep two of three bytes, so it
// falls back to 157. In the rows of one repeated character, 79 * 2 = 158 and 39 * 4 = 156 stop
// short of the limit, while 53 * 3 = 159 meets it exactly.
const EmailCase email_cases[] = {
    {"Ascii159Whole", a(159), a(159)},
    {"Ascii160Cut", a(160), a(159)},
    {"Ascii300Cut", a(300), a(159)},
    {"TwoByteEndingAt159", a(157) + e2, a(157) + e2},
    {"TwoByteAcrossTheCut", a(158) + e2, a(158)},
    {"TwoByteAfterTheCut", a(159) + e2, a(159)},
    {"TwoByteThenMore", a(157) + e2 + "zz", a(157) + e2},
    {"ThreeByteEndingAt159", a(156) + e3, a(156) + e3},
    {"ThreeByteLastByteCut", a(157) + e3, a(157)},
    {"ThreeByteTwoBytesCut", a(158) + e3 + "z", a(158)},
    {"FourByteEndingAt159", a(155) + e4, a(155) + e4},
    {"FourByteLastByteCut", a(156) + e4, a(156)},
    {"FourByteTwoBytesCut", a(157) + e4 + "z", a(157)},
    {"FourByteThreeBytesCut", a(158) + e4, a(158)},
    {"AllTwoByte", rep(e2, 100), rep(e2, 79)},
    {"AllThreeByte", rep(e3, 60), rep(e3, 53)},
    {"AllFourByte", rep(e4, 50), rep(e4, 39)},
};

class SessionPolicyEmail : public testing::TestWithParam<EmailCase> {};

TEST_P(SessionPolicyEmail, Table) {
  const EmailCase &e = GetParam();
  // The e-mail enters the token uncut, so any shortening seen here happens in the library.
  EXPECT_EQ(policy(user_token(kGuid, e.email)),
            signed_in_policy(false, kGuid, e.kept, "https://dist.example", "https://hub.example"));
}

INSTANTIATE_TEST_SUITE_P(Table, SessionPolicyEmail, testing::ValuesIn(email_cases),
                         kdtest::RowName());

}  // namespace
