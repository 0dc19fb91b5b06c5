// The allocators of the login request's documents and texts, called directly.
// yyjson's writer grows one block at a time, frees the block it last got and
// gives the old size right, and its documents never reallocate; so the
// exports alone never reach the other paths of these allocators (a document
// block reallocated, a block made smaller, an old size that differs from the
// block's, a block that is not the newest one, a growth that fails). A yyjson
// that takes them must find them wiping what they give up like the others:
// every block released here is watched (alloc_hook.h) for a piece of the
// secret and for a byte that is not zero.
//
// The test compiles the library's source into itself to reach them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alloc_hook.h"
#include "../../src/kdauth.cpp"

namespace {

constexpr char secret[] = "Correct-Horse-Battery-Staple-And-More!!";  // 39 bytes and the NUL
constexpr size_t secret_size = sizeof secret;

/** Every allocation and release between its construction and report(). */
class window {
public:
    explicit window(alloc_fail_mode mode = ALLOC_FAIL_NONE, unsigned long k = 0) {
        const char *secrets[] = {secret};
        alloc_watch_set(secrets, 1);
        alloc_hook_begin(mode, k);
    }
    ~window() { alloc_watch_set(nullptr, 0); }
    window(const window &) = delete;
    window &operator=(const window &) = delete;

    alloc_watch_report report() {
        alloc_report rep{};
        alloc_hook_end(&rep);
        alloc_watch_report w{};
        alloc_watch_get(&w);
        return w;
    }
};

/** A block from `alc` that holds the secret; NULL without memory. */
char *block_with_secret(const yyjson_alc &alc) {
    auto *p = static_cast<char *>(alc.malloc(alc.ctx, secret_size));
    if (p) std::memcpy(p, secret, secret_size);
    return p;
}

void expect_wiped(const alloc_watch_report &w, unsigned long released) {
    EXPECT_EQ(w.released, released);
    EXPECT_EQ(w.hits, 0u) << "a released block holds a piece of the secret";
    EXPECT_EQ(w.unwiped, 0u) << "a released block of " << w.unwiped_size
                             << " bytes is not zero at offset " << w.unwiped_offset;
}

TEST(SecretDocAllocator, ReallocMovesAndWipesTheOldBlockGrowingAndShrinking) {
    const yyjson_alc &alc = secret_doc_alc;
    window win;
    char *p = block_with_secret(alc);
    ASSERT_NE(p, nullptr);
    // the old size yyjson passes is not trusted: the block's own is used
    auto *bigger = static_cast<char *>(alc.realloc(alc.ctx, p, 1, 4 * secret_size));
    ASSERT_NE(bigger, nullptr);
    EXPECT_NE(bigger, p);
    EXPECT_EQ(std::memcmp(bigger, secret, secret_size), 0);
    auto *smaller = static_cast<char *>(alc.realloc(alc.ctx, bigger, 4 * secret_size, 10));
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(std::memcmp(smaller, secret, 10), 0);
    alc.free(alc.ctx, smaller);
    expect_wiped(win.report(), 3);
}

TEST(SecretDocAllocator, ReallocOfNullAllocates) {
    const yyjson_alc &alc = secret_doc_alc;
    window win;
    void *p = alc.realloc(alc.ctx, nullptr, 0, 24);
    ASSERT_NE(p, nullptr);
    alc.free(alc.ctx, p);
    alc.free(alc.ctx, nullptr);
    expect_wiped(win.report(), 1);
}

TEST(SecretTextAllocator, GrowsAndShrinksWipingEachBlockWhole) {
    secret_text_alc text;
    const yyjson_alc &alc = text.alc;
    window win;
    char *p = block_with_secret(alc);
    ASSERT_NE(p, nullptr);
    // a smaller old size than the block's: the whole block is kept and wiped
    auto *bigger = static_cast<char *>(alc.realloc(alc.ctx, p, 8, 100));
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(std::memcmp(bigger, secret, secret_size), 0);
    EXPECT_EQ(text.size(), 100u);
    auto *smaller = static_cast<char *>(alc.realloc(alc.ctx, bigger, 100, 12));
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(std::memcmp(smaller, secret, 12), 0);
    EXPECT_EQ(text.size(), 12u);
    alc.free(alc.ctx, smaller);
    EXPECT_EQ(text.size(), 0u);
    expect_wiped(win.report(), 3);
}

TEST(SecretTextAllocator, ReallocOfAnOlderBlockWipesItByTheSizeGiven) {
    secret_text_alc text;
    const yyjson_alc &alc = text.alc;
    window win;
    char *older = block_with_secret(alc);
    ASSERT_NE(older, nullptr);
    auto *newer = static_cast<char *>(alc.malloc(alc.ctx, 64));
    ASSERT_NE(newer, nullptr);
    auto *moved = static_cast<char *>(alc.realloc(alc.ctx, older, secret_size, 80));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(std::memcmp(moved, secret, secret_size), 0);
    EXPECT_EQ(text.size(), 80u);
    alc.free(alc.ctx, moved);
    const alloc_watch_report w = win.report();
    expect_wiped(w, 2);
    std::free(newer);
}

#if defined(KDAUTH_ALLOC_HOOK_CAN_FAIL)
// A growth that fails leaves the block as it was (and, for the text, still
// the allocator's newest), so the writer's release of it, when it gives up,
// wipes it whole.
TEST(SecretAllocators, AReallocThatFailsKeepsTheOldBlockForItsWipe) {
    secret_text_alc text;
    const yyjson_alc *const allocators[] = {&secret_doc_alc, &text.alc};
    for (const yyjson_alc *alc : allocators) {
        window win(ALLOC_FAIL_ONLY, 2);
        char *p = block_with_secret(*alc);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(alc->realloc(alc->ctx, p, secret_size, 200), nullptr);
        EXPECT_EQ(std::memcmp(p, secret, secret_size), 0);
        if (alc == &text.alc) {
            EXPECT_EQ(text.size(), secret_size);
        }
        alc->free(alc->ctx, p);
        expect_wiped(win.report(), 1);
    }
}
#endif

}  // namespace
