// kdauth_selftest: passes with a working library and leaves the last error
// empty, on every call and whatever message came before.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "kdauth_test_support.h"

namespace {

TEST(Selftest, PassesAndEmptiesTheLastError) {
  kdtest::prime_last_error();
  EXPECT_EQ(kdauth_selftest(), 0);
  EXPECT_EQ(kdtest::last_error(), "");
  EXPECT_EQ(kdauth_selftest(), 0) << "a second call gives the same result";
  EXPECT_EQ(kdtest::last_error(), "");
}

TEST(Selftest, PassesOnAFreshThread) {
  int result = -1;
  std::string after = "unset";
  std::thread([&] {
    result = kdauth_selftest();
    after = kdauth_last_error();
  }).join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(after, "");
}

}  // namespace
