// Filter tables, labels and filter_make.
#include "analysis/filter.h"
#include "analysis/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/mem.h"

namespace {

// Orthogonality of the even shifts, to the precision of each published table.
double shift_tolerance(const char *label) {
    // These tables need a looser bound than the rest; with 1e-12 for all, the shift checks would
    // demand more than their digits give.
    if (std::strcmp(label, "C12") == 0) return 5e-12;
    if (std::strcmp(label, "C24") == 0) return 3e-11;
    if (std::strcmp(label, "C30") == 0) return 5e-9;
    return 1e-12;
}

TEST(Filter, EveryTableIsAnOrthonormalMirrorPair) {
    for (int i = 0; i < FILTER_COUNT; ++i) {
        const char *label = filter_builtin_label(i);
        SCOPED_TRACE(label);
        Filter *low = nullptr, *high = nullptr;
        ASSERT_EQ(filter_pair_make(label, &low, &high), FILTER_OK);
        const int L = low->length;
        ASSERT_EQ(high->length, L);
        // The two shifts are complementary: for C6 the low-pass has 4 and the high-pass 6 - 4 = 2.
        EXPECT_EQ(low->shift + high->shift, L);
        const double *h = low->coefficients, *g = high->coefficients;
        double sh = 0, sg = 0, eh = 0, eg = 0;
        for (int k = 0; k < L; ++k) {
            sh += h[k];
            sg += g[k];
            eh += h[k] * h[k];
            eg += g[k] * g[k];
            // The high-pass is the low-pass reversed with every odd place negated. For D4, g[0] =
            // h[3] and g[1] = -h[2].
            double mirrored = (k % 2 == 0) ? h[L - 1 - k] : -h[L - 1 - k];
            // Compares bytes, so the high-pass must be an exact copy with the sign flipped; no
            // rounding is allowed, not even a differing sign of zero.
            EXPECT_EQ(std::memcmp(&g[k], &mirrored, sizeof(double)), 0) << "k " << k;
        }
        // The V table does not meet the ideal sums. Its low-pass sum is about 6e-9 below the
        // square root of 2 and its high-pass sum is 1.3e-4 instead of 0, so it gets expected
        // values of its own.
        if (label[0] == 'V') {
            EXPECT_NEAR(sh, 1.4142135566, 5e-11);
            EXPECT_NEAR(sg, 1.3e-4, 1e-5);
        } else {
            EXPECT_NEAR(sh, std::sqrt(2.0), 2e-11);
            EXPECT_NEAR(sg, 0.0, 2e-11);
        }
        EXPECT_NEAR(eh, 1.0, 2e-11);
        EXPECT_NEAR(eg, 1.0, 2e-11);
        const double tol = shift_tolerance(label);
        // Shift 0 is the energy checked above, and a negative shift would repeat the same
        // products. D4 has only the shift 2 to test, and D2 has none, so the loop does not run for
        // it.
        for (int m = 1; 2 * m < L; ++m) {
            double hh = 0, gg = 0;
            for (int k = 0; k + 2 * m < L; ++k) {
                hh += h[k] * h[k + 2 * m];
                gg += g[k] * g[k + 2 * m];
            }
            EXPECT_NEAR(hh, 0.0, tol) << "shift " << 2 * m;
            EXPECT_NEAR(gg, 0.0, tol) << "shift " << 2 * m;
        }
        // Low against high is not symmetric in the shift, so both signs are tried, and 0 as well.
        // At the ends the shift is L, nothing overlaps, and the sum is trivially 0.
        for (int m = -L / 2; m <= L / 2; ++m) { // low and high orthogonal at every even shift
            double hg = 0;
            for (int k = 0; k < L; ++k)
                if (k + 2 * m >= 0 && k + 2 * m < L) hg += h[k] * g[k + 2 * m];
            EXPECT_NEAR(hg, 0.0, tol) << "cross shift " << 2 * m;
        }
        filter_pair_free(&low, &high);
    }
}

TEST(Filter, TableOfShiftsAndFamilies) {
    struct Case {
        const char *label;
        const char *family;
        int length, shift;
    };
    static const Case cases[] = {
        {"B18", "Beylkin", 18, 2},    {"C6", "Coifman", 6, 4},         {"C12", "Coifman", 12, 4},
        {"C18", "Coifman", 18, 6},    {"C24", "Coifman", 24, 8},       {"C30", "Coifman", 30, 10},
        {"D2", "Daubechies", 2, 0},   {"D4", "Daubechies", 4, 1},      {"D6", "Daubechies", 6, 1},
        {"D8", "Daubechies", 8, 1},   {"D10", "Daubechies", 10, 2},    {"D12", "Daubechies", 12, 2},
        {"D14", "Daubechies", 14, 2}, {"D16", "Daubechies", 16, 2},    {"D18", "Daubechies", 18, 3},
        {"D20", "Daubechies", 20, 3}, {"V24", "Vaidyanathan", 24, 20},
    };
    // A filter added without a row here stops the build, so the loop over FILTER_COUNT can neither
    // skip a filter nor read past the table.
    static_assert(sizeof(cases) / sizeof(cases[0]) == FILTER_COUNT);
    for (int i = 0; i < FILTER_COUNT; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.label);
        EXPECT_STREQ(filter_builtin_label(i), c.label); // label order is table order
        // The length is the number in the label, and filter_make below is given the same length.
        EXPECT_EQ(filter_label_length(c.label), c.length);
        Filter *low = filter_make(c.label, c.length, FILTER_LOW);
        Filter *high = filter_make(c.label, c.length, FILTER_HIGH);
        ASSERT_TRUE(low && high);
        EXPECT_STREQ(low->family, c.family);
        EXPECT_EQ(low->kind, FILTER_LOW);
        EXPECT_EQ(high->kind, FILTER_HIGH);
        EXPECT_EQ(low->shift, c.shift);
        // For V24 this is 24 - 20 = 4; for D2, whose low-pass shift is 0, it is the full length 2.
        EXPECT_EQ(high->shift, c.length - c.shift);
        filter_free(low);
        filter_free(high);
    }
}

TEST(Filter, D4AndHaarValues) {
    Filter *low = filter_make("D4", 4, FILTER_LOW);
    // The lower-case label must find the same table as the upper-case one.
    Filter *high = filter_make("d4", 4, FILTER_HIGH);
    ASSERT_TRUE(low && high);
    const double h[] = {0.48296291314453416, 0.83651630373780805, 0.22414386804201339, -0.12940952255126037};
    // The four low-pass values in reverse, with the second and fourth negated.
    const double g[] = {-0.12940952255126037, -0.22414386804201339, 0.83651630373780805, -0.48296291314453416};
    // The written values exactly: a table one unit off in the last place
    // changes stored results.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(low->coefficients[k], h[k]) << "h[" << k << "]";
        EXPECT_EQ(high->coefficients[k], g[k]) << "g[" << k << "]";
    }
    EXPECT_EQ(low->shift, 1);
    EXPECT_EQ(high->shift, 3);
    filter_free(low);
    filter_free(high);
    Filter *haar = filter_make("D2", 2, FILTER_LOW);
    Filter *haar_high = filter_make("D2", 2, FILTER_HIGH);
    ASSERT_TRUE(haar && haar_high);
    // Both values are the double nearest to the square root of one half, compared exactly like
    // those of D4.
    EXPECT_EQ(haar->coefficients[0], 0.70710678118654757);
    EXPECT_EQ(haar->coefficients[1], 0.70710678118654757);
    EXPECT_EQ(haar->shift, 0);
    EXPECT_EQ(haar_high->shift, 2);
    filter_free(haar);
    filter_free(haar_high);
}

TEST(Filter, SelectsDaubechiesWithS) {
    Filter *s8 = filter_make("s8", 8, FILTER_LOW);
    Filter *d8 = filter_make("D8", 8, FILTER_LOW);
    ASSERT_TRUE(s8 && d8);
    EXPECT_STREQ(s8->family, "Daubechies");
    // This compares addresses, not values: both records point at one shared coefficient table, so
    // nothing may write through either of them.
    EXPECT_EQ(s8->coefficients, d8->coefficients);
    EXPECT_EQ(s8->shift, d8->shift);
    filter_free(s8);
    filter_free(d8);
}

TEST(Filter, RefusesUnknownLabelsAndLeavesNothing) {
    struct Case {
        const char *label;
        int length, kind;
    };
    // Each row breaks one thing: a letter without a length, lengths that have no table, a kind
    // that is neither low nor high, unknown families, a missing label, and a length that disagrees
    // with the label.
    static const Case cases[] = {
        {"c", 0, 0},  {"D3", 3, 0}, {"B20", 20, 0}, {"V24", 24, 2},  {"V24", 24, -1},
        {"X8", 8, 0}, {"A4", 4, 1}, {"", 0, 0},     {nullptr, 4, 0}, {"C30", 31, 0},
    };
    const std::size_t before = mem_live_blocks();
    for (const Case &c : cases) {
        EXPECT_EQ(filter_make(c.label, c.length, c.kind), nullptr) << (c.label ? c.label : "(null)") << " " << c.length;
        // Checked after each refusal, so a leak is reported at the label that caused it.
        EXPECT_EQ(mem_live_blocks(), before);
    }
    // Starts from non-null values that are never dereferenced, so finding null afterwards proves
    // that the failed call itself cleared both pointers.
    Filter *low = reinterpret_cast<Filter *>(1), *high = reinterpret_cast<Filter *>(1);
    EXPECT_EQ(filter_pair_make("Q9", &low, &high), FILTER_ERR_UNKNOWN);
    EXPECT_EQ(low, nullptr);
    EXPECT_EQ(high, nullptr);
}

TEST(Filter, OutOfMemoryLeavesNothing) {
    const std::size_t before = mem_live_blocks();
    // The very first allocation fails, so filter_make has nothing to give back and returns null,
    // just as for an unknown label.
    mem_fail_at(1);
    EXPECT_EQ(filter_make("C30", 30, FILTER_LOW), nullptr);
    Filter *low, *high;
    mem_fail_at(2); // the high-pass record fails: the low one goes again
    // Running out of memory gives the same error code as an unknown label, so a caller cannot tell
    // the two apart by the result.
    EXPECT_EQ(filter_pair_make("C30", &low, &high), FILTER_ERR_UNKNOWN);
    mem_fail_at(0);
    EXPECT_EQ(mem_live_blocks(), before);
}

TEST(Filter, LabelsComeFromTheTextSource) {
    // The source is asked for FILTER_LABEL_MSG plus the filter's index; 5 is C30 in table order.
    // Its text is returned as written, here in lower case.
    filter_set_text_source([](int msg) -> const char * { return msg == FILTER_LABEL_MSG + 5 ? "c30" : ""; });
    EXPECT_STREQ(filter_label(5), "c30");
    EXPECT_STREQ(filter_label(6), "D2"); // empty text: the built-in label
    // The source is global state: left in place, it would go on supplying labels to whatever runs
    // later in this process.
    filter_set_text_source(nullptr);
    EXPECT_STREQ(filter_label(5), "C30");
    // Valid indices run from 0 to 16. Outside them the label is an empty string rather than null,
    // so the result can be used as text without a check.
    EXPECT_STREQ(filter_label(17), "");
    EXPECT_STREQ(filter_label(-1), "");
    // A run starts with C6, eight levels deep.
    EXPECT_STREQ(filter_label(ANALYSIS_SETTINGS_DEFAULT.filter), "C6");
    EXPECT_EQ(ANALYSIS_SETTINGS_DEFAULT.levels, 8);
}

} // namespace
