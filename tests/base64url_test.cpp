// Decoding of the payload segment, seen through the claims export: the
// decoded text shows in "iss", a decoding failure as its own message, and
// zero or non-JSON bytes as "jwt payload is not json object".
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kdauth_test_support.h"

namespace {

using kdtest::last_error;
using kdtest::take;

/** The claims document of a payload whose only read member is "iss". */
std::string claims_with_iss(const std::string &iss) {
  return kdtest::claims_doc("", "", iss, 0, 0, false, false, false, {});
}

constexpr const char *kBadBase64 = "invalid jwt base64url payload";
constexpr const char *kNotObject = "jwt payload is not json object";

struct DecodeCase {
  const char *name;
  std::string segment;   // the payload segment as it stands in the token
  const char *iss;       // expected "iss" when the call succeeds; NULL: it fails
  const char *error;     // expected message when it fails
};

const DecodeCase decode_cases[] = {
    // {"iss":"ab"} encodes to 16 characters, no remainder
    {"NoRemainder", "eyJpc3MiOiJhYiJ9", "ab", nullptr},
    {"OneTrailingEquals", "eyJpc3MiOiJhYiJ9=", "ab", nullptr},
    {"ManyTrailingEquals", "eyJpc3MiOiJhYiJ9=======", "ab", nullptr},
    {"LongRunOfTrailingEquals", "eyJpc3MiOiJhYiJ9" + std::string(100000, '='), "ab", nullptr},
    {"LeadingEquals", "=eyJpc3MiOiJhYiJ9", nullptr, kBadBase64},
    //                             ^ '=' before the last character that is not '='
    {"EqualsInTheMiddle", "eyJpc3Mi=OiJhYiJ9", nullptr, kBadBase64},
    {"EqualsThenLetter", "eyJpc3MiOiJhYiJ9=A", nullptr, kBadBase64},
    {"EqualsThenLetterThenPadding", "eyJpc3MiOiJhYiJ9=A==", nullptr, kBadBase64},
    {"OnlyEquals", "====", nullptr, kBadBase64},
    {"SingleEquals", "=", nullptr, kBadBase64},
    // {} is "e30" unpadded, "e30=" padded
    {"RemainderThree", "e30", "", nullptr},
    {"RemainderThreePadded", "e30=", "", nullptr},
    {"RemainderThreeLeftoverBitsSet", "e33", "", nullptr},
    // "{}  " is "e30gIA": remainder 2 gives one final byte; 'B' sets leftover bits
    {"RemainderTwoLeftoverBitsSet", "e30gIB", "", nullptr},
    // "{} " is "e30g"; a fifth character adds no byte at all
    {"RemainderOneIsDropped", "e30gA", "", nullptr},
    {"RemainderOneAnyCharacter", "e30g_", "", nullptr},
    // 'A' is the value 0: a group of four decodes to three zero bytes, not to an error
    {"FourZeroValuedCharacters", "AAAA", nullptr, kNotObject},
    {"OneCharacter", "e", nullptr, kNotObject},
    {"OneCharacterPadded", "e==", nullptr, kNotObject},
    // the two signs of the URL-safe alphabet carry 62 and 63
    {"DashIs62", "eyJpc3MiOiJ-fn4ifQ", "~~~", nullptr},
    {"UnderscoreIs63", "eyJpc3MiOiI_In0", "?", nullptr},
};

class PayloadDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(PayloadDecoding, Table) {
  const DecodeCase &c = GetParam();
  kdtest::prime_last_error();
  auto claims = take(kdauth_parse_jwt_claims_json(kdtest::token_with_segment(c.segment).c_str(), 0));
  if (c.iss != nullptr) {
    ASSERT_TRUE(claims.has_value()) << last_error();
    EXPECT_EQ(*claims, claims_with_iss(c.iss));
    EXPECT_EQ(last_error(), "");
  } else {
    EXPECT_FALSE(claims.has_value());
    EXPECT_EQ(last_error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PayloadDecoding, testing::ValuesIn(decode_cases),
                         kdtest::RowName());

TEST(PayloadDecodingAlphabet, EverySymbolDecodesToItsValue) {
  // A long pseudo-random printable "iss" whose encoding uses all 64 symbols.
  std::string iss;
  uint32_t x = 12345;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    char c = static_cast<char>(0x20 + (x >> 16) % 95);
    if (c == '"' || c == '\\') c = 'q';
    iss += c;
  }
  std::string segment = kdtest::b64url("{\"iss\":\"" + iss + "\"}");
  ASSERT_EQ(std::set<char>(segment.begin(), segment.end()).size(), 64u) << "fixture";

  auto claims = take(kdauth_parse_jwt_claims_json(kdtest::token_with_segment(segment).c_str(), 0));
  ASSERT_TRUE(claims.has_value()) << last_error();
  EXPECT_EQ(*claims, claims_with_iss(iss));
}

TEST(PayloadDecodingLength, TheReaderSeesEveryDecodedByte) {
  // A NUL byte after the object would hide the rest from a reader given the
  // string length instead of the decoded length.
  const std::string with_nul[] = {
      std::string("{}\0", 3),
      std::string("{}\0garbage", 10),
      std::string("{\"iss\":\"a\"}\0", 12),
      std::string("{\"iss\":\"a\0b\"}", 13),
  };
  for (const std::string &payload : with_nul) {
    auto claims = take(kdauth_parse_jwt_claims_json(kdtest::token_for(payload).c_str(), 0));
    EXPECT_FALSE(claims.has_value()) << kdtest::b64url(payload);
    EXPECT_EQ(last_error(), kNotObject);
  }
}

TEST(PayloadDecodingSegments, OnlyThePayloadSegmentIsDecoded) {
  // Header and signature segments that could never decode take no part.
  const std::string payload = "eyJpc3MiOiJhYiJ9";
  const std::string tokens[] = {
      kdtest::token_with_segment(payload),
      "=." + payload + ".====",
      "a=b." + payload + ".-_-",
      "A." + payload + ".Z",
  };
  for (const std::string &t : tokens) {
    auto claims = take(kdauth_parse_jwt_claims_json(t.c_str(), 0));
    ASSERT_TRUE(claims.has_value()) << t;
    EXPECT_EQ(*claims, claims_with_iss("ab")) << t;
  }
}

}  // namespace
