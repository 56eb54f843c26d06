// The packet analysis of one 512-sample trace at depth 8: decomposition,
// entropy best basis and best level, without storing (the work the program
// does per trace before it writes the nine result traces).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "analysis/cost.h"
#include "analysis/filter.h"
#include "analysis/kernel.h"
#include "analysis/packet.h"
#include "platform/mem.h"

namespace {

std::vector<double> signal(int n) {
    // A smooth part, a fast part and noise: a cost landscape without ties.
    std::mt19937 gen(42);
    std::normal_distribution<double> noise(0.0, 50.0);
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = 1000.0 * std::sin(i * 0.07) + 300.0 * std::sin(i * 1.3) + noise(gen);
    return x;
}

void packet_analysis(benchmark::State &state, const char *label) {
    std::vector<double> x = signal(512);
    for (auto _ : state) {
        Filter *low, *high;
        filter_pair_make(label, &low, &high);
        PacketSearch s{};
        packet_search(x.data(), 512, 8, low, high, &s);
        benchmark::DoNotOptimize(s.best_level);
        packet_tree_free(s.root);
        filter_pair_free(&low, &high);
    }
}

// The same search as the batch runs it per trace: filters made once for the
// run, the tree laid out afresh in scratch memory the thread keeps.
void packet_search_placed(benchmark::State &state, const char *label) {
    std::vector<double> x = signal(512);
    Filter *low, *high;
    filter_pair_make(label, &low, &high);
    void *block = mem_alloc(packet_tree_bytes(512, 8));
    for (auto _ : state) {
        PacketNode *root = packet_tree_place(block, 512, 8);
        PacketSearch s{};
        packet_search_in(root, x.data(), 512, 8, low, high, &s);
        benchmark::DoNotOptimize(s.best_level);
    }
    mem_free(block);
    filter_pair_free(&low, &high);
}

// The energies of every node the batch stores beside the costs.
void energies_only(benchmark::State &state) {
    std::vector<double> x = signal(512);
    Filter *low, *high;
    filter_pair_make("C30", &low, &high);
    PacketNode *root = packet_tree_new(512, 8);
    PacketSearch s{};
    packet_search_in(root, x.data(), 512, 8, low, high, &s);
    std::vector<double> energies(511);
    for (auto _ : state) {
        tree_energies(root, 8, energies.data());
        benchmark::DoNotOptimize(energies.data());
        benchmark::ClobberMemory();
    }
    packet_tree_free(root);
    filter_pair_free(&low, &high);
}

void decompose_only(benchmark::State &state, const char *label) {
    std::vector<double> x = signal(512);
    Filter *low, *high;
    filter_pair_make(label, &low, &high);
    PacketNode *root = packet_tree_new(512, 8);
    std::copy(x.begin(), x.end(), root->coefficients);
    for (auto _ : state) {
        packet_tree_decompose(root, 8, low, high);
        benchmark::DoNotOptimize(root->coefficients[600]);
    }
    packet_tree_free(root);
    filter_pair_free(&low, &high);
}

// One level of the full tree: 512 / n packets of n samples each.
void level_kernel(benchmark::State &state, const char *label) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> x = signal(512), next(512);
    Filter *low, *high;
    filter_pair_make(label, &low, &high);
    for (auto _ : state) {
        kernel_analyse_level(x.data(), n, 512 / n, low, high, next.data());
        benchmark::DoNotOptimize(next.data());
        benchmark::ClobberMemory();
    }
    filter_pair_free(&low, &high);
}

void entropy_only(benchmark::State &state) {
    std::vector<double> x = signal(512 * 9);
    for (auto _ : state) benchmark::DoNotOptimize(cost_entropy_of(x.data(), 512 * 9));
}

} // namespace

BENCHMARK_CAPTURE(packet_analysis, D4, "D4")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(packet_analysis, C30, "C30")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(packet_analysis, V24, "V24")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(packet_search_placed, D4, "D4")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(packet_search_placed, C30, "C30")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(packet_search_placed, V24, "V24")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decompose_only, D4, "D4")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decompose_only, C30, "C30")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(level_kernel, D4, "D4")->RangeMultiplier(2)->Range(4, 512)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(level_kernel, C30, "C30")->RangeMultiplier(2)->Range(4, 512)->Unit(benchmark::kMicrosecond);
BENCHMARK(entropy_only)->Unit(benchmark::kMicrosecond);
BENCHMARK(energies_only)->Unit(benchmark::kMicrosecond);
