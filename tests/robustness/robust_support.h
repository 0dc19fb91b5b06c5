// Small helpers shared by the robustness tests. The expected texts (tokens,
// JSON string form, claims, policies, login request, percent-encoding) are
// kdtest's, from ../kdauth_expected.h through the unit tests' helpers.
#ifndef KDAUTH_ROBUST_SUPPORT_H
#define KDAUTH_ROBUST_SUPPORT_H

#include <string>

#include "kdauth.h"
#include "../kdauth_test_support.h"

namespace robust {

/** Takes ownership of a library result: its text (or nullopt-like flag) and frees it. */
struct result {
    bool null = true;
    std::string text;
};
inline result take(char *p) {
    result r;
    if (p) {
        r.null = false;
        r.text = p;
        kdauth_free(p);
    }
    return r;
}

}  // namespace robust

#endif
