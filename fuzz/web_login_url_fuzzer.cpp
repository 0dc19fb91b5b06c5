// Proves that the web login URL is the trimmed base and "/login", with a redirect that is
// percent-encoded canonically and decodes back to the input, and that it keeps its error rule.
#include "fuzz_support.h"

namespace {

bool is_unreserved(unsigned char c) {
    return fz::is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int upper_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Decodes an encoded redirect, refusing anything but unreserved bytes and
 * "%XX" (upper-case digits) of a byte that needed encoding. */
bool percent_decode(const char *s, std::string &out) {
    out.clear();
    for (size_t i = 0; s[i] != '\0'; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (is_unreserved(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c != '%') return false;
        int hi = upper_hex_value(s[i + 1]);
        int lo = hi < 0 ? -1 : upper_hex_value(s[i + 2]);
        if (lo < 0) return false;
        unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
        if (is_unreserved(b)) return false;
        out.push_back(static_cast<char>(b));
        i += 2;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::Args args(data, size, 2);
    const char *base = args.get(0);
    const char *redirect = args.get(1);

    const char *sentinel = fz::set_sentinel(size % 2 == 0);
    char *url = kdauth_build_web_login_url(base, redirect);
    if (!fz::is_http_base(base)) {
        FZ_CHECK(url == nullptr);
        FZ_CHECK_ERR("invalid auth_base_url");
        return 0;
    }
    FZ_CHECK(url != nullptr);
    FZ_CHECK_ERR(sentinel); /* a success leaves the last error as it was */

    std::string login = std::string(base, fz::trimmed_len(base)) + "/login";
    if (redirect == nullptr || *redirect == '\0') {
        FZ_CHECK(login == url);
    } else {
        std::string head = login + "?redirect=";
        FZ_CHECK(strncmp(url, head.c_str(), head.size()) == 0);
        std::string decoded;
        FZ_CHECK(percent_decode(url + head.size(), decoded));
        FZ_CHECK(decoded == redirect);
    }
    kdauth_free(url);
    return 0;
}
