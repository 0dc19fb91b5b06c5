// Proves that the GUID check answers 0 exactly for the 8-4-4-4-12 hexadecimal form, -1 otherwise,
// leaves the last error alone, and agrees with the claims document's verdict on the same subject.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::Args args(data, size, 1);
    const std::string &text = args.str(0);

    const char *sentinel = fz::set_sentinel(size % 2 == 0);
    int answer = kdauth_is_valid_guid(text.c_str());
    FZ_CHECK_ERR(sentinel);
    FZ_CHECK(answer == (fz::is_guid(text.c_str()) ? 0 : -1));

    /* A token whose subject is this text (when it can be a JSON string). */
    std::string payload = fz::one_member_object("sub", text);
    if (payload.empty()) return 0;
    std::string jwt = "h." + kdtest::b64url(payload) + ".s";
    char *claims = kdauth_parse_jwt_claims_json(jwt.c_str(), 0);
    FZ_CHECK(claims != nullptr);
    fz::Doc cd(yyjson_read(claims, strlen(claims), 0));
    kdauth_free(claims);
    yyjson_val *verdict = yyjson_obj_get(cd.root(), "hasValidGuid");
    FZ_CHECK(yyjson_is_bool(verdict) && yyjson_get_bool(verdict) == (answer == 0));
    return 0;
}
