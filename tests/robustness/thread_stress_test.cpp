// Many threads, each a random mix of every export on inputs of its own,
// checking each result byte for byte and its own last-error text after every
// call against a model of the protocol: which calls set a message, which
// empty the buffer, which leave it alone. Bounded in time; run under TSan by
// the tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kdauth.h"
#include "robust_support.h"

namespace {

constexpr int thread_count = 16;
// The clock is not consulted before this many steps, so a build too slow for the time budget still
// mixes the calls on each thread.
constexpr int min_steps = 32;  // every thread does this much, however slow the build
constexpr int max_steps = 400000;
constexpr auto time_budget = std::chrono::milliseconds(1500);
// Lies before the exp of 1900000000 that the tokens carry, so they count as unexpired without
// reading the real clock.
constexpr int64_t now = 1700000000;

/** One thread's inputs and the results they must give. */
struct inputs {
    std::string guid, email, tok, claims, dist, hub, policy, cookie, cookie_line;
    std::string auth, password, login, redirect, web_url;
    bool admin = false;

    // Everything derives from t, so a result that leaks from one thread to another differs from
    // the text expected there. Each expected text is built once here and only read by the workers.
    explicit inputs(int t) {
        char buf[40];
        // For t = 1 this gives 00000002-1111-4222-8333-000000001eef: 36 characters and the NUL,
        // which fit in buf.
        std::snprintf(buf, sizeof buf, "%08x-1111-4222-8333-%012x", unsigned(t + 1),
                      unsigned(t) * 7919u);
        guid = buf;
        // Odd threads are admins and even ones are not, so both forms of the claims and the policy
        // are produced at the same time.
        admin = t % 2 == 1;
        email = "user" + std::to_string(t) + "@example.com";
        tok = kdtest::token_for("{\"sub\":\"" + guid + "\",\"email\":\"" + email +
                            "\",\"exp\":1900000000,\"iat\":" + std::to_string(t) +
                            ",\"permissions\":[\"" + (admin ? "admin" : "read") + "\"]}");
        // The values must mirror the token above: the same exp, t as iat, and the one permission
        // that matches the admin flag.
        claims = kdtest::claims_doc(guid, email, "", 1900000000, t, false, admin, true,
                                    {admin ? "admin" : "read"});
        dist = "https://d" + std::to_string(t) + ".example";
        hub = "https://h" + std::to_string(t) + ".example";
        policy = kdtest::signed_in_policy(admin, guid, email, dist, hub);
        cookie = "qd_token=" + tok;
        // The token sits between two other cookies, so extraction has to skip the first and stop
        // at the semicolon.
        cookie_line = "a=1; " + cookie + "; b=" + std::to_string(t);
        auth = "https://auth" + std::to_string(t) + ".example";
        // A quote, a backslash and a two-byte UTF-8 character make the JSON writer escape some
        // bytes and pass others through.
        password = "pw\"" + std::to_string(t) + "\\\xC3\xA9";
        login = kdtest::login_request(auth + "/api/login", email, password);
        redirect = "https://app.example/cb?thread=" + std::to_string(t) + "&x=\xC3\xA9 y";
        web_url = auth + "/login?redirect=" + kdtest::percent_encode(redirect);
    }
};

// op_count stays last: it is the modulus of the random draw, so an operation added after it would
// never be picked.
enum op {
    claims_ok, claims_malformed, claims_bad_payload, claims_not_object,
    policy_signed_in, policy_guest, cookie_ok, cookie_bad, extract_ok, extract_none,
    login_ok, login_bad_base, login_bad_email, login_empty_password,
    web_ok, web_plain, web_bad_base, selftest, queries, op_count
};

/** Runs the mixed stream on one thread; returns the mismatches it saw. */
struct worker {
    // Refers to an element of the test's vector, which must be filled before workers are made and
    // left unchanged until they are joined.
    const inputs &in;
    uint64_t rng;
    std::vector<std::string> faults;
    // Where this thread's message lives, noted on the thread itself and compared with the other
    // threads' addresses after the join.
    const char *err_ptr = nullptr;
    int steps = 0;

    // Mismatches are stored in the worker, without a lock, and reported by the main thread after
    // the join. Only the first eight are kept, so a lasting mismatch does not flood the output.
    void fault(const std::string &what) {
        if (faults.size() < 8) faults.push_back("step " + std::to_string(steps) + ": " + what);
    }
    // Takes ownership of got and releases it on every path. A null want means that the call must
    // return NULL.
    void expect_text(const char *what, char *got, const std::string *want) {
        if (!want) {
            if (got) fault(std::string(what) + ": expected NULL, got \"" + got + "\"");
        } else if (!got) {
            fault(std::string(what) + ": expected a result, got NULL");
        } else if (*want != got) {
            fault(std::string(what) + ": got \"" + got + "\"");
        }
        // The release comes before run() compares the last error, so that comparison also shows
        // that kdauth_free leaves the message alone.
        kdauth_free(got);
    }
    // A xorshift generator: its state must not be zero, since zero would yield zero forever.
    uint64_t next() {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return rng;
    }

    void run(const std::atomic<bool> &go, std::chrono::steady_clock::time_point deadline) {
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        // Read before any other export on this thread, so it shows the buffer's initial state and
        // gives the address that must stay fixed.
        err_ptr = kdauth_last_error();
        std::string model;  // what this thread's buffer must hold
        if (*err_ptr) fault("a new thread's last error is not empty");
        const std::string guest = kdtest::kGuestPolicy;

        for (steps = 0; steps < max_steps; steps++) {
            // Past the minimum, the clock is read at every 16th step only (32, 48, 64 and so on),
            // so a thread may overrun the deadline by up to 16 steps.
            if (steps >= min_steps && (steps & 15) == 0 &&
                std::chrono::steady_clock::now() >= deadline)
                break;
            const op o = static_cast<op>(next() % op_count);
            switch (o) {
            case claims_ok:
                expect_text("claims", kdauth_parse_jwt_claims_json(in.tok.c_str(), now), &in.claims);
                model.clear();
                break;
            case claims_malformed:
                expect_text("claims", kdauth_parse_jwt_claims_json("a.b.c.d", now), nullptr);
                model = "malformed jwt";
                break;
            case claims_bad_payload:
                // Three segments get past the segment count, so the '=' inside the middle one is
                // what gets refused.
                expect_text("claims", kdauth_parse_jwt_claims_json("a.b=c.d", now), nullptr);
                model = "invalid jwt base64url payload";
                break;
            case claims_not_object:
                expect_text("claims", kdauth_parse_jwt_claims_json("a.WzFd.c", now), nullptr);
                model = "jwt payload is not json object";
                break;
            case policy_signed_in:
                // The trailing slashes added to dist must be dropped, as the expected policy was
                // built without them.
                expect_text("policy",
                            kdauth_session_policy_json(in.tok.c_str(), now,
                                                       (in.dist + "//").c_str(), in.hub.c_str()),
                            &in.policy);
                model.clear();
                break;
            case policy_guest:
                // A malformed token is no error here: the guest policy comes back and the message
                // is cleared, whereas the claims call returns NULL and sets one.
                expect_text("guest policy", kdauth_session_policy_json("x.y", now, nullptr, nullptr),
                            &guest);
                model.clear();
                break;
            case cookie_ok:
                expect_text("cookie", kdauth_build_cookie_value(in.tok.c_str()), &in.cookie);
                model.clear();
                break;
            case cookie_bad:
                expect_text("cookie", kdauth_build_cookie_value(nullptr), nullptr);
                model = "invalid jwt";
                break;
            case extract_ok:
                // Extraction leaves the model as it is, found or not, so a message set by an
                // earlier call has to survive it.
                expect_text("extract", kdauth_extract_token(in.cookie_line.c_str()), &in.tok);
                break;
            case extract_none:
                expect_text("extract", kdauth_extract_token("a=1; x_token=a.b.c"), nullptr);
                break;
            case login_ok:
                expect_text("login",
                            kdauth_build_login_request_json(in.auth.c_str(), in.email.c_str(),
                                                            in.password.c_str()),
                            &in.login);
                model.clear();
                break;
            case login_bad_base:
                // Email and password are null as well, yet the message names the base URL, so that
                // check must come first. The next case does the same for the email ahead of the
                // empty password.
                expect_text("login", kdauth_build_login_request_json("https:/x", nullptr, nullptr),
                            nullptr);
                model = "invalid auth_base_url";
                break;
            case login_bad_email:
                expect_text("login", kdauth_build_login_request_json(in.auth.c_str(), "a@", ""),
                            nullptr);
                model = "invalid email";
                break;
            case login_empty_password:
                expect_text("login",
                            kdauth_build_login_request_json(in.auth.c_str(), in.email.c_str(), ""),
                            nullptr);
                model = "empty password";
                break;
            case web_ok:
                // Unlike the login request, a web URL that succeeds does not clear the message, so
                // the model stays.
                expect_text("web login URL",
                            kdauth_build_web_login_url((in.auth + "/").c_str(), in.redirect.c_str()),
                            &in.web_url);
                break;
            case web_plain: {
                const std::string want = in.auth + "/login";
                expect_text("web login URL", kdauth_build_web_login_url(in.auth.c_str(), ""), &want);
                break;
            }
            case web_bad_base:
                expect_text("web login URL", kdauth_build_web_login_url("HTTPS://x.example", "/"),
                            nullptr);
                model = "invalid auth_base_url";
                break;
            case selftest:
                if (int rc = kdauth_selftest()) fault("selftest returned " + std::to_string(rc));
                model.clear();
                break;
            case queries:
                if (std::strcmp(kdauth_version(), KDAUTH_VERSION_STRING) != 0) fault("version");
                if (kdauth_abi_version() != 1) fault("abi version");
                if (kdauth_is_valid_guid(in.guid.c_str()) != 0) fault("guid refused");
                if (kdauth_is_valid_guid(in.email.c_str()) != -1) fault("non-guid accepted");
                kdauth_free(nullptr);
                break;
            case op_count:
                break;
            }
            // Checked after each step, whether or not the operation touches the message; the
            // pointer must stay put even when the text changes.
            const char *p = kdauth_last_error();
            if (p != err_ptr) fault("last-error pointer moved");
            if (model != p) {
                fault("after op " + std::to_string(o) + " last error \"" + p + "\", expected \"" +
                      model + "\"");
            }
        }
    }
};

TEST(ThreadStress, MixedStreamsKeepResultsAndLastErrorsPerThread) {
    // the main thread's message must survive everything the workers do
    kdauth_free(kdauth_build_cookie_value("not a token"));
    ASSERT_STREQ(kdauth_last_error(), "invalid jwt");

    std::vector<inputs> in;
    for (int t = 0; t < thread_count; t++) in.emplace_back(t);
    std::vector<worker> workers;
    workers.reserve(thread_count);
    for (size_t t = 0; t < thread_count; t++) {
        // The odd multiplier gives each thread a different seed, and none of the 16 is zero, as
        // the generator requires.
        const uint64_t seed = 0x9E3779B97F4A7C15ull ^ (uint64_t{t} + 1u) * 0x2545F4914F6CDD1Dull;
        workers.push_back({in[t], seed, {}});
    }

    // one deadline for all: a thread that starts late gets less time, not more
    std::atomic<bool> go{false};
    const auto deadline = std::chrono::steady_clock::now() + time_budget;
    std::vector<std::thread> threads;
    // Each thread holds a reference to its worker, so the vector must not grow from here until the
    // joins.
    for (auto &w : workers) threads.emplace_back([&w, &go, deadline] { w.run(go, deadline); });
    // The release store pairs with the acquire load in run(). It comes after all threads exist, so
    // none can finish while others are still being created.
    go.store(true, std::memory_order_release);
    // After the joins, steps, faults and err_ptr can be read without locks.
    for (auto &th : threads) th.join();

    long total = 0;
    for (size_t t = 0; t < workers.size(); t++) {
        const worker &w = workers[t];
        total += w.steps;
        EXPECT_GE(w.steps, min_steps) << "thread " << t;
        for (const auto &f : w.faults) ADD_FAILURE() << "thread " << t << " " << f;
        // Compares each pair once, as u stays below t.
        for (size_t u = 0; u < t; u++) {
            EXPECT_NE(w.err_ptr, workers[u].err_ptr) << "threads " << u << " and " << t
                                                     << " share a last-error buffer";
        }
    }
    EXPECT_STREQ(kdauth_last_error(), "invalid jwt");
    RecordProperty("calls", std::to_string(total));
}

}  // namespace
