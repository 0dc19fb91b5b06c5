// One last-error buffer per thread, with real threads: a message written on
// one thread is never seen on another, and concurrent calls give the
// documents byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kdauth_test_support.h"

namespace {

using kdtest::take;

/** Lets every waiting thread go once `count` threads have arrived. */
class Rendezvous {
 public:
  // Good for one meeting of exactly count threads. left_ is never reset, so a further arrival
  // would take it below zero and wait forever; each meeting point needs its own object.
  explicit Rendezvous(int count) : left_(count) {}
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(m_);
    // The last thread to arrive wakes the others and does not wait itself.
    if (--left_ == 0) {
      cv_.notify_all();
      return;
    }
    // The predicate guards against spurious wake-ups, which would otherwise release a thread
    // early.
    cv_.wait(lock, [this] { return left_ == 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  // Threads still to arrive; read and changed only with m_ held.
  int left_;
};

TEST(PerThreadLastError, EachThreadReadsItsOwnMessage) {
  kdtest::clear_last_error();
  // Three meeting points fix the order: both threads fail, both read, then b empties its buffer
  // before a reads again.
  Rendezvous both_failed(2), both_read(2), b_emptied(2);
  // Copies of the text, taken on the thread that owns the buffer. The main thread reads them only
  // after the joins.
  std::string seen_a, seen_b, seen_a_late;
  const char *ptr_a = nullptr, *ptr_b = nullptr;

  std::thread a([&] {
    EXPECT_EQ(kdauth_build_cookie_value("x"), nullptr);
    ptr_a = kdauth_last_error();
    // No one reads before both messages are written. With a shared buffer, the later message would
    // then show up in both threads.
    both_failed.arrive_and_wait();
    seen_a = kdauth_last_error();
    both_read.arrive_and_wait();
    // b empties its own buffer now; ours keeps its text
    b_emptied.arrive_and_wait();
    // Read after b's successful call, so a buffer shared with b would now be empty.
    seen_a_late = kdauth_last_error();
  });
  std::thread b([&] {
    EXPECT_EQ(kdauth_build_login_request_json("https://a", "a@b", ""), nullptr);
    ptr_b = kdauth_last_error();
    both_failed.arrive_and_wait();
    seen_b = kdauth_last_error();
    both_read.arrive_and_wait();
    // A guest document succeeds and empties the calling thread's error; the returned text must be
    // freed by the caller.
    kdauth_free(kdauth_session_policy_json(nullptr, 0, nullptr, nullptr));
    EXPECT_STREQ(kdauth_last_error(), "");
    b_emptied.arrive_and_wait();
  });
  a.join();
  b.join();

  EXPECT_EQ(seen_a, "invalid jwt");
  EXPECT_EQ(seen_b, "empty password");
  EXPECT_EQ(seen_a_late, "invalid jwt");
  EXPECT_NE(ptr_a, ptr_b) << "each thread has its own buffer";
  EXPECT_STREQ(kdauth_last_error(), "") << "the main thread saw none of it";
}

TEST(PerThreadLastError, ConcurrentCallsKeepResultsAndMessagesApart) {
  const std::string good = kdtest::token_for(
      "{\"sub\":\"11111111-2222-3333-4444-555555555555\",\"exp\":1700003600,\"permissions\":[\"admin\"]}");
  // the documents as they must read, built without the library
  const std::string claims_ref =
      kdtest::claims_doc(kdtest::kGuid, "", "", 1700003600, 0, false, true, true, {"admin"});
  const std::string policy_ref =
      kdtest::signed_in_policy(true, kdtest::kGuid, "", KDAUTH_DEFAULT_DIST_BASE_URL,
                               KDAUTH_DEFAULT_HUB_BASE_URL);
  // Both references are confirmed on one thread first, so a plain mismatch stops the test here and
  // is not mistaken for a race.
  ASSERT_EQ(take(kdauth_parse_jwt_claims_json(good.c_str(), 1700000000)), claims_ref);
  ASSERT_EQ(take(kdauth_session_policy_json(good.c_str(), 1700000000, nullptr, nullptr)), policy_ref);

  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  std::atomic<int> failures{0};
  Rendezvous start(kThreads);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it while the thread runs. The rest is captured
    // by reference and outlives the threads, which are joined below.
    pool.emplace_back([&, t] {
      auto expect = [&failures](bool ok) {
        if (!ok) failures.fetch_add(1);
      };
      start.arrive_and_wait();
      // At equal i, four neighbouring threads take four different cases: at i = 0, thread 1 takes
      // case 1 and thread 6 case 2. Each thread meets each case 125 times in its 500 rounds.
      for (int i = 0; i < kRounds; ++i) {
        // each thread fails in its own way, then checks nobody overwrote it
        switch ((t + i) % 4) {
          case 0:
            expect(kdauth_parse_jwt_claims_json("bad", 0) == nullptr);
            expect(std::string(kdauth_last_error()) == "malformed jwt");
            break;
          case 1:
            expect(kdauth_build_cookie_value("") == nullptr);
            expect(std::string(kdauth_last_error()) == "invalid jwt");
            break;
          case 2:
            expect(kdauth_build_login_request_json("https://a", "x", "p") == nullptr);
            expect(std::string(kdauth_last_error()) == "invalid email");
            break;
          default:
            expect(kdauth_build_web_login_url("ftp://a", nullptr) == nullptr);
            expect(std::string(kdauth_last_error()) == "invalid auth_base_url");
        }
        // A copy, not the pointer: the buffer may be rewritten in place, and the comparison after
        // the extraction would then prove nothing.
        const std::string before = kdauth_last_error();
        expect(take(kdauth_extract_token(("qd_token=" + good).c_str())) == good);
        expect(std::string(kdauth_last_error()) == before);
        expect(take(kdauth_parse_jwt_claims_json(good.c_str(), 1700000000)) == claims_ref);
        expect(take(kdauth_session_policy_json(good.c_str(), 1700000000, nullptr, nullptr)) == policy_ref);
        // The successful policy call has emptied the message left by the switch.
        expect(std::string(kdauth_last_error()).empty());
        // Runs in rounds 0, 100, 200, 300 and 400, after the message checks, because a passing
        // self-test empties the error too.
        if (i % 100 == 0) expect(kdauth_selftest() == 0);
      }
    });
  }
  for (auto &th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
