// Benchmarks of the data layer: opening native files of 10 and 4,000 traces
// of 4,096 samples (only the header and directory are read), importing a text
// number file of 4,097 rows of 4,096 values (on every core and on the serial
// reader alone) and saving it natively, and the
// statistics pass over that data set, and that pass's per-trace part over
// codes that carry exponents; the open, scroll to the end and save of a
// data set four times the memory budget; and the coding of one analysis
// result (512 coefficients into a trace block).
//
// The files live in RVL_BENCH_DIR (default /tmp/rvl_bench_data) and are made
// on first use; numpy_loadtxt.py reads the same text file for comparison and
// compare_import.py runs this program and numpy turn about.
#include "data/dataset.h"
#include "data/native.h"
#include "data/numfile.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/dos.h"
#include "platform/mem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int SAMPLES = 4096;
constexpr int TEXT_ROWS = 4097;

const std::string &bench_dir() {
    static std::string dir = [] {
        const char *env = std::getenv("RVL_BENCH_DIR");
        std::string d = env && *env ? env : "/tmp/rvl_bench_data";
        std::filesystem::create_directories(d);
        dos_reset();
        dos_mount('C', d.c_str());
        mem_set_budget(256u * 1024u * 1024u);
        return d;
    }();
    return dir;
}

void set_spec(DataSet *ds, const char *name, const char *ext, int16_t kind) {
    ds->spec = FileSpec{};
    std::snprintf(ds->spec.dir, sizeof ds->spec.dir, "C:\\");
    std::snprintf(ds->spec.name, sizeof ds->spec.name, "%s", name);
    std::snprintf(ds->spec.ext, sizeof ds->spec.ext, "%s", ext);
    ds->spec.kind = kind;
}

// The value of row r, column c of the benchmark data (numpy_loadtxt.py writes the same).
int32_t value_at(int r, int c) { return (r * 131 + c * 17) % 1000; }

// A native file of the given number of traces, written once.
void make_native(const char *name, int traces) {
    std::string host = bench_dir() + "/" + name + ".RVL";
    if (std::filesystem::exists(host)) return;
    DataSet *ds = nullptr;
    if (dataset_new(&ds, nullptr) != DATASET_OK) std::abort();
    std::vector<int32_t> row(SAMPLES);
    for (int r = 0; r < traces; ++r) {
        int t = trace_insert(ds, ds->last_trace, SAMPLES, 1);
        if (t < 0) std::abort();
        for (int c = 0; c < SAMPLES; ++c) row[static_cast<std::size_t>(c)] = value_at(r, c);
        trace_write_longs(ds->directory.entries[t].block, row.data(), 0, SAMPLES);
        // Written as it goes would need a file; the save below streams all blocks.
    }
    dataset_renumber(ds);
    set_spec(ds, name, "RVL", FILE_KIND_NATIVE);
    if (dataset_save_native(ds) != DATASET_OK) std::abort();
    dataset_close(ds);
}

void make_text() {
    std::string host = bench_dir() + "/BIG.TXT";
    if (std::filesystem::exists(host)) return;
    FILE *f = std::fopen(host.c_str(), "w");
    if (!f) std::abort();
    for (int r = 0; r < TEXT_ROWS; ++r) {
        for (int c = 0; c < SAMPLES; ++c) std::fprintf(f, c ? " %d" : "%d", value_at(r, c));
        std::fputc('\n', f);
    }
    std::fclose(f);
}

void BM_OpenNative(benchmark::State &state) {
    int traces = static_cast<int>(state.range(0));
    char name[9];
    std::snprintf(name, sizeof name, "OPEN%d", traces);
    make_native(name, traces);
    for (auto _ : state) {
        DataSet *ds = dataset_alloc(nullptr);
        set_spec(ds, name, "RVL", FILE_KIND_NATIVE);
        if (dataset_open_native(ds) != DATASET_OK) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(ds->last_trace);
        dataset_close(ds);
    }
}
BENCHMARK(BM_OpenNative)->Arg(10)->Arg(4000)->Unit(benchmark::kMicrosecond);

DataSet *import_text() {
    static ImportParams params{1, 0, -1, -1};
    static DataContext ctx = [] {
        DataContext c = *data_context_default();
        c.import = &params;
        return c;
    }();
    DataSet *ds = dataset_alloc(&ctx);
    set_spec(ds, "BIG", "TXT", FILE_KIND_TEXT);
    if (dataset_open_native(ds) != DATASET_OK) {
        dataset_close(ds);
        return nullptr;
    }
    return ds;
}

// Imports the text once per iteration, with the text cut into chunks as
// chunk_bytes asks (number_file_split; 0 the serial reader).
void import_runs(benchmark::State &state, long chunk_bytes) {
    bench_dir();
    make_text();
    number_file_split(chunk_bytes, 0, 0);
    for (auto _ : state) {
        DataSet *ds = import_text();
        if (!ds) {
            state.SkipWithError("import failed");
            break;
        }
        benchmark::DoNotOptimize(ds->last_trace);
        dataset_close(ds);
    }
    number_file_split(-1, 0, 0);
    state.counters["values"] = double(TEXT_ROWS) * SAMPLES;
}

void BM_ImportText(benchmark::State &state) { import_runs(state, -1); }
BENCHMARK(BM_ImportText)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same import on the serial reader alone (the text is not split).
void BM_ImportTextSerial(benchmark::State &state) { import_runs(state, 0); }
BENCHMARK(BM_ImportTextSerial)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportTextAndSave(benchmark::State &state) {
    bench_dir();
    make_text();
    for (auto _ : state) {
        DataSet *ds = import_text();
        if (!ds) {
            state.SkipWithError("import failed");
            break;
        }
        set_spec(ds, "BIGSAVE", "RVL", FILE_KIND_NATIVE);
        if (dataset_save_native(ds) != DATASET_OK) state.SkipWithError("save failed");
        dataset_close(ds);
    }
}
BENCHMARK(BM_ImportTextAndSave)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Statistics(benchmark::State &state) {
    bench_dir();
    make_text();
    DataSet *ds = import_text();
    if (!ds) {
        state.SkipWithError("import failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(dataset_statistics(ds));
    dataset_close(ds);
}
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond)->Iterations(5);

// A data set about four times the memory budget (at most 30,000 traces of
// 4,096 samples, the directory's limit leaving room) opened, scrolled to its
// last trace one key at a time (each row read, as its paint reads it) and
// saved under a new name, all within the budget. Counters: the budget, the
// data set's size and the allocator's peak during the run, in MiB.
void BM_OpenScrollSaveLarge(benchmark::State &state) {
    bench_dir();
    const std::size_t budget = static_cast<std::size_t>(state.range(0)) << 20;
    const long block = 42 + 2L * SAMPLES;
    const int traces = static_cast<int>(std::min<long>(4L * static_cast<long>(budget) / block, 30000));
    char name[9];
    std::snprintf(name, sizeof name, "LRG%d", static_cast<int>(state.range(0)));
    make_native(name, traces);
    const std::size_t bench_budget = mem_budget();
    std::size_t peak = 0;
    for (auto _ : state) {
        mem_set_budget(budget);
        mem_reset_peak();
        DataSet *ds = dataset_alloc(nullptr);
        set_spec(ds, name, "RVL", FILE_KIND_NATIVE);
        if (dataset_open_native(ds) != DATASET_OK) {
            state.SkipWithError("open failed");
            dataset_close(ds);
            break;
        }
        int at = ds->first_trace, rows = 0;
        for (;;) {
            mem_settle(); // each key is a command of its own
            if (!dataset_block(ds, at)) break;
            ++rows;
            int next = trace_step_shown(ds->directory.entries, at, 1, ds->file, nullptr);
            if (next == at) break;
            at = next;
        }
        if (rows != traces || at != ds->last_trace) state.SkipWithError("the scroll stopped early");
        mem_settle();
        set_spec(ds, "LRGOUT", "RVL", FILE_KIND_NATIVE);
        if (dataset_save_native(ds) != DATASET_OK) state.SkipWithError("save failed");
        dataset_close(ds);
        peak = std::max(peak, mem_peak());
    }
    mem_set_budget(bench_budget);
    state.counters["budget_MiB"] = static_cast<double>(budget) / (1 << 20);
    state.counters["data_MiB"] = static_cast<double>(traces) * block / (1 << 20);
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
}
BENCHMARK(BM_OpenScrollSaveLarge)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

// The per-trace sums and largest values of 4,097 traces of 4,096 samples
// spread over 0 .. 65,535, so that most codes carry an exponent (1 to 3) and
// take the decoding path rather than the exact one.
void BM_SampleSummaryWide(benchmark::State &state) {
    bench_dir();
    std::vector<uint8_t> codes(2u * SAMPLES * TEXT_ROWS);
    std::vector<int32_t> row(SAMPLES);
    std::vector<uint8_t> block(TRC_SAMPLES + 2 * SAMPLES);
    trace_set16(block.data(), TRC_END, SAMPLES);
    for (int r = 0; r < TEXT_ROWS; ++r) {
        for (int c = 0; c < SAMPLES; ++c) row[static_cast<std::size_t>(c)] = (r * 131 + c * 2017) % 65536;
        trace_write_longs(block.data(), row.data(), 0, SAMPLES);
        std::copy(block.begin() + TRC_SAMPLES, block.end(), codes.begin() + 2 * SAMPLES * r);
    }
    for (auto _ : state) {
        uint32_t total = 0;
        for (int r = 0; r < TEXT_ROWS; ++r) total += samples_summary(codes.data() + 2 * SAMPLES * r, SAMPLES, 0).sum;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_SampleSummaryWide)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the analysis does for each of its results: 512 coefficients of mixed
// signs and magnitudes coded into a trace block.
void BM_CoefStore(benchmark::State &state) {
    constexpr int N = 512;
    std::vector<double> c(N);
    for (int i = 0; i < N; ++i) c[i] = (i % 7 - 3) * 37.25 * (1 + i % 13) + (i % 5 == 0 ? 1e4 : 0.0);
    std::vector<uint8_t> block(TRC_SAMPLES + 2 * N);
    trace_block_init(block.data(), 0, N, 0);
    for (auto _ : state) {
        coef_store(block.data(), c.data(), 0, N, 0.75f);
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_CoefStore)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
