/* The 32-bit size bound on an Android-linked library (tests/ci/android.sh
 * runs it for armeabi-v7a under qemu-arm and for x86 natively, through the
 * stage's shims): where size_t has 32 bits, a call whose texts could make a
 * result or a temporary larger than 64 MiB returns NULL with the outcome of
 * running out of memory that its export documents, the next ordinary call
 * works, and a token too large for its claims gives the guest policy.
 *
 *   kdauth_size_bound_test LIBRARY
 *
 * The library is opened with dlopen, so that this Linux program needs none of
 * its imports resolved at link time. Texts of 300 MB, once at the start of
 * the heap and once after a block of 1000 MB, which moves them up in the
 * address space. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef char *(*claims_fn)(const char *, int64_t);
typedef char *(*policy_fn)(const char *, int64_t, const char *, const char *);
typedef char *(*text_fn)(const char *);
typedef char *(*two_fn)(const char *, const char *);
typedef char *(*login_fn)(const char *, const char *, const char *);

static struct {
  claims_fn claims;
  policy_fn policy;
  text_fn extract, cookie;
  two_fn web_login;
  login_fn login;
  const char *(*last_error)(void);
  void (*release)(void *);
} kd;

static int failures;
#define NOW 1700000000
#define MB 1000000u
#define GUID "6f9619ff-8b86-d011-b42d-00c04fc964ff"

static void check(int ok, const char *what, unsigned earlier)
{
  if (!ok) {
    fprintf(stderr, "FAIL: %s (after a block of %u bytes)\n", what, earlier);
    failures++;
  }
}

static void *sym(void *lib, const char *name)
{
  void *p = dlsym(lib, name);
  if (p == NULL) {
    fprintf(stderr, "FAIL: no %s in the library: %s\n", name, dlerror());
    exit(1);
  }
  return p;
}

static char *block(size_t n)
{
  char *p = malloc(n);
  if (p == NULL) {
    fprintf(stderr, "FAIL: no block of %zu bytes for the test itself\n", n);
    exit(1);
  }
  return p;
}

/* prefix and n letters 'a'; with dots, also a token's shape after the prefix */
static char *huge(size_t n, const char *prefix, int dots)
{
  size_t k = strlen(prefix);
  char *p = block(k + n + 1);
  memcpy(p, prefix, k);
  memset(p + k, 'a', n);
  if (dots) p[k + 1000] = p[k + 2000] = '.';
  p[k + n] = '\0';
  return p;
}

static void b64url(const char *in, char *out)
{
  static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  size_t n = strlen(in), i, o = 0;
  for (i = 0; i + 2 < n; i += 3) {
    uint32_t v = (uint32_t)(unsigned char)in[i] << 16 | (uint32_t)(unsigned char)in[i + 1] << 8 |
                 (unsigned char)in[i + 2];
    out[o++] = a[v >> 18];
    out[o++] = a[(v >> 12) & 63];
    out[o++] = a[(v >> 6) & 63];
    out[o++] = a[v & 63];
  }
  if (n - i == 1) {
    uint32_t v = (uint32_t)(unsigned char)in[i] << 16;
    out[o++] = a[v >> 18];
    out[o++] = a[(v >> 12) & 63];
  } else if (n - i == 2) {
    uint32_t v = (uint32_t)(unsigned char)in[i] << 16 | (uint32_t)(unsigned char)in[i + 1] << 8;
    out[o++] = a[v >> 18];
    out[o++] = a[(v >> 12) & 63];
    out[o++] = a[(v >> 6) & 63];
  }
  out[o] = '\0';
}

/* the policy's "mode", or "" for NULL; the result released */
static const char *mode_of(char *r)
{
  const char *mode = r == NULL ? "" : strstr(r, "\"mode\":\"guest\"") ? "guest"
                                    : strstr(r, "\"mode\":\"signed_in\"") ? "signed_in" : "?";
  kd.release(r);
  return mode;
}

int main(int argc, char **argv)
{
  static const unsigned earlier_blocks[] = {0, 1000 * MB};
  char jwt[512], payload[256];
  char *first = NULL;
  size_t i;
  void *lib;
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  if (sizeof(size_t) != 4) {
    fprintf(stderr, "FAIL: a 64-bit build has no size bound to test\n");
    return 1;
  }
  lib = dlopen(argv[1], RTLD_NOW);
  if (lib == NULL) {
    fprintf(stderr, "FAIL: dlopen: %s\n", dlerror());
    return 1;
  }
  kd.claims = (claims_fn)sym(lib, "kdauth_parse_jwt_claims_json");
  kd.policy = (policy_fn)sym(lib, "kdauth_session_policy_json");
  kd.extract = (text_fn)sym(lib, "kdauth_extract_token");
  kd.cookie = (text_fn)sym(lib, "kdauth_build_cookie_value");
  kd.web_login = (two_fn)sym(lib, "kdauth_build_web_login_url");
  kd.login = (login_fn)sym(lib, "kdauth_build_login_request_json");
  kd.last_error = (const char *(*)(void))sym(lib, "kdauth_last_error");
  kd.release = (void (*)(void *))sym(lib, "kdauth_free");

  strcpy(jwt, "eyJhbGciOiJIUzI1NiJ9.");
  snprintf(payload, sizeof payload, "{\"sub\":\"%s\",\"email\":\"u@x\",\"exp\":%d}", GUID, NOW + 60);
  b64url(payload, jwt + strlen(jwt));
  strcat(jwt, ".c2ln");
  check(strcmp(mode_of(kd.policy(jwt, NOW, NULL, NULL)), "signed_in") == 0, "the token is signed in", 0);
  {
    /* well inside the bound: a 1 MB hub base gives 1 MB URLs */
    char *hub = huge(MB, "https://", 0);
    char *r = kd.policy(jwt, NOW, NULL, hub);
    check(r != NULL && strlen(r) > 4 * MB, "a policy with a 1 MB hub base", 0);
    kd.release(r);
    free(hub);
  }

  for (i = 0; i < sizeof earlier_blocks / sizeof earlier_blocks[0]; i++) {
    unsigned earlier = earlier_blocks[i];
    char *big, *cookie, *big_token, *r;
    int h;
    if (earlier) first = block(earlier);
    big = huge(300 * MB, "https://", 0);
    cookie = huge(300 * MB, "qd_token=", 1);
    big_token = cookie + 9;

    r = kd.policy(jwt, NOW, NULL, big);
    check(r == NULL && kd.last_error()[0] == '\0', "session policy, hub base: NULL, no error text", earlier);
    kd.release(r);
    r = kd.policy(jwt, NOW, big, NULL);
    check(r == NULL && kd.last_error()[0] == '\0', "session policy, dist base: NULL, no error text", earlier);
    kd.release(r);
    r = kd.claims(big_token, NOW);
    check(r == NULL && kd.last_error()[0] == '\0', "claims of a 300 MB token: NULL, out of memory", earlier);
    kd.release(r);
    r = kd.login(big, "a@b", "pw");
    check(r == NULL && kd.last_error()[0] == '\0', "login request, base: NULL, out of memory", earlier);
    kd.release(r);
    r = kd.login("https://auth.example", "a@b", big + 8);
    check(r == NULL && kd.last_error()[0] == '\0', "login request, password: NULL, out of memory", earlier);
    kd.release(r);
    r = kd.web_login(big, NULL);
    check(r == NULL && strcmp(kd.last_error(), "invalid auth_base_url") != 0, "web login URL, base: NULL, not a refusal",
          earlier);
    kd.release(r);
    r = kd.web_login("https://auth.example", big);
    check(r == NULL && strcmp(kd.last_error(), "invalid auth_base_url") != 0,
          "web login URL, redirect: NULL, not a refusal", earlier);
    kd.release(r);
    r = kd.cookie(big_token);
    check(r == NULL && strcmp(kd.last_error(), "invalid jwt") != 0, "cookie value: NULL, not a refusal", earlier);
    kd.release(r);
    r = kd.extract(cookie);
    check(r == NULL, "extract token: NULL", earlier);
    kd.release(r);

    /* a token too large for its claims: the guest policy, with or without
     * bases (the bound is on the URLs that the policy writes) */
    for (h = 0; h < 2; h++) {
      check(strcmp(mode_of(kd.policy(big_token, NOW, NULL, h ? "https://hub.example" : NULL)), "guest") == 0 &&
                kd.last_error()[0] == '\0',
            h ? "policy of a 300 MB token with a hub base: guest" : "policy of a 300 MB token: guest", earlier);
    }
    free(big);
    free(cookie);
    /* the next ordinary call */
    check(strcmp(mode_of(kd.policy(jwt, NOW, NULL, NULL)), "signed_in") == 0, "the next ordinary policy", earlier);
    r = kd.claims(jwt, NOW);
    check(r != NULL && strstr(r, GUID) != NULL, "the next ordinary claims", earlier);
    kd.release(r);
  }
  free(first);
  if (failures) {
    fprintf(stderr, "size bound test: %d checks failed\n", failures);
    return 1;
  }
  printf("size bound test: texts of 300 MB refused by every export, twice, the next calls as ever\n");
  return 0;
}
