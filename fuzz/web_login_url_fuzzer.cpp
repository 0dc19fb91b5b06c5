// Proves that the web login URL is the trimmed base and "/login", with a redirect that is
// percent-encoded canonically (only the unreserved bytes literal, upper-case hex), and that it keeps
// its error rule.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::Args args(data, size, 2);
    const char *base = args.get(0);
    const char *redirect = args.get(1);

    const char *sentinel = fz::set_sentinel(size % 2 == 0);
    char *url = kdauth_build_web_login_url(base, redirect);
    if (!fz::is_http_base(base)) {
        FZ_CHECK(url == nullptr);
        FZ_CHECK_ERR(KDAUTH_TEXT_INVALID_BASE_URL);
        return 0;
    }
    FZ_CHECK(url != nullptr);
    FZ_CHECK_ERR(sentinel); /* a success leaves the last error as it was */

    std::string login = std::string(base, fz::trimmed_len(base)) + "/login";
    if (redirect != nullptr && *redirect != '\0') login += "?redirect=" + kdtest::percent_encode(redirect);
    FZ_CHECK(login == url);
    kdauth_free(url);
    return 0;
}
