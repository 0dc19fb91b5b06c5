// Proves that extraction returns exactly the value the key and boundary rules select, that it has
// token shape and occurs in the input, and that the last error is never touched.
#include "fuzz_support.h"

namespace {

bool ends_value(unsigned char c) {
    return c == '\0' || c == '&' || c == ';' || c == '#' || c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool is_boundary(char c) { return c == '?' || c == '&' || c == ';' || c == ' '; }

/* The token the key rules select, or false for none. */
bool expected_token(const char *text, std::string &token) {
    static const struct {
        const char *key;
        bool needs_boundary;
    } keys[] = {{"qd_token=", false}, {"token=", true}};
    if (text == nullptr || *text == '\0') return false;
    for (const auto &k : keys) {
        const char *pos = strstr(text, k.key);
        if (pos == nullptr) continue;
        if (k.needs_boundary && pos > text && !is_boundary(pos[-1])) return false;
        const char *val = pos + strlen(k.key);
        const char *end = val;
        while (!ends_value(static_cast<unsigned char>(*end))) end++;
        size_t len = static_cast<size_t>(end - val);
        if (len != 0 && fz::has_token_shape(val, len)) {
            token.assign(val, len);
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::Args args(data, size, 1);
    const char *text = args.get(0);

    const char *sentinel = fz::set_sentinel(size % 2 == 0);
    char *token = kdauth_extract_token(text);
    FZ_CHECK_ERR(sentinel);

    std::string want;
    bool found = expected_token(text, want);
    FZ_CHECK((token != nullptr) == found);
    if (token != nullptr) {
        FZ_CHECK(fz::has_token_shape(token));
        FZ_CHECK(strstr(text, token) != nullptr);
        FZ_CHECK(want == token);
    }
    kdauth_free(token);
    return 0;
}
