// Loads the library the way the host application does: dlopen by file name,
// then every export bound by name and version with dlvsym. This program does
// not link the library; the header only supplies the function types.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kdauth.h"

#ifndef KDAUTH_LIBRARY_PATH
#error "the build passes the path of the library file"
#endif

namespace {

constexpr const char *kVersionNode = "KDAUTH_1.0";
constexpr const char *kFileName = "libbrindel-tarnwave-auth-session.so";

class Dlopen : public testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(KDAUTH_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }

  template <typename F>
  F bind(const char *name) {
    void *sym = dlvsym(handle_, name, kVersionNode);
    EXPECT_NE(sym, nullptr) << name << "@" << kVersionNode;
    return reinterpret_cast<F>(sym);
  }

  void *handle_ = nullptr;
};

#define BIND(fn)                              \
  auto fn##_p = bind<decltype(&fn)>(#fn); \
  ASSERT_NE(fn##_p, nullptr)

TEST_F(Dlopen, LoadsByFileNameAndAnswersToItsSoname) {
  std::string path = KDAUTH_LIBRARY_PATH;
  EXPECT_EQ(path.substr(path.rfind('/') + 1), kFileName);
  // Already loaded: the bare soname finds the same object.
  void *again = dlopen(kFileName, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(again, handle_);
  if (again != nullptr) dlclose(again);
}

TEST_F(Dlopen, BindsAndCallsAllTwelveExports) {
  BIND(kdauth_version);
  BIND(kdauth_abi_version);
  BIND(kdauth_last_error);
  BIND(kdauth_free);
  BIND(kdauth_is_valid_guid);
  BIND(kdauth_parse_jwt_claims_json);
  BIND(kdauth_extract_token);
  BIND(kdauth_build_cookie_value);
  BIND(kdauth_build_login_request_json);
  BIND(kdauth_build_web_login_url);
  BIND(kdauth_session_policy_json);
  BIND(kdauth_selftest);

  EXPECT_STREQ(kdauth_version_p(), KDAUTH_VERSION_STRING);
  EXPECT_EQ(kdauth_abi_version_p(), 1);
  EXPECT_EQ(kdauth_is_valid_guid_p("11111111-2222-3333-4444-555555555555"), 0);

  // {"sub":"x"}
  const char *token = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.c2ln";
  char *claims = kdauth_parse_jwt_claims_json_p(token, 0);
  ASSERT_NE(claims, nullptr);
  EXPECT_EQ(std::strncmp(claims, "{\"sub\":\"x\",", 11), 0) << claims;
  kdauth_free_p(claims);

  char *cookie = kdauth_build_cookie_value_p(token);
  ASSERT_NE(cookie, nullptr);
  char *found = kdauth_extract_token_p(cookie);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, token);
  kdauth_free_p(found);
  kdauth_free_p(cookie);

  char *login = kdauth_build_login_request_json_p("https://auth.example", "a@b", "p");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(std::strncmp(login, "{\"method\":\"POST\",", 17), 0) << login;
  kdauth_free_p(login);

  char *url = kdauth_build_web_login_url_p("https://auth.example/", nullptr);
  ASSERT_NE(url, nullptr);
  EXPECT_STREQ(url, "https://auth.example/login");
  kdauth_free_p(url);

  char *policy = kdauth_session_policy_json_p(token, 0, nullptr, nullptr);
  ASSERT_NE(policy, nullptr);
  EXPECT_EQ(std::strncmp(policy, "{\"mode\":\"guest\",", 16), 0) << policy;
  kdauth_free_p(policy);

  EXPECT_EQ(kdauth_build_cookie_value_p(nullptr), nullptr);
  EXPECT_STREQ(kdauth_last_error_p(), "invalid jwt");
  EXPECT_EQ(kdauth_selftest_p(), 0);
  EXPECT_STREQ(kdauth_last_error_p(), "");
  kdauth_free_p(nullptr);
}

TEST_F(Dlopen, DefaultVersionOnly) {
  // The unversioned lookup finds the default version; no other node exists.
  // (That nothing but the twelve exports can be bound at all is the readelf
  // check of the symbol tables, kdauth.abi.)
  void *versioned = dlvsym(handle_, "kdauth_version", kVersionNode);
  EXPECT_NE(versioned, nullptr);
  EXPECT_EQ(dlsym(handle_, "kdauth_version"), versioned);
  EXPECT_EQ(dlvsym(handle_, "kdauth_version", "KDAUTH_2.0"), nullptr);
  EXPECT_EQ(dlvsym(handle_, "kdauth_version", "KDAUTH_0.9"), nullptr);
}

}  // namespace
