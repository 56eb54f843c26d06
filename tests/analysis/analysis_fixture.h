// Shared pieces of the analysis tests.
#pragma once
#include <cmath>
#include <random>
#include <vector>

#include "analysis/filter.h"

// Both records of one label for the life of a test.
struct FilterPair {
    Filter *low = nullptr, *high = nullptr;
    explicit FilterPair(const char *label) { filter_pair_make(label, &low, &high); }
    ~FilterPair() { filter_pair_free(&low, &high); }
    FilterPair(const FilterPair &) = delete;
    FilterPair &operator=(const FilterPair &) = delete;
};

// n values drawn evenly from [-spread, spread], the same for the same seed.
inline std::vector<double> random_values(int n, unsigned seed, double spread = 1000.0) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-spread, spread);
    std::vector<double> v(n);
    for (double &x : v) x = d(gen);
    return v;
}

#include <cstdint>

#include "../data/data_fixture.h"
#include "data/dataset.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/le.h"

// Data sets built in memory and the traces in list order, as the data-set
// tests make them.
using data_test::make_dataset;
using data_test::trace_list;

inline uint16_t flags_at(DataSet *ds, int trace) { return trace_flags(dataset_block(ds, trace)); }

// The trace's values as doubles (coef_load).
inline std::vector<double> doubles_of(DataSet *ds, int trace) {
    const uint8_t *b = dataset_block(ds, trace);
    int n = trace_count(b);
    std::vector<double> out(n);
    if (n) coef_load(b, out.data(), 0, n, n);
    return out;
}

// [first, end) of every segment child of a trace, in list order.
inline std::vector<std::pair<int, int>> segments_of(DataSet *ds, int trace) {
    std::vector<std::pair<int, int>> out;
    NodeEntry *t = ds->directory.entries;
    for (int s = node_scan_next(t, t[trace].child, NODE_SEGMENT); s >= 0;
         s = node_scan_next(t, t[s].next, NODE_SEGMENT)) {
        const uint8_t *b = dataset_block(ds, s);
        out.push_back({le_get_s16(b + 42), le_get_s16(b + 44)});
        t = ds->directory.entries;
    }
    return out;
}

// count traces of several lengths (padded ones among them), with ties of
// equal squares (the flat runs) that the energy rule has to order alike.
inline std::vector<std::vector<int32_t>> mixed_rows(std::size_t count) {
    std::vector<std::vector<int32_t>> r;
    for (int k = 0; k < static_cast<int>(count); ++k) {
        const int n = k % 6 == 5 ? 300 : k % 6 == 4 ? 64 : 512;
        std::vector<int32_t> v(n);
        for (int i = 0; i < n; ++i)
            v[i] = k % 3 == 2
                       ? (i / 32 % 2 ? 500 : -500)
                       : static_cast<int32_t>(1500 * std::sin(0.02 * (k + 1) * i) + (i * 7919 + k * 104729) % 89);
        r.push_back(v);
    }
    return r;
}
