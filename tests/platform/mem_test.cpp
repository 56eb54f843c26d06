// The allocator: budget, figures, reallocation and injected failures.
#include "platform/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

class MemTest : public ::testing::Test {
protected:
    std::size_t base_use = 0, base_blocks = 0;
    void SetUp() override {
        mem_set_budget(MEM_DEFAULT_BUDGET);
        mem_fail_at(0);
        base_use = mem_in_use();
        base_blocks = mem_live_blocks();
    }
    void TearDown() override {
        mem_fail_at(0);
        mem_set_budget(MEM_DEFAULT_BUDGET);
        EXPECT_EQ(mem_in_use(), base_use);
        EXPECT_EQ(mem_live_blocks(), base_blocks);
    }
};

TEST_F(MemTest, BudgetAndFigures) {
    mem_set_budget(base_use + 1000);
    EXPECT_EQ(mem_available(), 1000u);
    auto *a = static_cast<unsigned char *>(mem_alloc(600));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(a[i], 0) << i;
    EXPECT_EQ(mem_in_use(), base_use + 600);
    EXPECT_EQ(mem_available(), 400u);
    EXPECT_EQ(mem_live_blocks(), base_blocks + 1);
    EXPECT_EQ(mem_alloc(401), nullptr); // headers are not charged: exactly 400 fit
    void *b = mem_alloc(400);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mem_available(), 0u);
    EXPECT_EQ(mem_alloc(1), nullptr);
    EXPECT_EQ(mem_alloc(0), nullptr);
    // A budget lowered below what is in use refuses everything until blocks go.
    mem_set_budget(base_use + 500);
    EXPECT_EQ(mem_available(), 0u);
    EXPECT_EQ(mem_alloc(1), nullptr);
    EXPECT_EQ(mem_realloc(b, 401), nullptr);
    mem_free(a);
    EXPECT_EQ(mem_available(), 100u);
    mem_free(b);
    mem_free(nullptr);
    EXPECT_EQ(mem_budget(), base_use + 500);
}

TEST_F(MemTest, ReallocKeepsContentsAndZeroFillsGrowth) {
    auto *p = static_cast<unsigned char *>(mem_realloc(nullptr, 4));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(i + 1);
    auto *q = static_cast<unsigned char *>(mem_realloc(p, 100));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(mem_in_use(), base_use + 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(q[i], i < 4 ? i + 1 : 0) << i;
    q = static_cast<unsigned char *>(mem_realloc(q, 2));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(mem_in_use(), base_use + 2);
    EXPECT_EQ(q[1], 2);
    // A refused resize leaves the block as it was.
    mem_set_budget(base_use + 50);
    EXPECT_EQ(mem_realloc(q, 51), nullptr);
    EXPECT_EQ(mem_in_use(), base_use + 2);
    EXPECT_EQ(q[0], 1);
    EXPECT_EQ(mem_realloc(q, 0), nullptr);
    EXPECT_EQ(mem_live_blocks(), base_blocks + 1);
    mem_free(q);
}

// A table grown an entry at a time keeps its room beyond, and bytes that come
// back after a shrink are zero again though the block never moved.
TEST_F(MemTest, ReallocStepByStepKeepsContentsAndZeros) {
    unsigned char *p = nullptr;
    for (std::size_t n = 1; n <= 3000; ++n) {
        auto *q = static_cast<unsigned char *>(mem_realloc(p, n));
        ASSERT_NE(q, nullptr) << n;
        ASSERT_EQ(q[n - 1], 0) << n;
        q[n - 1] = static_cast<unsigned char>(n * 7);
        p = q;
    }
    EXPECT_EQ(mem_in_use(), base_use + 3000);
    for (std::size_t i = 0; i < 3000; ++i) ASSERT_EQ(p[i], static_cast<unsigned char>((i + 1) * 7)) << i;
    p = static_cast<unsigned char *>(mem_realloc(p, 10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mem_in_use(), base_use + 10);
    p = static_cast<unsigned char *>(mem_realloc(p, 2000));
    ASSERT_NE(p, nullptr);
    for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(p[i], i < 10 ? static_cast<unsigned char>((i + 1) * 7) : 0) << i;
    mem_free(p);
}

// mem_alloc_uninit and mem_reserve are charged, refused, injected and
// reclaimed for exactly as mem_alloc is; a reservation holds no block.
TEST_F(MemTest, UninitialisedBlocksAndReservationsFollowTheBudget) {
    mem_set_budget(base_use + 1000);
    const long refused = mem_refused_count();
    auto *u = static_cast<unsigned char *>(mem_alloc_uninit(300));
    ASSERT_NE(u, nullptr);
    std::memset(u, 0xAB, 300);
    EXPECT_EQ(mem_live_blocks(), base_blocks + 1);
    EXPECT_TRUE(mem_reserve(600));
    EXPECT_EQ(mem_in_use(), base_use + 900);
    EXPECT_EQ(mem_live_blocks(), base_blocks + 1);
    EXPECT_EQ(mem_alloc_uninit(101), nullptr);
    EXPECT_FALSE(mem_reserve(101));
    EXPECT_EQ(mem_refused_count(), refused + 2);
    EXPECT_FALSE(mem_reserve(0)); // as mem_alloc(0): refused, not counted
    EXPECT_EQ(mem_alloc_uninit(0), nullptr);
    EXPECT_EQ(mem_refused_count(), refused + 2);
    mem_unreserve(600);
    EXPECT_EQ(mem_in_use(), base_use + 300);
    // Injected failures count both as allocations.
    const long start = mem_alloc_count();
    mem_fail_at(1);
    EXPECT_FALSE(mem_reserve(8));
    mem_fail_at(1);
    EXPECT_EQ(mem_alloc_uninit(8), nullptr);
    EXPECT_EQ(mem_alloc_count(), start + 2);
    EXPECT_EQ(mem_refused_count(), refused + 4);
    mem_fail_at(0);
    mem_free(u);
}

TEST_F(MemTest, InjectedFailuresHitTheNthAllocation) {
    long start = mem_alloc_count();
    mem_fail_at(3);
    std::vector<void *> got;
    for (int i = 0; i < 5; ++i) got.push_back(mem_alloc(8));
    EXPECT_NE(got[0], nullptr);
    EXPECT_NE(got[1], nullptr);
    EXPECT_EQ(got[2], nullptr);
    EXPECT_NE(got[3], nullptr); // once only
    EXPECT_EQ(mem_alloc_count(), start + 5);
    mem_fail_at(2, true);
    void *ok = mem_realloc(got[0], 16); // reallocations count as allocations
    EXPECT_NE(ok, nullptr);
    got[0] = ok;
    EXPECT_EQ(mem_realloc(got[1], 16), nullptr);
    EXPECT_EQ(mem_alloc(8), nullptr);
    EXPECT_EQ(mem_alloc(8), nullptr); // and every one after
    mem_fail_at(0);
    void *again = mem_alloc(8);
    EXPECT_NE(again, nullptr);
    got.push_back(again);
    for (void *p : got) mem_free(p);
}

// Blocks carved from one run: zeroed (also after the run was made present
// on several threads), charged as blocks of their own would be, freed in any
// order (a carved block reallocated moves out with its bytes); what does not
// fit the run, or comes after it is closed, is an ordinary block; a run the
// budget cannot give is refused whole.
TEST_F(MemTest, RunsCarveBlocksChargedAsOrdinaryOnes) {
    for (std::size_t each : {std::size_t{40}, std::size_t{3} << 20}) { // from calloc; on huge pages
        const std::size_t total = 3 * each;
        ASSERT_TRUE(mem_run_open(total, 3));
        EXPECT_EQ(mem_in_use(), base_use + total);
        std::vector<std::thread> fill;
        for (std::size_t part = 0; part < 3; ++part) fill.emplace_back(mem_run_populate, part, 3);
        for (std::thread &t : fill) t.join();
        mem_run_populate(3, 3); // no such part
        EXPECT_EQ(mem_in_use(), base_use + total) << "making the run present charges nothing";
        EXPECT_EQ(mem_live_blocks(), base_blocks);
        EXPECT_FALSE(mem_run_open(10, 1)) << "one run at a time";
        std::vector<unsigned char *> carved;
        for (int k = 0; k < 2; ++k) {
            auto *p = static_cast<unsigned char *>(mem_alloc(each));
            ASSERT_NE(p, nullptr);
            for (std::size_t i = 0; i < each; i += 997) EXPECT_EQ(p[i], 0) << each;
            for (std::size_t i = 0; i < each; ++i) p[i] = static_cast<unsigned char>(0xA0 + k);
            carved.push_back(p);
        }
        EXPECT_EQ(mem_in_use(), base_use + total) << "carving charges nothing more";
        auto *wide = static_cast<unsigned char *>(mem_alloc(each + 1)); // more than is left: of its own
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(mem_in_use(), base_use + total + each + 1);
        mem_run_close();
        EXPECT_EQ(mem_in_use(), base_use + 2 * each + each + 1) << "the bytes not carved go back";
        EXPECT_EQ(mem_live_blocks(), base_blocks + 3);
        auto *moved = static_cast<unsigned char *>(mem_realloc(carved[0], each + 8));
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved[each - 1], 0xA0);
        EXPECT_EQ(moved[each + 7], 0);
        EXPECT_EQ(mem_live_blocks(), base_blocks + 3);
        EXPECT_EQ(carved[1][each - 1], 0xA1) << "the rest of the run stays";
        mem_free(carved[1]);
        mem_free(moved);
        mem_free(wide);
    }
    const long refused = mem_refused_count();
    mem_set_budget(base_use + 1000);
    EXPECT_FALSE(mem_run_open(1001, 1));
    EXPECT_EQ(mem_in_use(), base_use);
    mem_fail_at(1);
    EXPECT_FALSE(mem_run_open(10, 1));
    EXPECT_EQ(mem_refused_count(), refused + 2);
    void *after = mem_alloc(500); // no run open: an ordinary block
    ASSERT_NE(after, nullptr);
    mem_free(after);
    ASSERT_TRUE(mem_run_open(600, 2));
    mem_run_close(); // nothing carved: the run goes at once
    EXPECT_EQ(mem_in_use(), base_use);
}

// What a failed operation reads to tell running out of memory from other
// failures: refusals by the budget, the host or an injected failure count, a
// request of 0 bytes does not.
TEST_F(MemTest, RefusalsAreCountedAndTheBudgetIsNamed) {
    mem_set_budget(base_use + 1000);
    const long before = mem_refused_count();
    void *p = mem_alloc(600);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mem_alloc(0), nullptr);
    EXPECT_EQ(mem_refused_count(), before);
    EXPECT_EQ(mem_alloc(600), nullptr);
    EXPECT_EQ(mem_realloc(p, 2000), nullptr);
    EXPECT_EQ(mem_refused_count(), before + 2);
    mem_fail_at(1);
    EXPECT_EQ(mem_alloc(8), nullptr);
    EXPECT_EQ(mem_refused_count(), before + 3);
    mem_free(p);
    const struct {
        std::size_t budget;
        const char *text;
    } cases[] = {
        {64u << 20, "64 MiB"}, {1u << 20, "1 MiB"}, {1536u << 10, "1536 KiB"}, {1000, "1000 bytes"}, {1024, "1 KiB"},
    };
    for (const auto &c : cases) {
        mem_set_budget(c.budget);
        char text[32];
        mem_budget_text(text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.budget;
    }
}

// A reclaim hook that frees blocks it was given, counting its calls and
// trying an allocation of its own (which must fail instead of recursing).
struct Spare {
    std::vector<void *> blocks;
    std::vector<std::size_t> asked;
    int inner_allocations = 0;
};
Spare *g_spare = nullptr;

void free_spare(std::size_t shortfall) {
    g_spare->asked.push_back(shortfall);
    if (mem_alloc(mem_available() + 1) == nullptr) ++g_spare->inner_allocations; // would need the hook again
    std::size_t freed = 0;
    while (freed < shortfall && !g_spare->blocks.empty()) {
        mem_free(g_spare->blocks.back());
        g_spare->blocks.pop_back();
        freed += 100;
    }
}

TEST_F(MemTest, ReclaimHookMakesRoomAndPeakIsTheHighWaterMark) {
    Spare spare;
    g_spare = &spare;
    mem_set_budget(base_use + 1000);
    mem_reset_peak();
    for (int i = 0; i < 10; ++i) spare.blocks.push_back(mem_alloc(100));
    EXPECT_EQ(mem_peak(), base_use + 1000);
    mem_set_reclaim(free_spare);
    // Full: 250 bytes need the hook, asked for exactly what is missing.
    void *a = mem_alloc(250);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(spare.asked.size(), 1u);
    EXPECT_EQ(spare.asked[0], 250u);
    EXPECT_EQ(spare.inner_allocations, 1);
    EXPECT_EQ(spare.asked.size(), 1u);
    EXPECT_EQ(spare.blocks.size(), 7u);
    // Growing by a reallocation asks for the part of the growth not free
    // (50 bytes were left over).
    void *b = mem_realloc(a, 400);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(spare.asked.back(), 100u);
    // Room that is free needs no hook; more than the whole budget never asks.
    std::size_t calls = spare.asked.size();
    EXPECT_EQ(mem_alloc(1001), nullptr);
    EXPECT_EQ(spare.asked.size(), calls);
    // When the hook cannot free enough the request fails.
    EXPECT_EQ(mem_alloc(950), nullptr);
    EXPECT_TRUE(spare.blocks.empty());
    EXPECT_EQ(mem_peak(), base_use + 1000);
    mem_set_reclaim(nullptr);
    mem_free(b);
    mem_reset_peak();
    EXPECT_EQ(mem_peak(), base_use);
    g_spare = nullptr;
}

TEST_F(MemTest, ReservationAsksTheReclaimHookForWhatIsMissing) {
    Spare spare;
    g_spare = &spare;
    mem_set_budget(base_use + 1000);
    for (int i = 0; i < 10; ++i) spare.blocks.push_back(mem_alloc(100));
    mem_set_reclaim(free_spare);
    ASSERT_TRUE(mem_reserve(250));
    ASSERT_EQ(spare.asked.size(), 1u);
    EXPECT_EQ(spare.asked[0], 250u);
    EXPECT_EQ(mem_in_use(), base_use + 950);
    EXPECT_FALSE(mem_reserve(1001)); // more than the whole budget never asks
    EXPECT_EQ(spare.asked.size(), 1u);
    mem_set_reclaim(nullptr);
    mem_unreserve(250);
    for (void *p : spare.blocks) mem_free(p);
    g_spare = nullptr;
}

// Blocks made on other threads (small ones cut from slabs, large ones not)
// cost the figures nothing until adopted against a reservation; adopted they
// are ordinary blocks: contents kept, resized out of their slab, freed.
TEST_F(MemTest, HostBlocksFromThreadsAreAdoptedAgainstAReservation) {
    constexpr int THREADS = 3, PER = 3000;
    auto size_of_block = [](int t, int i) {
        return static_cast<std::size_t>(i == 7 ? 200000 : 1 + (i * 37 + t) % 4000);
    };
    std::vector<std::vector<unsigned char *>> made(THREADS);
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t)
        workers.emplace_back([&, t] {
            MemSlab slab;
            for (int i = 0; i < PER; ++i) {
                const std::size_t n = size_of_block(t, i);
                auto *p = static_cast<unsigned char *>(mem_host_alloc(&slab, n));
                if (!p) break;
                std::memset(p, t * 50 + i % 50, n);
                if (i % 3 == 2) { // handed back on the thread that made it
                    mem_host_free(p);
                    p = nullptr;
                }
                made[t].push_back(p);
            }
            mem_slab_done(&slab);
        });
    for (std::thread &w : workers) w.join();
    EXPECT_EQ(mem_in_use(), base_use);
    EXPECT_EQ(mem_live_blocks(), base_blocks);
    std::size_t total = 0;
    for (int t = 0; t < THREADS; ++t) {
        ASSERT_EQ(made[t].size(), static_cast<std::size_t>(PER));
        for (int i = 0; i < PER; ++i)
            if (made[t][i]) total += size_of_block(t, i);
    }
    ASSERT_TRUE(mem_reserve(total));
    std::size_t adopted = 0;
    for (int t = 0; t < THREADS; ++t)
        for (int i = 0; i < PER; ++i)
            if (unsigned char *p = made[t][i]) {
                mem_adopt(p);
                ++adopted;
                for (std::size_t k = 0; k < size_of_block(t, i); k += 97) ASSERT_EQ(p[k], t * 50 + i % 50);
            }
    EXPECT_EQ(mem_in_use(), base_use + total);
    EXPECT_EQ(mem_live_blocks(), base_blocks + adopted);
    // A block of a slab grows out of it with its bytes and zeros after them.
    unsigned char *&p = made[1][0];
    const std::size_t n = size_of_block(1, 0);
    p = static_cast<unsigned char *>(mem_realloc(p, n + 5000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[n - 1], 50);
    EXPECT_EQ(p[n], 0);
    EXPECT_EQ(p[n + 4999], 0);
    EXPECT_EQ(mem_in_use(), base_use + total + 5000);
    for (auto &list : made)
        for (unsigned char *q : list) mem_free(q);
    EXPECT_EQ(mem_in_use(), base_use);
}

// A block freed as reserved leaves its bytes charged and counts no live
// block; one made against the reservation takes them back, and neither
// counts as an allocation (injected failures do not reach them).
TEST_F(MemTest, BlocksFreedAsReservedKeepTheirCharge) {
    auto *p = static_cast<unsigned char *>(mem_alloc(300));
    ASSERT_NE(p, nullptr);
    const long count = mem_alloc_count();
    mem_free_reserved(p);
    EXPECT_EQ(mem_in_use(), base_use + 300);
    EXPECT_EQ(mem_live_blocks(), base_blocks);
    mem_fail_at(1, true);
    auto *q = static_cast<unsigned char *>(mem_alloc_reserved(300));
    mem_fail_at(0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(mem_in_use(), base_use + 300);
    EXPECT_EQ(mem_live_blocks(), base_blocks + 1);
    EXPECT_EQ(mem_alloc_count(), count);
    std::memset(q, 7, 300);
    mem_free(q);
    EXPECT_EQ(mem_in_use(), base_use);
    // A block carved from a run keeps its charge too.
    ASSERT_TRUE(mem_run_open(1000, 4));
    void *r = mem_alloc(400);
    mem_run_close();
    ASSERT_NE(r, nullptr);
    mem_free_reserved(r);
    EXPECT_EQ(mem_in_use(), base_use + 400);
    mem_unreserve(400);
    EXPECT_EQ(mem_in_use(), base_use);
    EXPECT_EQ(mem_live_blocks(), base_blocks);
}

// A slab whose blocks are all gone is the next one a thread gets, whatever
// it held; mem_slabs_trim gives the kept ones back.
TEST_F(MemTest, EmptySlabsAreTakenAgain) {
    MemSlab a;
    auto *p = static_cast<unsigned char *>(mem_host_alloc(&a, 1000));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5a, 1000);
    mem_slab_done(&a);
    mem_host_free(p); // the last block: the slab is kept
    MemSlab b;
    auto *q = static_cast<unsigned char *>(mem_host_alloc(&b, 1000));
    EXPECT_EQ(q, p);
    mem_host_free(q);
    mem_slab_done(&b);
    mem_slabs_trim();
    auto *r = static_cast<unsigned char *>(mem_host_alloc(nullptr, 24)); // one of its own
    ASSERT_NE(r, nullptr);
    mem_host_free(r);
    EXPECT_EQ(mem_in_use(), base_use);
}

TEST_F(MemTest, UseStampsRiseAndSettleMarksThem) {
    uint64_t a = mem_use_stamp(), b = mem_use_stamp();
    EXPECT_GT(b, a);
    EXPECT_LT(mem_settled_stamp(), b + 1);
    mem_settle();
    EXPECT_EQ(mem_settled_stamp(), b); // everything stamped so far counts as settled
    EXPECT_GT(mem_use_stamp(), mem_settled_stamp());
}

} // namespace
