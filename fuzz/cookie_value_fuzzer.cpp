// Proves that the cookie value is "qd_token=" and the token exactly when the text has token shape,
// with the right last error either way, and that extraction gives the token back from it.
#include "fuzz_support.h"

namespace {

/* Extraction must return exactly `token` from `text`. */
void check_round_trip(const std::string &text, const std::string &token) {
    char *back = kdauth_extract_token(text.c_str());
    FZ_CHECK(back != nullptr && token == back);
    kdauth_free(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::Args args(data, size, 1);
    const char *jwt = args.get(0);

    fz::set_foreign_sentinel();
    char *cookie = kdauth_build_cookie_value(jwt);
    if (!fz::has_token_shape(jwt)) {
        FZ_CHECK(cookie == nullptr);
        FZ_CHECK_ERR(KDAUTH_TEXT_INVALID_JWT);
        return 0;
    }
    FZ_CHECK(cookie != nullptr);
    FZ_CHECK_ERR("");
    std::string token(jwt);
    FZ_CHECK(std::string("qd_token=") + token == cookie);

    check_round_trip(cookie, token);
    check_round_trip(std::string("sid=1; ") + cookie + "; theme=dark", token);
    /* As a URL parameter the token comes back too, unless it holds a
     * "qd_token=" of its own, which wins wherever it stands. */
    if (token.find("qd_token=") == std::string::npos) {
        check_round_trip("https://app.example/cb?state=x&token=" + token + "#done", token);
    }
    FZ_CHECK_ERR("");
    kdauth_free(cookie);
    return 0;
}
