// Proves that the login request checks its arguments in order with one message each, and that an
// accepted request is byte for byte the expected document, strict, and its body decodes twice to
// e-mail and password.
#include "fuzz_support.h"

namespace {

const fz::Member kRequest[] = {{"method", fz::Type::Str},
                               {"url", fz::Type::Str},
                               {"contentType", fz::Type::Str},
                               {"body", fz::Type::Str}};
const fz::Member kBody[] = {{"email", fz::Type::Str}, {"password", fz::Type::Str}};

bool is_email(const char *email) {
    return email != nullptr && strchr(email, '@') != nullptr && strlen(email) >= 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::Args args(data, size, 3);
    const char *base = args.get(0);
    const char *email = args.get(1);
    const char *password = args.get(2);

    fz::set_foreign_sentinel();
    char *request = kdauth_build_login_request_json(base, email, password);
    if (!fz::is_http_base(base)) return fz::check_rejected(request, KDAUTH_TEXT_INVALID_BASE_URL), 0;
    if (!is_email(email)) return fz::check_rejected(request, KDAUTH_TEXT_INVALID_EMAIL), 0;
    if (password == nullptr || *password == '\0')
        return fz::check_rejected(request, KDAUTH_TEXT_EMPTY_PASSWORD), 0;
    FZ_CHECK_ERR("");

    std::string url = std::string(base, fz::trimmed_len(base)) + "/api/login";
    /* A document with a string that is not valid UTF-8 is not written at all. */
    if (!fz::writable(url.data(), url.size()) || !fz::writable(email, strlen(email)) ||
        !fz::writable(password, strlen(password))) {
        FZ_CHECK(request == nullptr);
        return 0;
    }
    FZ_CHECK(request != nullptr);
    fz::Doc rd(fz::read_document(request, kRequest, sizeof kRequest / sizeof kRequest[0]));
    FZ_CHECK(kdtest::login_request(url, email, password) == request);
    kdauth_free(request);
    yyjson_val *r = rd.root();
    FZ_CHECK(fz::str_eq(yyjson_obj_get(r, "method"), "POST", 4));
    FZ_CHECK(fz::str_eq(yyjson_obj_get(r, "url"), url));
    FZ_CHECK(fz::str_eq(yyjson_obj_get(r, "contentType"), "application/json", 16));

    yyjson_val *body = yyjson_obj_get(r, "body");
    FZ_CHECK(strlen(yyjson_get_str(body)) == yyjson_get_len(body));
    fz::Doc bd(fz::read_document(yyjson_get_str(body), kBody, sizeof kBody / sizeof kBody[0]));
    FZ_CHECK(fz::str_eq(yyjson_obj_get(bd.root(), "email"), email, strlen(email)));
    FZ_CHECK(fz::str_eq(yyjson_obj_get(bd.root(), "password"), password, strlen(password)));
    return 0;
}
