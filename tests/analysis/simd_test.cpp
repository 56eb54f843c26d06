// The code paths of the analysis loops give the same stored files, and the
// results that depend on exact zeros (Haar on steps, constants) come out as
// exact arithmetic gives them on every path.
#include "analysis/simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analysis/analyse.h"
#include "analysis/basis.h"
#include "analysis/cost.h"
#include "analysis_fixture.h"
#include "data/basis_block.h"

namespace {

int filter_index(const char *label) {
    for (int f = 0; f < FILTER_COUNT; ++f)
        if (std::string(filter_builtin_label(f)) == label) return f;
    return -1;
}

// The default settings with the filter of `label`, 8 levels deep.
AnalysisSettings settings_for(const char *label) {
    AnalysisSettings s = ANALYSIS_SETTINGS_DEFAULT;
    s.filter = static_cast<int16_t>(filter_index(label));
    s.levels = ANALYSIS_MAX_LEVELS;
    return s;
}

std::vector<int> available_paths() {
    std::vector<int> out;
    for (int p = 0; p < SIMD_PATHS; ++p)
        if (simd_available(p)) out.push_back(p);
    return out;
}

class SimdPaths : public data_test::DataTest {
protected:
    int saved_path = 0;
    void SetUp() override {
        DataTest::SetUp();
        saved_path = simd_path();
    }
    void TearDown() override {
        simd_force(saved_path);
        DataTest::TearDown();
    }

    // Analyses every trace of `rows` with `label` on `path` and saves the
    // result as C:\NAME.RVL; returns the file's bytes and the run's code.
    std::vector<uint8_t> analyse_and_save(const std::vector<std::vector<int32_t>> &rows, const char *label, int path,
                                          int *rc) {
        EXPECT_EQ(simd_force(path), 0);
        DataSet *ds = make_dataset(rows);
        if (!ds) return {};
        *rc = analysis_run_range(ds, ds->first_trace, static_cast<int>(rows.size()), settings_for(label));
        const std::string name = "P" + std::to_string(path);
        data_test::set_spec(ds, name.c_str(), "RVL", FILE_KIND_NATIVE);
        EXPECT_EQ(dataset_save_native(ds), DATASET_OK);
        dataset_close(ds);
        return read_host(name + ".RVL");
    }
};

std::vector<int32_t> repeat(int n, int32_t v) { return std::vector<int32_t>(n, v); }

std::vector<int32_t> step(int n, int at, int32_t low, int32_t high) {
    std::vector<int32_t> v(n, low);
    for (int i = at; i < n; ++i) v[i] = high;
    return v;
}

std::vector<int32_t> staircase(int n, int width, int32_t rise) {
    std::vector<int32_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = rise * (i / width);
    return v;
}

std::vector<int32_t> impulse(int n, int at, int32_t height) {
    std::vector<int32_t> v(n, 0);
    v[at] = height;
    return v;
}

std::vector<int32_t> noise(int n, unsigned seed) {
    std::vector<double> d = random_values(n, seed, 30000.0);
    std::vector<int32_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int32_t>(d[i]);
    return v;
}

std::vector<int32_t> tone(int n) {
    std::vector<int32_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int32_t>(std::lround(800.0 * std::sin(0.37 * i) + 20.0 * i));
    return v;
}

TEST_F(SimdPaths, EveryPathStoresTheSameBytes) {
    const struct {
        const char *name;
        std::vector<std::vector<int32_t>> rows;
    } signals[] = {
        {"step", {step(256, 100, -500, 1500)}},
        {"staircase", {staircase(128, 16, 100), staircase(300, 7, -40)}},
        {"constants", {repeat(16, -7), repeat(512, 3), repeat(64, -20000)}},
        {"impulses", {impulse(512, 0, 1), impulse(256, 201, -32000), impulse(37, 36, 5)}},
        {"noise", {noise(512, 1), noise(200, 2), noise(33, 3)}},
        {"tone", {tone(512), tone(130)}},
    };
    const std::vector<int> paths = available_paths();
    ASSERT_EQ(paths.front(), SIMD_SCALAR);
    for (const char *label : {"D2", "D4", "C30", "V24"})
        for (const auto &s : signals) {
            int scalar_rc = 0;
            const std::vector<uint8_t> scalar = analyse_and_save(s.rows, label, SIMD_SCALAR, &scalar_rc);
            ASSERT_FALSE(scalar.empty()) << s.name << " " << label;
            for (int p : paths) {
                if (p == SIMD_SCALAR) continue;
                int rc = 0;
                const std::vector<uint8_t> other = analyse_and_save(s.rows, label, p, &rc);
                EXPECT_EQ(rc, scalar_rc) << s.name << " " << label << " " << simd_name(p);
                EXPECT_TRUE(other == scalar)
                    << s.name << " " << label << ": " << simd_name(p) << " stores other bytes than the scalar path";
            }
        }
}

// Haar filters a run of equal samples to exactly 0 in its high-pass packets,
// so empty packets tie with their children and the best basis goes to the
// bottom wherever the data are flat.
TEST_F(SimdPaths, HaarOnFlatRunsGivesTheExactBestBasis) {
    const struct {
        const char *name;
        std::vector<int32_t> values;
        int packets; // of the best basis
    } cases[] = {
        {"step of 100 and 156 samples", step(256, 100, -500, 1500), 102},
        {"staircase of 8 steps", staircase(128, 16, 100), 64},
    };
    for (int p : available_paths())
        for (const auto &c : cases) {
            ASSERT_EQ(simd_force(p), 0);
            DataSet *ds = make_dataset({c.values});
            ASSERT_NE(ds, nullptr);
            ASSERT_EQ(trace_analyse(ds, ds->first_trace, settings_for("D2")), ANALYSIS_OK) << c.name;
            const std::vector<int> traces = data_test::trace_list(ds);
            BasisRef ref;
            ASSERT_GE(basis_find(ds, traces.back(), &ref), 0) << c.name;
            EXPECT_EQ(ref.packets, c.packets) << c.name << " on " << simd_name(p);
            dataset_close(ds);
        }
}

// A constant leaves nothing but rounding noise above zero with any filter
// whose high-pass table sums to 0: such a trace has no scale, as an all-zero
// one has none. A positive constant keeps its (positive) low-pass scale.
TEST_F(SimdPaths, ConstantsWithoutAPositiveCoefficientAreRefused) {
    static std::vector<int> reported;
    analysis_set_report([](int a, int b, int) { reported = {a, b}; });
    const struct {
        const char *label;
        int32_t value;
        int n;
        int rc;
    } cases[] = {
        {"D2", -7, 16, ANALYSIS_ERR},   {"D4", -7, 16, ANALYSIS_ERR}, {"D4", -1000, 512, ANALYSIS_ERR},
        {"C30", -3, 256, ANALYSIS_ERR}, {"D2", 0, 64, ANALYSIS_ERR},  {"D4", 0, 64, ANALYSIS_ERR},
        {"D4", 7, 16, ANALYSIS_OK},     {"C30", 3, 256, ANALYSIS_OK},
    };
    for (int p : available_paths())
        for (const auto &c : cases) {
            ASSERT_EQ(simd_force(p), 0);
            reported.clear();
            DataSet *ds = make_dataset({repeat(c.n, c.value)});
            ASSERT_NE(ds, nullptr);
            const std::string what = std::string(c.label) + " on " + std::to_string(c.n) + " x " +
                                     std::to_string(c.value) + ", " + simd_name(p);
            EXPECT_EQ(trace_analyse(ds, ds->first_trace, settings_for(c.label)), c.rc) << what;
            if (c.rc == ANALYSIS_ERR) {
                EXPECT_EQ(reported, (std::vector<int>{MSG_ANALYSIS_REFUSED, MSG_ANALYSIS_NO_SCALE})) << what;
                EXPECT_EQ(data_test::trace_list(ds).size(), 1u) << what;
            }
            dataset_close(ds);
        }
    analysis_set_report(nullptr);
}

// The rule itself: the largest coefficient must stand above 2^-36 of the
// largest magnitude.
TEST(NegligibleCoefficients, CountAsZeroNextToTheData) {
    const struct {
        double maximum, magnitude;
        bool usable;
    } cases[] = {
        {1e-47, 7.0, false}, {0.0, 0.0, false},      {-3.0, 5.0, false}, {1e-12, 1.0, false},
        {1e-10, 1.0, true},  {1e-300, 1e-300, true}, {2.0, 2.0, true},   {0x1p-36, 1.0, false},
    };
    for (const auto &c : cases) {
        PacketSearch s{};
        s.maximum = c.maximum;
        s.magnitude = c.magnitude;
        EXPECT_EQ(packet_scale_usable(&s), c.usable) << c.maximum << " next to " << c.magnitude;
    }
}

} // namespace
