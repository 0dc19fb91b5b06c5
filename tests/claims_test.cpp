// kdauth_parse_jwt_claims_json: the claims document byte for byte, the
// conversions of the times, the reading rules (duplicate keys, U+0000, the
// permissions walk) and the three failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kdauth_test_support.h"

namespace {

using kdtest::kGuid;
using kdtest::last_error;
using kdtest::take;

// Default clock for claims_of. The payloads place exp around it: with this clock 1700000000 is
// already expired, while 1700000001 is not.
constexpr int64_t kNow = 1700000000;
// Also the value the time table expects for a number that does not fit int64_t, whether too large
// or too small: 1e19 and -1e19 both come out as kMin.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

/** The expected claims document; members default as for an empty payload. */
struct Claims {
  std::string sub, email, iss;
  int64_t exp = 0, iat = 0;
  // These verdicts are not derived from exp, perms or sub. A test that expects an expired or admin
  // document has to set the flag itself next to the value that causes it, as c.exp = 1 goes with
  // c.expired = true.
  bool expired = false, admin = false, guid = false;
  std::vector<std::string> perms;

  // Tests compare this whole string with the library's answer, so a changed member order, an extra
  // space or a stray value in a member the test never set makes them fail.
  std::string text() const {
    return kdtest::claims_doc(sub, email, iss, exp, iat, expired, admin, guid, perms);
  }
};

// Wraps the payload bytes in a token and asks for its claims; the result is nullopt when the call
// fails. The pointer from c_str() belongs to a temporary that lives until the end of the return
// expression, so the export reads it in time.
std::optional<std::string> claims_of(const std::string &payload, int64_t now = kNow) {
  return take(kdauth_parse_jwt_claims_json(kdtest::token_for(payload).c_str(), now));
}

/*------------------------------------------------------------------------------
 * Whole documents
 *----------------------------------------------------------------------------*/

TEST(ClaimsDocument, EmptyObjectGivesEveryDefault) {
  // Leaves "invalid jwt" behind, so the check for an empty text below proves that a successful
  // call clears the buffer and did not merely find it empty.
  kdtest::prime_last_error();
  // The expected text is spelled out rather than built with Claims::text(), which pins the member
  // order and the defaults independently of the helper the tables use.
  EXPECT_EQ(claims_of("{}"),
            "{\"sub\":\"\",\"email\":\"\",\"iss\":\"\",\"exp\":0,\"iat\":0,\"isExpired\":false,"
            "\"isAdmin\":false,\"hasValidGuid\":false,\"permissions\":[]}");
  EXPECT_EQ(last_error(), "");
}

TEST(ClaimsDocument, GuidSubjectAdminAndUnexpired) {
  // exp lies one second after kNow, the nearest value that is not expired. The number 7 disappears
  // from the written permissions without spoiling the list, and "admin" counts although it is not
  // the first element.
  EXPECT_EQ(claims_of("{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"exp\":1700000001,"
                      "\"permissions\":[\"reader\",\"admin\",7]}"),
            "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"email\":\"\",\"iss\":\"\","
            "\"exp\":1700000001,\"iat\":0,\"isExpired\":false,\"isAdmin\":true,"
            "\"hasValidGuid\":true,\"permissions\":[\"reader\",\"admin\"]}");
}

TEST(ClaimsDocument, EveryMemberReadOthersIgnored) {
  // Members in another order, unknown members of every type, white space
  // around the tokens: the document keeps its own order and is minified.
  const std::string payload =
      " {\n \"permissions\" : [ \"admin\" ] , \"nbf\": 5, \"iat\":1699990000,"
      "\"aud\":{\"x\":[1,2,{}]}, \"exp\": 1700003600 ,\"iss\":\"https://issuer.example/\","
      "\"email\":\"caf\xc3\xa9@example.org\",\"sub\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
      "\"flag\":true,\"none\":null} \t\r\n";
  // The GUID in upper case is accepted and written back in the same case, and the e-mail keeps its
  // two UTF-8 bytes unescaped. exp is 3600 seconds after kNow, hence not expired.
  EXPECT_EQ(claims_of(payload),
            "{\"sub\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"email\":\"caf\xc3\xa9@example.org\","
            "\"iss\":\"https://issuer.example/\",\"exp\":1700003600,\"iat\":1699990000,"
            "\"isExpired\":false,\"isAdmin\":true,\"hasValidGuid\":true,\"permissions\":[\"admin\"]}");
}

TEST(ClaimsDocument, StringsAreEscapedAsTheMinifiedWriterDoes) {
  // quote, backslash, slash, the five short escapes, other control bytes as
  // \u00XX with upper-case hex, non-ASCII (also from a surrogate pair) raw.
  const std::string payload =
      "{\"iss\":\"q\\\"b\\\\s/n\\nt\\tb\\bf\\fr\\ru\\u001fv\\u0001w\\u007f\\u00e9"
      "\\ud83d\\ude00\"}";
  Claims c;
  c.iss = "q\"b\\s/n\nt\tb\bf\fr\ru\x1fv\x01w\x7f\xc3\xa9\xf0\x9f\x98\x80";
  auto got = claims_of(payload);
  // Has to stop the test here, because the lines below dereference the optional.
  ASSERT_TRUE(got.has_value()) << last_error();
  EXPECT_EQ(*got, c.text());
  EXPECT_NE(got->find("\"iss\":\"q\\\"b\\\\s/n\\nt\\tb\\bf\\fr\\ru\\u001Fv\\u0001w"), std::string::npos)
      << *got;
}

TEST(ClaimsDocument, LongValuesHaveNoLimit) {
  Claims c;
  c.sub = std::string(100000, 's');
  // the policy keeps 159 bytes of the e-mail; the claims document all of it
  for (int i = 0; i < 200; ++i) c.email += "\xc3\xa9";
  // Gives p0 to p1999, all different, so a lost, repeated or reordered entry shows in the
  // comparison.
  for (int i = 0; i < 2000; ++i) c.perms.push_back("p" + std::to_string(i));
  // The values are pasted into the JSON text without escaping. That works because they hold no
  // quote, backslash or control byte; a new value with one of these would have to be escaped
  // first.
  std::string payload = "{\"sub\":\"" + c.sub + "\",\"email\":\"" + c.email + "\",\"permissions\":[";
  // The first entry gets just an opening quote and the later ones a comma before it, giving
  // "p0","p1" and so on without a trailing comma, which the parser would refuse.
  for (size_t i = 0; i < c.perms.size(); ++i) payload += (i ? ",\"" : "\"") + c.perms[i] + "\"";
  payload += "]}";
  EXPECT_EQ(claims_of(payload), c.text());
}

/*------------------------------------------------------------------------------
 * Times and the expiry boundary
 *----------------------------------------------------------------------------*/

struct TimeCase {
  // Not read by the test body. Names of parameterized tests must be unique within their suite and
  // consist of ASCII letters, digits and underscores, so new rows should keep to that form.
  const char *name;
  const char *payload;
  int64_t now;
  int64_t exp, iat;  // expected members
  // The rows follow one rule: expired when now and the converted exp are both above zero and exp
  // <= now. A clock of zero or below therefore never expires a token, and neither does an exp of
  // zero or below.
  bool expired;
};

// The expected values are those of a number read as a double and then cut toward zero.
// 9223372036854775295 is 2^63 - 513, nearer to the double 2^63 - 1024 than to 2^63, so it becomes
// 9223372036854774784. INT64_MAX rounds up to 2^63, no longer fits and becomes kMin; being
// negative, that does not count as expired even when now is kMax.
const TimeCase time_cases[] = {
    {"ExpEqualsNowIsExpired", "{\"exp\":1700000000}", kNow, 1700000000, 0, true},
    {"ExpOneSecondLaterIsNot", "{\"exp\":1700000001}", kNow, 1700000001, 0, false},
    {"ExpOneSecondEarlier", "{\"exp\":1699999999}", kNow, 1699999999, 0, true},
    {"NowZeroNeverExpires", "{\"exp\":5}", 0, 5, 0, false},
    {"NowOneExpOneIsExpired", "{\"exp\":1}", 1, 1, 0, true},
    {"NowOneExpTwoIsNot", "{\"exp\":2}", 1, 2, 0, false},
    {"NowNegativeNeverExpires", "{\"exp\":5}", -1, 5, 0, false},
    {"NowLowestNeverExpires", "{\"exp\":1}", kMin, 1, 0, false},
    {"NowHighest", "{\"exp\":1}", kMax, 1, 0, true},
    {"ExpMissing", "{\"iat\":1}", kNow, 0, 1, false},
    {"ExpZero", "{\"exp\":0}", kNow, 0, 0, false},
    {"ExpNegative", "{\"exp\":-5}", kNow, -5, 0, false},
    {"ExpDigitString", "{\"exp\":\"1600000000\",\"iat\":\"1\"}", kNow, 0, 0, false},
    {"ExpTrue", "{\"exp\":true,\"iat\":false}", kNow, 0, 0, false},
    {"ExpNull", "{\"exp\":null,\"iat\":null}", kNow, 0, 0, false},
    {"ExpArrayAndObject", "{\"exp\":[1],\"iat\":{\"a\":1}}", kNow, 0, 0, false},
    {"FractionTruncated", "{\"exp\":1700000000.9}", kNow, 1700000000, 0, true},
    {"NegativeFractionTowardZero", "{\"exp\":-1.5,\"iat\":-1.5}", kNow, -1, -1, false},
    {"FractionBelowOne", "{\"exp\":0.9}", kNow, 0, 0, false},
    {"NegativeZero", "{\"exp\":-0,\"iat\":-0.0}", kNow, 0, 0, false},
    {"Exponent", "{\"exp\":1.7e9,\"iat\":17E8}", kNow, 1700000000, 1700000000, true},
    {"SignedExponent", "{\"exp\":1.7E+9,\"iat\":17e+8}", kNow, 1700000000, 1700000000, true},
    {"TinyPositive", "{\"exp\":1e-300,\"iat\":1e-300}", kNow, 0, 0, false},
    {"IntegerAbove2To53LosesLowDigits", "{\"exp\":9007199254740993}", kNow, 9007199254740992, 0,
     false},
    {"LargestDoubleBelow2To63", "{\"exp\":9223372036854774784}", kMax, 9223372036854774784, 0,
     true},
    {"IntegerRoundingBelow2To63", "{\"exp\":9223372036854775295}", kNow, 9223372036854774784, 0,
     false},
    {"Int64MaxRoundsTo2To63", "{\"exp\":9223372036854775807,\"iat\":9223372036854775807}", kMax,
     kMin, kMin, false},
    {"DoubleOf2To63", "{\"exp\":9.223372036854775808e18}", kMax, kMin, 0, false},
    {"IntegerOf2To63", "{\"exp\":9223372036854775808,\"iat\":9223372036854775808}", kMax, kMin,
     kMin, false},
    {"OneE19", "{\"exp\":1e19,\"iat\":1e19}", kMax, kMin, kMin, false},
    {"TwentyDigits", "{\"exp\":12345678901234567890}", kNow, kMin, 0, false},
    {"Uint64Max", "{\"exp\":18446744073709551615}", kNow, kMin, 0, false},
    {"BeyondUint64", "{\"exp\":100000000000000000000}", kNow, kMin, 0, false},
    {"Int64Min", "{\"exp\":-9223372036854775808}", kNow, kMin, 0, false},
    {"LowestDoubleAboveInt64Min", "{\"exp\":-9223372036854774784}", kNow, -9223372036854774784, 0,
     false},
    {"IntegerBelowInt64Min", "{\"exp\":-9223372036854775809,\"iat\":-9223372036854775809}", kNow,
     kMin, kMin, false},
    {"BelowInt64Min", "{\"exp\":-1e19,\"iat\":-3e300}", kNow, kMin, kMin, false},
    {"HugeDouble", "{\"exp\":1.5e308}", kNow, kMin, 0, false},
    {"IatDoesNotExpire", "{\"iat\":1800000000}", kNow, 0, 1800000000, false},
};

class ClaimsTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(ClaimsTimes, Table) {
  const TimeCase &t = GetParam();
  // Members the row does not mention keep their defaults, so each row also checks that a strange
  // time leaves the strings, the permissions and the other flags alone.
  Claims c;
  c.exp = t.exp;
  c.iat = t.iat;
  c.expired = t.expired;
  EXPECT_EQ(claims_of(t.payload, t.now), c.text());
}

INSTANTIATE_TEST_SUITE_P(Table, ClaimsTimes, testing::ValuesIn(time_cases),
                         kdtest::RowName());

/*------------------------------------------------------------------------------
 * Reading rules: duplicate keys, key matching, U+0000
 *----------------------------------------------------------------------------*/

struct ReadCase {
  const char *name;
  const char *payload;
  const char *sub, *email, *iss;
  // Expected hasValidGuid. It belongs to the sub as written, after unescaping and after the cut at
  // U+0000, not to the raw text in the payload.
  bool guid;
};

const ReadCase read_cases[] = {
    {"FirstOfTwoSubsNotGuid", "{\"sub\":\"x\",\"sub\":\"11111111-2222-3333-4444-555555555555\"}",
     "x", "", "", false},
    {"FirstOfTwoSubsGuid", "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"sub\":\"x\"}", kGuid,
     "", "", true},
    {"FirstEmailWinsOverLaterOfOtherType", "{\"email\":\"a@b\",\"email\":5}", "", "a@b", "", false},
    {"FirstOfOtherTypeWinsOverLaterString", "{\"email\":5,\"email\":\"a@b\"}", "", "", "", false},
    {"KeyCaseMatters", "{\"Sub\":\"11111111-2222-3333-4444-555555555555\",\"EMAIL\":\"a\"}", "", "",
     "", false},
    {"KeyWithSpaceNotRead", "{\"sub \":\"11111111-2222-3333-4444-555555555555\"}", "", "", "",
     false},
    {"KeyMatchedAfterUnescaping", "{\"s\\u0075b\":\"11111111-2222-3333-4444-555555555555\"}", kGuid,
     "", "", true},
    {"EscapedKeyIsTheFirstOccurrence",
     "{\"s\\u0075b\":\"11111111-2222-3333-4444-555555555555\",\"sub\":\"x\"}", kGuid, "", "", true},
    {"FirstSubOfOtherTypeWins", "{\"sub\":1,\"sub\":\"11111111-2222-3333-4444-555555555555\"}", "",
     "", "", false},
    {"VerdictMembersNotRead",
     "{\"isAdmin\":true,\"hasValidGuid\":true,\"isExpired\":false,\"sub\":\"x\"}", "x", "", "",
     false},
    {"GuidThenNulThenMore", "{\"sub\":\"11111111-2222-3333-4444-555555555555\\u0000tail\"}", kGuid,
     "", "", true},
    {"EmailCutAtNul", "{\"email\":\"a@b\\u0000c\",\"iss\":\"\\u0000x\"}", "", "a@b", "", false},
    {"NumericSub", "{\"sub\":123}", "", "", "", false},
    {"SubInBraces", "{\"sub\":\"{11111111-2222-3333-4444-555555555555}\"}",
     "{11111111-2222-3333-4444-555555555555}", "", "", false},
    {"SubWithoutDashes", "{\"sub\":\"11111111222233334444555555555555\"}",
     "11111111222233334444555555555555", "", "", false},
    {"UpperCaseGuid", "{\"sub\":\"ABCDEF01-2345-6789-ABCD-EF0123456789\"}",
     "ABCDEF01-2345-6789-ABCD-EF0123456789", "", "", true},
    {"ObjectAndArrayValuesGiveEmpty", "{\"sub\":{},\"email\":[],\"iss\":false}", "", "", "", false},
};

class ClaimsReading : public testing::TestWithParam<ReadCase> {};

TEST_P(ClaimsReading, Table) {
  const ReadCase &r = GetParam();
  Claims c;
  c.sub = r.sub;
  c.email = r.email;
  c.iss = r.iss;
  c.guid = r.guid;
  // Runs with the default clock. No row has an exp, so expired stays false even where the payload
  // carries its own isExpired, isAdmin or hasValidGuid members.
  EXPECT_EQ(claims_of(r.payload), c.text());
}

INSTANTIATE_TEST_SUITE_P(Table, ClaimsReading, testing::ValuesIn(read_cases),
                         kdtest::RowName());

TEST(ClaimsReadingDuplicates, FirstExpAndFirstPermissionsDecide) {
  Claims c;
  // Each second occurrence would flip a verdict if it were used: 9999999999 lies after kNow and
  // would give isExpired false, and the second list would give isAdmin true.
  c.exp = 1;
  c.expired = true;
  c.perms = {"a"};
  EXPECT_EQ(claims_of("{\"exp\":1,\"exp\":9999999999,\"permissions\":[\"a\"],"
                      "\"permissions\":[\"admin\"]}"),
            c.text());
}

/*------------------------------------------------------------------------------
 * Permissions
 *----------------------------------------------------------------------------*/

struct PermCase {
  const char *name;
  const char *value;  // the payload's "permissions" value
  // The strings expected in the document, in payload order with duplicates kept; elements of other
  // types leave no gap.
  std::vector<std::string> written;
  bool admin;
};

const PermCase perm_cases[] = {
    {"ExactlyAdmin", "[\"admin\"]", {"admin"}, true},
    {"CapitalAdmin", "[\"Admin\"]", {"Admin"}, false},
    {"AdminWithTrailingSpace", "[\"admin \"]", {"admin "}, false},
    {"PrefixAndLongerWords", "[\"adm\",\"ADMIN\",\"administrator\"]", {"adm", "ADMIN", "administrator"},
     false},
    {"PlainStringAdmin", "\"admin\"", {}, false},
    {"NestedArrayNotSearched", "[[\"admin\"]]", {}, false},
    {"ObjectNotSearched", "{\"0\":\"admin\"}", {}, false},
    {"NonStringsVanishOrderAndDuplicatesKept",
     "[1,\"b\",true,null,\"a\",{},[],2.5,\"b\"]", {"b", "a", "b"}, false},
    {"AdminAmongOthersTwice", "[\"x\",\"admin\",\"admin\",\"y\"]", {"x", "admin", "admin", "y"}, true},
    {"Empty", "[]", {}, false},
    {"AdminCutAtNul", "[\"admin\\u0000x\"]", {"admin"}, true},
    {"EscapedValues", "[\"a\\\"b\",\"caf\\u00e9\",\"t\\tab\"]", {"a\"b", "caf\xc3\xa9", "t\tab"},
     false},
};

class ClaimsPermissions : public testing::TestWithParam<PermCase> {};

TEST_P(ClaimsPermissions, Table) {
  const PermCase &p = GetParam();
  Claims c;
  c.perms = p.written;
  c.admin = p.admin;
  // The value is inserted as raw JSON text, so a row for a plain string must bring its own quotes,
  // as "\"admin\"" does.
  EXPECT_EQ(claims_of(std::string("{\"permissions\":") + p.value + "}"), c.text());
}

INSTANTIATE_TEST_SUITE_P(Table, ClaimsPermissions, testing::ValuesIn(perm_cases),
                         kdtest::RowName());

/*------------------------------------------------------------------------------
 * The three failures
 *----------------------------------------------------------------------------*/

struct FailCase {
  const char *name;
  std::string payload;  // decoded payload bytes
};

// Three kinds of row share one message: valid JSON of another type, such as the string "{}";
// extensions to JSON, such as comments, trailing commas or NaN; and text that is broken. A number
// too large for a double spoils the whole document: 1e400 fails here, whereas 1.5e308 in the time
// table is still read and gives kMin.
const FailCase not_object_cases[] = {
    {"Array", "[]"},
    {"Number", "42"},
    {"String", "\"{}\""},
    {"True", "true"},
    {"False", "false"},
    {"Null", "null"},
    {"WhiteSpaceOnly", " \n"},
    {"ByteOrderMark", "\xef\xbb\xbf{}"},
    {"LineComment", "{}//c"},
    {"BlockComment", "{/*c*/}"},
    {"TrailingComma", "{\"sub\":\"a\",}"},
    {"NaN", "{\"exp\":NaN}"},
    {"Infinity", "{\"exp\":Infinity}"},
    {"NumberBeyondDouble", "{\"exp\":1e400}"},
    {"NegativeNumberBeyondDouble", "{\"iat\":-1e400}"},
    {"SingleQuotes", "{'sub':'a'}"},
    {"UnquotedKey", "{sub:\"a\"}"},
    {"InvalidUtf8", "{\"sub\":\"\xff\"}"},
    {"OverlongUtf8", "{\"sub\":\"\xc0\xaf\"}"},
    {"UnpairedSurrogate", "{\"sub\":\"\\ud800\"}"},
    {"RawControlInString", "{\"sub\":\"a\tb\"}"},
    {"TrailingText", "{}x"},
    {"TwoObjects", "{}{}"},
    {"Unterminated", "{\"sub\":\"a\""},
    {"HexNumber", "{\"exp\":0x10}"},
    {"LeadingPlus", "{\"exp\":+1}"},
    {"NegativeInfinity", "{\"exp\":-Infinity}"},
    {"LeadingZero", "{\"exp\":01}"},
    {"NoDigitAfterPoint", "{\"exp\":1.}"},
    {"NoDigitBeforePoint", "{\"exp\":.5}"},
    {"NoDigitInExponent", "{\"exp\":1e}"},
    {"DoubleMinus", "{\"exp\":--1}"},
};

class ClaimsNotObject : public testing::TestWithParam<FailCase> {};

TEST_P(ClaimsNotObject, Table) {
  // Starts from an empty text, so the message checked below must come from this very call.
  kdtest::clear_last_error();
  EXPECT_EQ(claims_of(GetParam().payload), std::nullopt);
  EXPECT_EQ(last_error(), "jwt payload is not json object");
}

INSTANTIATE_TEST_SUITE_P(Table, ClaimsNotObject, testing::ValuesIn(not_object_cases),
                         kdtest::RowName());

TEST(ClaimsFailures, EachMessageAndTheOrderOfTheChecks) {
  struct Row {
    // A whole token or NULL, passed straight to the export. claims_of starts from a payload and
    // could not express NULL or a token with too few segments.
    const char *token;
    const char *message;
  };
  // The rows go through the stages in order: shape, base64url, JSON. '=' is allowed by the shape
  // check, so "====" and "e3=0" get as far as the decoder and fail there. The single character "e"
  // carries six bits, less than a byte, yet it is reported as a JSON failure and not as a
  // base64url one.
  const Row rows[] = {
      {nullptr, "malformed jwt"},
      {"", "malformed jwt"},
      {"a.b", "malformed jwt"},
      {"a.====.c", "invalid jwt base64url payload"},
      {"a.e3=0.c", "invalid jwt base64url payload"},
      // shape is tested before decoding: '+' never reaches the decoder
      {"a.e30+.c", "malformed jwt"},
      {"a.e.c", "jwt payload is not json object"},
      {"a.WzFd.c", "jwt payload is not json object"},  // [1]
  };
  for (const Row &r : rows) {
    kdtest::clear_last_error();
    EXPECT_EQ(take(kdauth_parse_jwt_claims_json(r.token, kNow)), std::nullopt);
    EXPECT_EQ(last_error(), r.message) << (r.token ? r.token : "(null)");
  }
}

TEST(ClaimsFailures, SuccessAfterFailureEmptiesTheLastError) {
  EXPECT_EQ(take(kdauth_parse_jwt_claims_json("a.e.c", kNow)), std::nullopt);
  EXPECT_EQ(last_error(), "jwt payload is not json object");
  // e30 is base64url for {}, the smallest payload that succeeds. The failure before it has to
  // leave its message, or the empty text afterwards would prove nothing.
  EXPECT_TRUE(take(kdauth_parse_jwt_claims_json("a.e30.c", kNow)).has_value());
  EXPECT_EQ(last_error(), "");
}

}  // namespace
