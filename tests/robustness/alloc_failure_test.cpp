// Allocation failure, in the manner of curl's torture tests and SQLite's
// malloc tests: every library call below is run once per allocation it
// makes, with that allocation failed ("only k-th") or with it and every later
// one failed ("from k on"), until a run makes no allocation that could fail.
// Each run must not crash, must release everything it allocated, and must
// end in one of the outcomes the library promises for that failure: NULL with
// the right last-error text, the guest policy where the claims step failed,
// or the whole document of an unfailed call. A partial document is a fault.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "alloc_hook.h"
#include "kdauth.h"
#include "robust_support.h"

namespace {

using kdtest::token_for;

constexpr char guid[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr int64_t now = 1700000000;
constexpr char sentinel[] = "invalid email";  // written by no call under test
constexpr char msg_payload[] = "invalid jwt base64url payload";
constexpr char msg_not_object[] = "jwt payload is not json object";

/** Leaves the sentinel message in this thread's last-error buffer. */
void set_sentinel() { kdauth_free(kdauth_build_login_request_json("https://a.example", nullptr, "x")); }

/** How a call's outcome relates to the promises made for it. */
enum class family {
    claims,         // decode buffer, then reader, then document: three messages in turn
    policy,         // guest where the claims step failed, NULL once the document fails
    keeps_error,    // NULL leaves the last error as it was (extraction, web login URL)
    cookie,         // NULL leaves the last error; success empties it
    login_request,  // the endpoint URL (first allocation) keeps it; later failures empty it
    selftest,       // 3, 4 or 5 for the step whose export ran out of memory
};

struct outcome {
    bool null = true;
    std::string text;
    std::string err;
    int code = 0;
};

struct sweep_case {
    std::string name;
    family fam;
    std::function<char *()> call;
    std::string expected;  // independent expectation of the unfailed result, when known
    std::function<char *()> inner_claims;  // policy: the claims call it makes inside
};

int g_selftest_code;  // the selftest case's call stores its result here

/** One run as seen from inside the allocation window (nothing here allocates). */
struct run {
    unsigned long k = 0;
    alloc_report rep{};
    bool null = true;
    bool same_as_reference = false;
    bool is_guest = false;
    char err[64] = {};
    char head[96] = {};  // the first bytes of an unexpected result
    int code = 0;
};

run run_once(sweep_case &c, alloc_fail_mode mode, unsigned long k, const outcome &ref,
             const std::string &guest) {
    set_sentinel();
    run r;
    r.k = k;
    alloc_hook_begin(mode, k);
    char *out = c.call();
    alloc_hook_stop_failing();
    std::strncpy(r.err, kdauth_last_error(), sizeof r.err - 1);
    r.code = g_selftest_code;
    r.null = out == nullptr;
    if (out) {
        r.same_as_reference = !ref.null && std::strcmp(out, ref.text.c_str()) == 0;
        r.is_guest = std::strcmp(out, guest.c_str()) == 0;
        std::strncpy(r.head, out, sizeof r.head - 1);
    } else {
        r.same_as_reference = ref.null;
    }
    if (std::strcmp(r.err, ref.err.c_str()) != 0) r.same_as_reference = false;
    if (c.fam == family::selftest && r.code != ref.code) r.same_as_reference = false;
    kdauth_free(out);
    alloc_hook_end(&r.rep);
    return r;
}

outcome reference(sweep_case &c) {
    set_sentinel();
    char *out = c.call();
    outcome o;
    o.err = kdauth_last_error();
    o.code = g_selftest_code;
    if (out) {
        o.null = false;
        o.text = out;
        kdauth_free(out);
    }
    return o;
}

/** Allocations an unfailed call makes. */
unsigned long allocations_of(const std::function<char *()> &call) {
    alloc_report rep{};
    alloc_hook_begin(ALLOC_FAIL_NONE, 0);
    kdauth_free(call());
    alloc_hook_end(&rep);
    return rep.attempts;
}

std::string describe(const run &r) {
    return "k=" + std::to_string(r.k) + " attempts=" + std::to_string(r.rep.attempts) +
           " injected=" + std::to_string(r.rep.injected) + " result=" +
           (r.null ? std::string("NULL") : "\"" + std::string(r.head) + "\"") + " last_error=\"" +
           r.err + "\"" + " code=" + std::to_string(r.code);
}

/** The phase of a failed run: the promised outcomes follow one another in
 * this order as k grows, each phase possibly empty; -1 is a broken promise. */
int phase(family fam, const run &r, unsigned long k) {
    const std::string err = r.err;
    switch (fam) {
    case family::claims:
        if (!r.null) return -1;
        if (err == msg_payload) return 0;
        if (err == msg_not_object) return 1;
        if (err.empty()) return 2;
        return -1;
    case family::policy:
        if (!err.empty()) return -1;
        if (r.is_guest) return 0;
        return r.null ? 1 : -1;
    case family::keeps_error:
    case family::cookie:
        return r.null && err == sentinel ? 0 : -1;
    case family::login_request:
        if (!r.null) return -1;
        if (k == 1) return err == sentinel ? 0 : -1;
        return err.empty() ? 1 : -1;
    case family::selftest:
        if (r.code != 3 && r.code != 4 && r.code != 5) return -1;
        if (r.code != 3 && !err.empty()) return -1;
        return r.code;
    }
    return -1;
}

std::vector<sweep_case> &cases() {
    static std::vector<sweep_case> all = [] {
        const std::string signed_in = token_for(std::string("{\"sub\":\"") + guid +
                                            "\",\"email\":\"ada@example.com\",\"iss\":\"https://"
                                            "id.example\",\"exp\":1900000000,\"iat\":1600000000,"
                                            "\"permissions\":[\"read\",\"write\"]}");
        const std::string admin = token_for(std::string("{\"sub\":\"") + guid +
                                        "\",\"exp\":1900000000,\"permissions\":[\"read\",\"admin\","
                                        "7,null,\"admin\"]}");
        const std::string guest_tok = token_for("{\"sub\":\"not-a-guid\",\"permissions\":[\"admin\"]}");
        const std::string expired = token_for(std::string("{\"sub\":\"") + guid + "\",\"exp\":1600000000}");
        // 170 bytes with the 159-byte cut falling inside a two-byte character
        std::string long_mail = std::string(150, 'm') + "@x";
        while (long_mail.size() < 170) long_mail += "\xC3\xA9";
        const std::string long_mail_tok =
            token_for(std::string("{\"sub\":\"") + guid + "\",\"email\":" + kdtest::json_quote(long_mail) + "}");
        std::string cut_mail = long_mail.substr(0, 159);
        if ((static_cast<unsigned char>(long_mail[159]) & 0xC0) == 0x80) cut_mail.pop_back();
        const std::string not_object = token_for("[1,2]");

        const std::string cookie_line = "a=1; qd_token=" + signed_in + "; b=2";
        const std::string second_key = "token=" + signed_in + "&x=1; qd_token=bad.value";
        const std::string long_email = std::string(300, 'e') + "@example.com";

        std::vector<sweep_case> v;
        auto add = [&](std::string name, family fam, std::function<char *()> call,
                       std::string expected = {}) {
            v.push_back({std::move(name), fam, std::move(call), std::move(expected), nullptr});
        };
        // the claims call a policy case makes inside, for the sweep to know its extent
        auto inner = [&](const std::string &tok) {
            v.back().inner_claims = [tok] { return kdauth_parse_jwt_claims_json(tok.c_str(), now); };
        };
        const std::string dist = "https://d.example", hub = "https://h.example";
        add("ClaimsSignedIn", family::claims,
            [=] { return kdauth_parse_jwt_claims_json(signed_in.c_str(), now); },
            kdtest::claims_doc(guid, "ada@example.com", "https://id.example", 1900000000,
                               1600000000, false, false, true, {"read", "write"}));
        add("ClaimsAdmin", family::claims,
            [=] { return kdauth_parse_jwt_claims_json(admin.c_str(), now); },
            kdtest::claims_doc(guid, "", "", 1900000000, 0, false, true, true,
                               {"read", "admin", "admin"}));
        add("ClaimsGuest", family::claims,
            [=] { return kdauth_parse_jwt_claims_json(guest_tok.c_str(), now); });
        add("ClaimsLongEmail", family::claims,
            [=] { return kdauth_parse_jwt_claims_json(long_mail_tok.c_str(), now); });
        add("ClaimsNotObject", family::claims,
            [=] { return kdauth_parse_jwt_claims_json(not_object.c_str(), now); });
        add("ClaimsBadPayload", family::claims,
            [] { return kdauth_parse_jwt_claims_json("a.eyJ=hIjoxfQ.c", now); });
        add("ClaimsBadPayloadEnd", family::claims,
            [] { return kdauth_parse_jwt_claims_json("a.eyJhb=c.d", now); });
        add("ClaimsMalformed", family::claims,
            [] { return kdauth_parse_jwt_claims_json("a.b", now); });
        add("PolicySignedIn", family::policy,
            [=] { return kdauth_session_policy_json(signed_in.c_str(), now, dist.c_str(), hub.c_str()); },
            kdtest::signed_in_policy(false, guid, "ada@example.com", dist, hub));
        inner(signed_in);
        add("PolicyAdminDefaultBases", family::policy,
            [=] { return kdauth_session_policy_json(admin.c_str(), now, nullptr, ""); });
        inner(admin);
        add("PolicyLongEmail", family::policy,
            [=] {
                return kdauth_session_policy_json(long_mail_tok.c_str(), now, dist.c_str(),
                                                  hub.c_str());
            },
            kdtest::signed_in_policy(false, guid, cut_mail, dist, hub));
        inner(long_mail_tok);
        add("PolicyGuestToken", family::policy,
            [=] { return kdauth_session_policy_json(guest_tok.c_str(), now, nullptr, nullptr); },
            kdtest::kGuestPolicy);
        inner(guest_tok);
        add("PolicyExpired", family::policy,
            [=] { return kdauth_session_policy_json(expired.c_str(), now, nullptr, nullptr); },
            kdtest::kGuestPolicy);
        inner(expired);
        add("PolicyMalformed", family::policy,
            [] { return kdauth_session_policy_json("a..b", now, nullptr, nullptr); },
            kdtest::kGuestPolicy);
        add("PolicyNoToken", family::policy,
            [] { return kdauth_session_policy_json(nullptr, now, nullptr, nullptr); },
            kdtest::kGuestPolicy);
        add("ExtractFromCookieLine", family::keeps_error,
            [=] { return kdauth_extract_token(cookie_line.c_str()); }, signed_in);
        add("ExtractSecondKey", family::keeps_error,
            [=] { return kdauth_extract_token(second_key.c_str()); }, signed_in);
        add("CookieValue", family::cookie,
            [=] { return kdauth_build_cookie_value(signed_in.c_str()); }, "qd_token=" + signed_in);
        add("LoginRequest", family::login_request,
            [] {
                return kdauth_build_login_request_json("https://auth.example/", "ada@example.com",
                                                       "p\"w\\d\n\xC3\xA9");
            },
            kdtest::login_request("https://auth.example/api/login", "ada@example.com", "p\"w\\d\n\xC3\xA9"));
        add("LoginRequestLongEmail", family::login_request,
            [=] {
                return kdauth_build_login_request_json("http://auth.example:8080//",
                                                       long_email.c_str(), "secret");
            },
            kdtest::login_request("http://auth.example:8080/api/login", long_email, "secret"));
        add("WebLoginUrlWithRedirect", family::keeps_error,
            [] {
                return kdauth_build_web_login_url("https://auth.example//",
                                                  "https://app.example/cb?x=1 2&y=\xC3\xA9");
            },
            "https://auth.example/login?redirect=https%3A%2F%2Fapp.example%2Fcb%3Fx%3D1%202%26y%3D%"
            "C3%A9");
        add("WebLoginUrlPlain", family::keeps_error,
            [] { return kdauth_build_web_login_url("https://auth.example", nullptr); },
            "https://auth.example/login");
        add("Selftest", family::selftest, [] {
            g_selftest_code = kdauth_selftest();
            return static_cast<char *>(nullptr);
        });
        return v;
    }();
    return all;
}

struct param {
    size_t index;
    alloc_fail_mode mode;
};

void PrintTo(const param &p, std::ostream *os) {
    *os << cases()[p.index].name << (p.mode == ALLOC_FAIL_ONLY ? " failing only the k-th" : " failing from k on");
}

class AllocFailure : public ::testing::TestWithParam<param> {};

TEST_P(AllocFailure, EveryFailureEndsInAPromisedOutcome) {
    sweep_case &c = cases()[GetParam().index];
    const alloc_fail_mode mode = GetParam().mode;
    const std::string guest = kdtest::kGuestPolicy;

    // warm up: thread-local storage and anything else created on first use
    kdauth_free(c.call());
    const outcome ref = reference(c);
    if (!c.expected.empty()) {
        ASSERT_FALSE(ref.null) << "last error: " << ref.err;
        EXPECT_EQ(ref.text, c.expected);
    }

    std::vector<run> runs;
    for (unsigned long k = 1; k < 100000; k++) {
        run r = run_once(c, mode, k, ref, guest);
        runs.push_back(r);
        if (r.rep.injected == 0) break;
    }
    ASSERT_FALSE(runs.empty());
    ASSERT_EQ(runs.back().rep.injected, 0u) << "the sweep did not end";
    EXPECT_TRUE(runs.back().same_as_reference) << describe(runs.back());

    int last_phase = -1;
    int phases_seen = 0;  // bit set
    for (const run &r : runs) {
        SCOPED_TRACE(describe(r));
        EXPECT_EQ(r.rep.live, 0u) << "leak";
        EXPECT_EQ(r.rep.foreign_frees, 0u) << "released a block it did not allocate";
        EXPECT_EQ(r.rep.table_full, 0);
        if (r.rep.injected == 0) continue;
        int p = phase(c.fam, r, r.k);
        // documents may get by without an allocation that yyjson can do without; the
        // library's own single allocations (token copy, cookie value, URL) may not
        const bool own_allocation = c.fam == family::keeps_error || c.fam == family::cookie;
        if (p < 0 && r.same_as_reference && !own_allocation) continue;
        EXPECT_NE(p, -1) << "not an outcome promised for an allocation failure";
        if (p < 0) continue;
        EXPECT_GE(p, last_phase) << "outcomes out of order";
        last_phase = p;
        phases_seen |= 1 << p;
    }

    const unsigned long total = runs.back().rep.attempts;
    switch (c.fam) {
    case family::claims:
        if (total > 0 && ref.err != msg_payload) {
            // the decode buffer is the first allocation, then comes the reader
            EXPECT_TRUE(phases_seen & 1) << "no \"" << msg_payload << "\" run";
            EXPECT_TRUE(phases_seen & 2) << "no \"" << msg_not_object << "\" run";
            if (!ref.null) {
                EXPECT_TRUE(phases_seen & 4) << "no NULL-with-empty-error run";
            }
        }
        break;
    case family::policy:
        if (mode == ALLOC_FAIL_ONLY && c.inner_claims) {
            // any one allocation of the inner claims call may fail: the result is the guest text
            const unsigned long claims = allocations_of(c.inner_claims);
            EXPECT_GT(claims, 0u);
            for (const run &r : runs) {
                if (r.k <= claims) {
                    EXPECT_TRUE(r.is_guest) << describe(r);
                }
            }
        }
        break;
    default:
        break;
    }
}

std::vector<param> all_params() {
    std::vector<param> v;
    for (size_t i = 0; i < cases().size(); i++) {
        v.push_back({i, ALLOC_FAIL_ONLY});
        v.push_back({i, ALLOC_FAIL_FROM});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Exports, AllocFailure, ::testing::ValuesIn(all_params()),
                         [](const ::testing::TestParamInfo<param> &p) {
                             return cases()[p.param.index].name +
                                    (p.param.mode == ALLOC_FAIL_ONLY ? "OnlyKth" : "FromKOn");
                         });

/** Rejected arguments and the plain queries allocate nothing at all. */
TEST(AllocFailure, RejectionsAndQueriesAllocateNothing) {
    const std::string eq_only = "a.====.c";
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"version", [] { (void)kdauth_version(); }},
        {"abi", [] { (void)kdauth_abi_version(); }},
        {"last_error", [] { (void)kdauth_last_error(); }},
        {"free NULL", [] { kdauth_free(nullptr); }},
        {"guid", [] { (void)kdauth_is_valid_guid(guid); }},
        {"guid junk", [] { (void)kdauth_is_valid_guid("xyz"); }},
        {"claims NULL", [] { kdauth_free(kdauth_parse_jwt_claims_json(nullptr, now)); }},
        {"claims four segments", [] { kdauth_free(kdauth_parse_jwt_claims_json("a.b.c.d", now)); }},
        {"claims '=' only", [&] { kdauth_free(kdauth_parse_jwt_claims_json(eq_only.c_str(), now)); }},
        {"cookie bad", [] { kdauth_free(kdauth_build_cookie_value("a.b")); }},
        {"extract NULL", [] { kdauth_free(kdauth_extract_token(nullptr)); }},
        {"extract no key", [] { kdauth_free(kdauth_extract_token("a=1; b=2")); }},
        {"extract boundary", [] { kdauth_free(kdauth_extract_token("x_token=a.b.c")); }},
        {"login bad base", [] { kdauth_free(kdauth_build_login_request_json("ftp://x", "a@b", "p")); }},
        {"login bad email", [] { kdauth_free(kdauth_build_login_request_json("https://x", "ab", "p")); }},
        {"login empty password",
         [] { kdauth_free(kdauth_build_login_request_json("https://x", "a@b", "")); }},
        {"web bad base", [] { kdauth_free(kdauth_build_web_login_url("http://x", "/r")); }},
    };
    (void)kdauth_last_error();  // with emulated TLS the buffer is allocated on first use
    for (const auto &c : calls) {
        alloc_report rep{};
        alloc_hook_begin(ALLOC_FAIL_NONE, 0);
        c.second();
        alloc_hook_end(&rep);
        EXPECT_EQ(rep.attempts, 0u) << c.first;
    }
}

/** Whether the library file in use has a TLS segment: none under emulated
 * TLS, whose variables live on the heap. Asked of the loaded file, not of
 * this build: the android stage runs these tests on the Android-linked one. */
bool library_has_tls_segment() {
    struct query {
        uintptr_t addr;
        bool found, tls;
    } q{reinterpret_cast<uintptr_t>(dlsym(RTLD_DEFAULT, "kdauth_free")), false, false};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *qp = static_cast<query *>(data);
            bool mine = false, tls = false;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
                const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type == PT_LOAD && qp->addr >= start && qp->addr - start < ph.p_memsz) {
                    mine = true;
                }
                if (ph.p_type == PT_TLS) tls = true;
            }
            if (!mine) return 0;
            qp->found = true;
            qp->tls = tls;
            return 1;
        },
        &q);
    EXPECT_TRUE(q.found) << "no loaded file holds kdauth_free";
    return q.tls;
}

/** A new thread's first call that uses the last-error buffer, with every
 * allocation failing: NULL and the message from native thread-local storage,
 * which allocates nothing; with emulated TLS (the Android API 28 builds) the
 * buffer is allocated on that first touch, and the TLS runtime aborts the
 * process when it cannot be (kdauth.h says so). */
void first_call_on_a_new_thread_without_memory(bool *null_result, std::string *err) {
    std::thread t([&] {
        alloc_report rep{};
        alloc_hook_begin(ALLOC_FAIL_FROM, 1);
        char *out = kdauth_build_cookie_value("a.b");
        *err = kdauth_last_error();
        alloc_hook_end(&rep);
        *null_result = out == nullptr;
        kdauth_free(out);
    });
    t.join();
}

TEST(AllocFailure, FirstCallOnANewThreadWithoutMemory) {
    bool null_result = false;
    std::string err;
    const bool native_tls = library_has_tls_segment();
#if defined(KDAUTH_TEST_EMULATED_TLS)
    EXPECT_FALSE(native_tls) << "built with emulated TLS, yet the library has a TLS segment";
#endif
    if (native_tls) {
        first_call_on_a_new_thread_without_memory(&null_result, &err);
        EXPECT_TRUE(null_result);
        EXPECT_EQ(err, "invalid jwt");
    } else {
        EXPECT_EXIT(first_call_on_a_new_thread_without_memory(&null_result, &err),
                    testing::KilledBySignal(SIGABRT), "");
    }
}

}  // namespace
