// Shared pieces of the analysis tests.
#pragma once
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
