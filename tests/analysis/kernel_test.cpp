// Convolution-decimation kernels: worked examples, the formula against a
// plain modulo loop, perfect reconstruction and energy for every filter and
// every length.
#include "analysis/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis_fixture.h"
#include "platform/mem.h"

namespace {

PacketNode node_with(std::vector<double> &values, int frequency) {
    PacketNode n{};
    n.frequency = static_cast<int16_t>(frequency);
    n.length = static_cast<int16_t>(values.size());
    n.coefficients = values.data();
    return n;
}

void release(PacketNode &n) {
    if (n.owns & PACKET_OWN_ARRAY) mem_free(n.coefficients);
    n.coefficients = nullptr;
    n.owns = 0;
}

// The formula as written, one modulo per tap.
std::vector<double> direct(const std::vector<double> &x, const Filter *f) {
    const int n = static_cast<int>(x.size());
    int m = -f->shift;
    while (m < 0) m += n;
    std::vector<double> out(n / 2);
    for (int i = 0; i < n / 2; ++i) {
        double acc = 0;
        for (int k = 0; k < f->length; ++k) acc += f->coefficients[k] * x[(m + 2 * i + k) % n];
        out[i] = acc;
    }
    return out;
}

TEST(Kernel, HaarAtFrequencyZeroAndOne) {
    FilterPair haar("D2");
    std::vector<double> x = {1, 2, 4, 8};
    const double lowpart[] = {2.1213203, 8.4852814}, highpart[] = {-2.8284271, -0.7071068};
    for (int frequency = 0; frequency < 2; ++frequency) {
        PacketNode parent = node_with(x, frequency);
        PacketNode c0{}, c1{};
        ASSERT_EQ(analysis_step(0, &parent, &c0, haar.low, haar.high), PACKET_OK);
        ASSERT_EQ(analysis_step(1, &parent, &c1, haar.low, haar.high), PACKET_OK);
        EXPECT_EQ(c0.frequency, 2 * frequency);
        EXPECT_EQ(c1.frequency, 2 * frequency + 1);
        EXPECT_EQ(c0.level, 1);
        EXPECT_EQ(c0.length, 2);
        const double *first = frequency == 0 ? lowpart : highpart;
        const double *second = frequency == 0 ? highpart : lowpart;
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(c0.coefficients[i], first[i], 1e-7) << "frequency " << frequency;
            EXPECT_NEAR(c1.coefficients[i], second[i], 1e-7) << "frequency " << frequency;
        }
        release(c0);
        release(c1);
    }
}

TEST(Kernel, D4OnTwoSamplesWrapsAndComesBack) {
    FilterPair d4("D4");
    std::vector<double> x = {1, 2};
    PacketNode parent = node_with(x, 0);
    PacketNode c0{}, c1{};
    ASSERT_EQ(analysis_step(0, &parent, &c0, d4.low, d4.high), PACKET_OK);
    ASSERT_EQ(analysis_step(1, &parent, &c1, d4.low, d4.high), PACKET_OK);
    EXPECT_NEAR(c0.coefficients[0], 2.1213203, 1e-7);
    EXPECT_NEAR(c1.coefficients[0], 0.7071068, 1e-7);
    PacketNode back{};
    back.level = 0;
    ASSERT_EQ(synthesis_step(0, &c0, &back, d4.low, d4.high), PACKET_OK);
    EXPECT_EQ(back.length, 2); // created zeroed, twice the child's length
    EXPECT_EQ(back.level, 0);
    ASSERT_EQ(synthesis_step(1, &c1, &back, d4.low, d4.high), PACKET_OK);
    EXPECT_NEAR(back.coefficients[0], 1.0, 1e-12);
    EXPECT_NEAR(back.coefficients[1], 2.0, 1e-12);
    // A parent that holds values already gets the contribution added.
    std::vector<double> held = {10, 20};
    PacketNode into = node_with(held, 0);
    ASSERT_EQ(synthesis_step(0, &c0, &into, d4.low, d4.high), PACKET_OK);
    ASSERT_EQ(synthesis_step(1, &c1, &into, d4.low, d4.high), PACKET_OK);
    EXPECT_NEAR(held[0], 11.0, 1e-12);
    EXPECT_NEAR(held[1], 22.0, 1e-12);
    release(c0);
    release(c1);
    release(back);
}

TEST(Kernel, MatchesTheFormulaForEveryFilterAndLength) {
    for (int i = 0; i < FILTER_COUNT; ++i) {
        FilterPair p(filter_builtin_label(i));
        for (int n = 2; n <= 1024; n *= 2) {
            std::vector<double> x = random_values(n, 7u * n + i);
            for (const Filter *f : {p.low, p.high}) {
                std::vector<double> want = direct(x, f), got(n / 2);
                kernel_analyse(x.data(), n, f, got.data());
                for (int j = 0; j < n / 2; ++j)
                    ASSERT_NEAR(got[j], want[j], 1e-12 * 1000)
                        << filter_builtin_label(i) << " n " << n << " kind " << f->kind << " i " << j;
            }
        }
    }
}

// Every way a level is transformed (across packets, in segments, through
// phase copies) adds each output's products in the order kernel_analyse adds
// them, so the values are the very same doubles.
TEST(Kernel, LevelAtOnceEqualsPacketByPacket) {
    for (int i = 0; i < FILTER_COUNT; ++i) {
        FilterPair p(filter_builtin_label(i));
        for (int n = 2; n <= 512; n *= 2) {
            const int count = 512 / n;
            std::vector<double> level = random_values(512, 3u * n + i), next(512), want(512);
            kernel_analyse_level(level.data(), n, count, p.low, p.high, next.data());
            for (int q = 0; q < count; ++q)
                for (int a = 0; a < 2; ++a)
                    kernel_analyse(level.data() + q * n, n, kernel_pick(q, a, p.low, p.high),
                                   want.data() + (2 * q + a) * (n / 2));
            for (int j = 0; j < 512; ++j)
                ASSERT_EQ(std::bit_cast<uint64_t>(next[j]), std::bit_cast<uint64_t>(want[j]))
                    << filter_builtin_label(i) << " n " << n << " at " << j;
        }
    }
}

// The levels handed over in transposed form are those the run holds that
// way, each once, in increasing level up to the last, with the very values
// the run writes out; and the run writes what the plain one does.
TEST(Kernel, LevelsHandedOverTransposedAreTheLevelsWritten) {
    struct Seen {
        std::vector<int> levels;
        std::vector<std::vector<double>> values; // transposed back: packet after packet
    };
    auto visit = [](void *context, int level, const double *t, int count, int length) {
        auto *seen = static_cast<Seen *>(context);
        seen->levels.push_back(level);
        std::vector<double> plain(static_cast<std::size_t>(count) * length);
        for (int r = 0; r < length; ++r)
            for (int p = 0; p < count; ++p) plain[p * length + r] = t[r * count + p];
        seen->values.push_back(plain);
    };
    for (const char *label : {"D4", "C30", "D2", "V24"})
        for (int n : {512, 256, 64, 16}) {
            int depth = 0;
            while ((n >> depth) > 1 && depth < 9) ++depth;
            SCOPED_TRACE(testing::Message() << label << " n " << n);
            FilterPair f(label);
            std::vector<double> levels(static_cast<std::size_t>(n) * (depth + 1)), want;
            const std::vector<double> x = random_values(n, 7u * n);
            std::copy(x.begin(), x.end(), levels.begin());
            want = levels;
            kernel_analyse_levels(want.data(), n, 0, depth, f.low, f.high);
            Seen seen;
            kernel_analyse_levels_visiting(levels.data(), n, 0, depth, f.low, f.high, visit, &seen);
            for (std::size_t j = 0; j < levels.size(); ++j)
                ASSERT_EQ(std::bit_cast<uint64_t>(levels[j]), std::bit_cast<uint64_t>(want[j])) << j;
            // Levels of eight packets of at most 64 samples and below go across.
            int first = 0;
            while (first <= depth && ((1 << first) < 8 || (n >> first) > 64)) ++first;
            ASSERT_EQ(static_cast<int>(seen.levels.size()), first <= depth ? depth + 1 - first : 0);
            for (std::size_t v = 0; v < seen.levels.size(); ++v) {
                const int level = seen.levels[v];
                EXPECT_EQ(level, first + static_cast<int>(v));
                for (int j = 0; j < n; ++j)
                    ASSERT_EQ(std::bit_cast<uint64_t>(seen.values[v][j]),
                              std::bit_cast<uint64_t>(levels[static_cast<std::size_t>(level) * n + j]))
                        << "level " << level << " at " << j;
            }
        }
}

TEST(Kernel, PerfectReconstructionAndEnergyForEveryFilterAndLength) {
    for (int i = 0; i < FILTER_COUNT; ++i) {
        const char *label = filter_builtin_label(i);
        const double tol = label[0] == 'C' && label[1] == '3' ? 4e-8 : 2e-10;
        FilterPair p(label);
        for (int n = 2; n <= 512; n *= 2) {
            for (int frequency = 0; frequency < 2; ++frequency) {
                std::vector<double> x = random_values(n, 11u * n + i + frequency);
                PacketNode parent = node_with(x, frequency);
                PacketNode c0{}, c1{}, back{};
                ASSERT_EQ(analysis_step(0, &parent, &c0, p.low, p.high), PACKET_OK);
                ASSERT_EQ(analysis_step(1, &parent, &c1, p.low, p.high), PACKET_OK);
                back.frequency = static_cast<int16_t>(frequency);
                ASSERT_EQ(synthesis_step(0, &c0, &back, p.low, p.high), PACKET_OK);
                back.frequency = static_cast<int16_t>(frequency);
                ASSERT_EQ(synthesis_step(1, &c1, &back, p.low, p.high), PACKET_OK);
                double energy = 0, children = 0, err = 0, scale = 0;
                for (int j = 0; j < n; ++j) {
                    energy += x[j] * x[j];
                    err = std::fmax(err, std::fabs(back.coefficients[j] - x[j]));
                    scale = std::fmax(scale, std::fabs(x[j]));
                }
                for (int j = 0; j < n / 2; ++j)
                    children += c0.coefficients[j] * c0.coefficients[j] + c1.coefficients[j] * c1.coefficients[j];
                EXPECT_LT(err / scale, tol) << label << " n " << n << " frequency " << frequency;
                EXPECT_LT(std::fabs(children - energy) / energy, tol) << label << " n " << n;
                release(c0);
                release(c1);
                release(back);
            }
        }
    }
}

TEST(Kernel, OutOfMemoryLeavesTheNodes) {
    FilterPair d4("D4");
    std::vector<double> x = {1, 2, 3, 4};
    PacketNode parent = node_with(x, 0), child{};
    mem_fail_at(1);
    EXPECT_EQ(analysis_step(0, &parent, &child, d4.low, d4.high), PACKET_ERR_MEMORY);
    EXPECT_EQ(child.coefficients, nullptr);
    PacketNode empty{};
    mem_fail_at(1);
    EXPECT_EQ(synthesis_step(0, &parent, &empty, d4.low, d4.high), PACKET_ERR_MEMORY);
    EXPECT_EQ(empty.coefficients, nullptr);
    EXPECT_EQ(empty.length, 0);
    mem_fail_at(0);
}

} // namespace
