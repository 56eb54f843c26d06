// The analysis command end to end over a data set of 200 traces of 512
// samples: per trace the decomposition to depth 8, best basis, best level,
// and the nine result traces stored with their BasisBlocks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/analyse.h"
#include "analysis/filter.h"
#include "data/dataset.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"

namespace {

DataSet *two_hundred_traces() {
    DataSet *ds = nullptr;
    if (dataset_new(&ds, nullptr) != DATASET_OK) return nullptr;
    std::vector<int32_t> v(512);
    for (int r = 0; r < 200; ++r) {
        for (int i = 0; i < 512; ++i)
            v[i] = static_cast<int32_t>(2000 + 900 * std::sin(0.01 * (r + 1) * i) + 300 * std::sin(1.7 * i + r) +
                                        (i * 7919 + r * 104729) % 97);
        int t = trace_insert(ds, ds->last_trace, 512, 1);
        trace_write_longs(dataset_block(ds, t), v.data(), 0, 512);
    }
    dataset_renumber(ds);
    return ds;
}

void analysis_200x512(benchmark::State &state, int filter) {
    AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;
    settings.filter = static_cast<int16_t>(filter);
    for (auto _ : state) {
        state.PauseTiming();
        DataSet *ds = two_hundred_traces();
        state.ResumeTiming();
        benchmark::DoNotOptimize(analysis_run_range(ds, ds->first_trace, 200, settings));
        state.PauseTiming();
        dataset_close(ds);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK_CAPTURE(analysis_200x512, C30, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analysis_200x512, D4, 7)->Unit(benchmark::kMillisecond);
