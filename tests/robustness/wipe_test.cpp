// No credential left in freed memory: every block released while a call
// runs, and the result when kdauth_free releases it, is searched for any
// 8-byte piece of the password or the token the call was given or found
// (alloc_hook.h), and where the library wipes a block, the block must hold
// nothing but zeros when it is released: the result (which the caller may
// have cut up in place), and every block of the calls that handle a password
// or a token but the login URL. The blocks come from the interposing allocator of the
// allocation-failure test, which also fails each allocation in turn, or in a
// sanitizer build from the runtime's own allocator hooks. Both fill every new
// block with a pattern, and both see the block that realloc gives up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc_hook.h"
#include "kdauth.h"
#include "robust_support.h"

namespace {

constexpr char guid[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr int64_t now = 1700000000;

const std::string &signed_in_token() {
    static const std::string t = kdtest::token_for(std::string("{\"sub\":\"") + guid +
                                               "\",\"email\":\"ada@example.com\",\"exp\":1900000000,"
                                               "\"permissions\":[\"read\",\"admin\"]}");
    return t;
}

/** `s` as it stands inside a JSON string, without the quotes. */
std::string escaped(const std::string &s) {
    std::string q = kdtest::json_quote(s);
    return q.substr(1, q.size() - 2);
}

std::string long_password() {
    std::string p;
    while (p.size() < 1200) p += "Long-Passw0rd-" + std::to_string(p.size()) + "-";
    return p;
}

struct wipe_case {
    std::string name;
    std::function<char *()> call;
    std::string expected;              // the whole result; empty: NULL
    std::vector<std::string> secrets;  // what no released block may hold
    // released blocks of the call that may hold something other than zeros
    // (they hold no secret); -1: not checked, the call wipes only its result
    long may_stay_unwiped = -1;
};

std::vector<wipe_case> &cases() {
    static std::vector<wipe_case> all = [] {
        const std::string tok = signed_in_token();
        const std::string base = "https://auth.example";
        const std::string mail = "ada@example.com";
        std::vector<wipe_case> v;
        auto login = [&](std::string name, std::string password) {
            v.push_back({std::move(name),
                         [=] {
                             return kdauth_build_login_request_json(base.c_str(), mail.c_str(),
                                                                    password.c_str());
                         },
                         kdtest::login_request(base + "/api/login", mail, password),
                         {password, escaped(password), escaped(escaped(password))},
                         1 /* the login URL */});
        };
        login("LoginRequest", "Correct-Horse-Battery-Staple");
        // the body writer gives up inside the password: its buffer is released
        login("LoginRequestInvalidUtf8", "Valid-Prefix-Of-The-Password\xFF");
        v.back().expected.clear();
        login("LoginRequestEscapes", "Quote\"Back\\slash\tTab-Unicode-\xC3\xA9-End");
        // the writers grow their texts several times, the pools take big blocks
        login("LoginRequestLongPassword", long_password());
        // Short ones, as most are: the body writer reserves room for six
        // bytes per string byte and never grows, so its first block is the
        // one that holds the password. None of their bytes is in the URL.
        for (const auto &[name, password] : std::vector<std::pair<std::string, std::string>>{
                 {"1", "#"},
                 {"1Escaped", "\""},
                 {"8", "Pa55w0rd"},
                 {"8Escaped", "Q\"B\\s\tT!"},
                 {"17", "Short-Passw0rd-17"},
                 {"17Escaped", "Quote\"Back\\sl\tTab"}}) {
            login("LoginRequestPassword" + name, password);
        }
        // the writer gives up before it ever grew: its one block is wiped
        login("LoginRequestShortInvalidUtf8", "Pw\xFF");
        v.back().expected.clear();

        v.push_back({"CookieValue", [=] { return kdauth_build_cookie_value(tok.c_str()); },
                     "qd_token=" + tok, {tok}, 0});
        const std::string header = "a=1; qd_token=" + tok + "; b=2";
        v.push_back({"ExtractToken", [=] { return kdauth_extract_token(header.c_str()); }, tok,
                     {tok}, 0});
        // the "qd_token=" value is copied, refused for its shape and released
        const std::string refused = "Refused-Candidate-Credential!";
        const std::string two = "token=" + tok + "; qd_token=" + refused;
        v.push_back({"ExtractTokenAfterARefusedValue",
                     [=] { return kdauth_extract_token(two.c_str()); }, tok, {tok, refused}, 0});
        // a value of one byte: too short for a piece, the zeros show its wipe
        v.push_back({"ExtractTokenRefusedOneByte", [] { return kdauth_extract_token("qd_token=x"); },
                     "", {"x"}, 0});
        v.push_back({"Claims", [=] { return kdauth_parse_jwt_claims_json(tok.c_str(), now); },
                     kdtest::claims_doc(guid, "ada@example.com", "", 1900000000, 0, false, true,
                                        true, {"read", "admin"}),
                     {tok}});
        const std::string dist = "https://d.example", hub = "https://h.example";
        v.push_back({"SessionPolicy",
                     [=] {
                         return kdauth_session_policy_json(tok.c_str(), now, dist.c_str(),
                                                           hub.c_str());
                     },
                     kdtest::signed_in_policy(true, guid, "ada@example.com", dist, hub), {tok}});
        return v;
    }();
    return all;
}

struct watched_run {
    bool as_expected = false;
    alloc_report rep{};
    alloc_watch_report watch{};
};

/** One call and the release of its result inside a watched window. Nothing
 * here allocates between begin and end but the library. */
watched_run run_watched(const wipe_case &c, alloc_fail_mode mode, unsigned long k) {
    const char *secrets[ALLOC_WATCH_MAX_SECRETS];
    size_t n = 0;
    for (const std::string &s : c.secrets) secrets[n++] = s.c_str();
    watched_run r;
    alloc_watch_set(secrets, n);
    alloc_hook_begin(mode, k);
    char *out = c.call();
    alloc_hook_stop_failing();
    r.as_expected = c.expected.empty() ? out == nullptr
                                       : out && std::strcmp(out, c.expected.c_str()) == 0;
    // the caller cut the text up in place: kdauth_free still wipes all of it
    if (out) out[std::strlen(out) / 2] = '\0';
    kdauth_free(out);
    alloc_hook_end(&r.rep);
    alloc_watch_get(&r.watch);
    alloc_watch_set(nullptr, 0);
    return r;
}

std::string describe(const watched_run &r, const wipe_case &c) {
    if (r.watch.hits == 0) return "no hit";
    return std::to_string(r.watch.hits) + " released block(s) hold a secret; the first holds \"" +
           c.secrets[static_cast<size_t>(r.watch.first_secret)].substr(0, 40) + "\" at offset " +
           std::to_string(r.watch.first_offset) + " of " + std::to_string(r.watch.first_size) +
           " bytes";
}

/** The wipes of one run: the result's, and those of the call's own blocks. */
void expect_wiped(const watched_run &r, const wipe_case &c, bool had_result) {
    const std::string first = "; the first of " + std::to_string(r.watch.unwiped_size) +
                              " bytes is not zero at offset " +
                              std::to_string(r.watch.unwiped_offset);
    if (had_result) {
        EXPECT_FALSE(r.watch.last_unwiped) << "kdauth_free did not wipe the result";
    }
    if (c.may_stay_unwiped >= 0) {
        EXPECT_LE(r.watch.unwiped, static_cast<unsigned long>(c.may_stay_unwiped))
            << "released blocks not wiped" << first;
    }
}

class Wipe : public testing::TestWithParam<size_t> {};

TEST_P(Wipe, NoReleasedBlockHoldsThePasswordOrTheToken) {
    const wipe_case &c = cases()[GetParam()];
    kdauth_free(c.call());  // warm up: thread-local storage and anything made on first use
    const watched_run r = run_watched(c, ALLOC_FAIL_NONE, 0);
    EXPECT_TRUE(r.as_expected) << "the result changed";
    EXPECT_GT(r.watch.released, 0u) << "the watch saw no release at all";
    EXPECT_EQ(r.watch.hits, 0u) << describe(r, c);
    expect_wiped(r, c, !c.expected.empty());
    EXPECT_EQ(r.rep.live, 0u) << "leak";
    EXPECT_EQ(r.rep.foreign_frees, 0u);
}

#if defined(KDAUTH_ALLOC_HOOK_CAN_FAIL)
// The paths that give up half-way release what was built so far: a document
// holding the password, a body text, a writer's buffer.
TEST_P(Wipe, AlsoWhenAnyAllocationFails) {
    const wipe_case &c = cases()[GetParam()];
    kdauth_free(c.call());
    for (alloc_fail_mode mode : {ALLOC_FAIL_ONLY, ALLOC_FAIL_FROM}) {
        for (unsigned long k = 1; k < 10000; k++) {
            const watched_run r = run_watched(c, mode, k);
            SCOPED_TRACE("k=" + std::to_string(k) + (mode == ALLOC_FAIL_ONLY ? " only" : " from"));
            EXPECT_EQ(r.watch.hits, 0u) << describe(r, c);
            expect_wiped(r, c, r.as_expected && !c.expected.empty());
            EXPECT_EQ(r.rep.live, 0u) << "leak";
            if (r.rep.injected == 0) {
                EXPECT_TRUE(r.as_expected);
                break;
            }
        }
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Exports, Wipe, testing::Range<size_t>(0, cases().size()),
                         [](const testing::TestParamInfo<size_t> &p) { return cases()[p.param].name; });

// The watch itself finds an unwiped copy, in a freed block and in the block
// that realloc gives up; so a silent watch cannot pass the tests above.
TEST(WipeWatch, FindsACopyLeftInAFreedOrReallocatedBlock) {
    // called through volatile pointers, so that the compiler keeps every call
    void *(*volatile do_malloc)(size_t) = std::malloc;
    void *(*volatile do_realloc)(void *, size_t) = std::realloc;
    void (*volatile do_free)(void *) = std::free;
    const char *secret[] = {"Correct-Horse-Battery-Staple"};

    alloc_report rep{};
    alloc_watch_report w{};
    alloc_watch_set(secret, 1);
    alloc_hook_begin(ALLOC_FAIL_NONE, 0);
    char *p = static_cast<char *>(do_malloc(64));
    std::memcpy(p, "xx Horse-Battery xx", 20);  // a piece of it is enough
    do_free(p);
    alloc_hook_end(&rep);
    alloc_watch_get(&w);
    EXPECT_EQ(w.hits, 1u) << "free";

    alloc_watch_set(secret, 1);
    alloc_hook_begin(ALLOC_FAIL_NONE, 0);
    p = static_cast<char *>(do_malloc(32));
    std::memcpy(p, secret[0], 29);
    p = static_cast<char *>(do_realloc(p, 8192));
    const unsigned long after_realloc = [] {
        alloc_watch_report so_far{};
        alloc_watch_get(&so_far);
        return so_far.hits;
    }();
    std::memset(p, 0, 8192);
    do_free(p);
    alloc_hook_end(&rep);
    alloc_watch_get(&w);
    alloc_watch_set(nullptr, 0);
    EXPECT_EQ(after_realloc, 1u) << "the block realloc gave up";
    EXPECT_EQ(w.hits, 1u) << "the wiped block after it";
    EXPECT_EQ(w.released, 2u);
}

}  // namespace
