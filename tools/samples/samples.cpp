// rvl_samples - writes the sample data sets shipped in resources/samples/:
// a chirp, a sum of two tones with a transient, a noisy step, a small
// two-dimensional image (native files) and a number file of text values.
//
//   rvl_samples OUTDIR
//
// Everything is computed from fixed formulas and a fixed pseudo-random
// sequence, and no clock is stamped, so the files come out the same on every
// run and the committed copies can be compared with them.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/dataset.h"
#include "data/native.h"
#include "data/numfile.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/dos.h"
#include "platform/le.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// A small linear congruential sequence: the same numbers on every host.
uint32_t g_seed = 12345;
int noise(int amplitude) {
    g_seed = g_seed * 1103515245u + 12345u;
    return static_cast<int>((g_seed >> 16) % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
}

using Rows = std::vector<std::vector<int32_t>>;

// Builds a data set of rows, with the header's area and the view's scale set
// as an import sets them, and writes it to D:\name.ext in kind. 0 or 1.
int write_set(const char *name, const char *ext, int16_t kind, const Rows &rows, const char *comment,
              int display_kind) {
    DataSet *ds = nullptr;
    if (dataset_new(&ds, nullptr) != DATASET_OK) {
        dataset_close(ds);
        return 1;
    }
    int rc = 0;
    std::size_t longest = 0;
    for (const auto &r : rows) {
        int t = trace_insert(ds, ds->last_trace, static_cast<int>(r.size()), 1);
        if (t < 0) {
            rc = 1;
            break;
        }
        trace_write_longs(dataset_block(ds, t), r.data(), 0, static_cast<int>(r.size()));
        longest = r.size() > longest ? r.size() : longest;
    }
    if (rc == 0) {
        dataset_renumber(ds);
        le_put16(ds->header + DS_LRX, static_cast<uint16_t>(longest));
        le_put16(ds->header + DS_LRY, static_cast<uint16_t>(rows.size() - 1));
        if (comment) dataset_set_comment(ds, 0, comment);
        rc = dataset_statistics(ds) == 0 ? 0 : 1;
    }
    if (rc == 0) {
        le_put32(ds->view + VIEW_SCALE_MIN, static_cast<uint32_t>(le_get_s32(ds->header + DS_MINIMUM)));
        le_put32(ds->view + VIEW_SCALE_MAX, static_cast<uint32_t>(le_get_s32(ds->header + DS_MAXIMUM)));
        le_put16(ds->view + VIEW_KIND, static_cast<uint16_t>(display_kind));
        std::snprintf(ds->spec.dir, sizeof ds->spec.dir, "D:\\");
        std::snprintf(ds->spec.name, sizeof ds->spec.name, "%s", name);
        std::snprintf(ds->spec.ext, sizeof ds->spec.ext, "%s", ext);
        ds->spec.kind = kind;
        rc = (kind == FILE_KIND_NATIVE ? dataset_save_native(ds) : number_file_write(ds)) == 0 ? 0 : 1;
    }
    dataset_close(ds);
    if (rc != 0) std::fprintf(stderr, "rvl_samples: %s.%s could not be written\n", name, ext);
    return rc;
}

// A chirp of 512 samples sweeping from 1 to 48 cycles per 512 samples.
Rows chirp() {
    const int n = 512;
    std::vector<int32_t> r(n);
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / n;
        // Instantaneous frequency 1 + 47 t cycles per 512 samples.
        double phase = 2.0 * PI * (t + 47.0 * t * t / 2.0);
        r[i] = static_cast<int32_t>(std::lround(1000.0 * std::sin(phase)));
    }
    return {r};
}

// Two steady tones (8 and 40 cycles) and a short decaying burst at sample 300.
Rows tones() {
    const int n = 512;
    std::vector<int32_t> r(n);
    for (int i = 0; i < n; ++i) {
        double v = 600.0 * std::sin(2.0 * PI * 8.0 * i / n) + 300.0 * std::sin(2.0 * PI * 40.0 * i / n);
        if (i >= 300 && i < 332) v += 900.0 * std::exp(-(i - 300) / 6.0) * std::sin(2.0 * PI * (i - 300) / 4.0);
        r[i] = static_cast<int32_t>(std::lround(v));
    }
    return {r};
}

// A step from 100 to 600 at sample 128 under noise of +-40.
Rows step() {
    const int n = 256;
    std::vector<int32_t> r(n);
    for (int i = 0; i < n; ++i) r[i] = (i < 128 ? 100 : 600) + noise(40);
    return {r};
}

// A 32 x 64 image: two bright spots and a faint diagonal ridge on a dark ground.
Rows image() {
    Rows rows;
    for (int y = 0; y < 32; ++y) {
        std::vector<int32_t> r(64);
        for (int x = 0; x < 64; ++x) {
            double a = std::exp(-((x - 18) * (x - 18) + (y - 10) * (y - 10)) / 30.0);
            double b = std::exp(-((x - 45) * (x - 45) + (y - 22) * (y - 22)) / 60.0);
            double ridge = std::exp(-std::pow(x - 2.0 * y, 2) / 8.0);
            r[x] = static_cast<int32_t>(std::lround(20.0 + 900.0 * a + 600.0 * b + 150.0 * ridge)) + noise(5);
        }
        rows.push_back(r);
    }
    return rows;
}

// 8 rows of 32 values: a travelling wave, written as a text number file.
Rows waves() {
    Rows rows;
    for (int y = 0; y < 8; ++y) {
        std::vector<int32_t> r(32);
        for (int x = 0; x < 32; ++x)
            r[x] = static_cast<int32_t>(std::lround(100.0 * std::sin(2.0 * PI * (x + 4.0 * y) / 32.0)));
        rows.push_back(r);
    }
    return rows;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rvl_samples OUTDIR\n");
        return 2;
    }
    dos_reset();
    if (dos_mount('D', argv[1]) != 0) {
        std::fprintf(stderr, "rvl_samples: cannot use %s\n", argv[1]);
        return 1;
    }
    int failed = 0;
    failed += write_set("chirp", "rvl", FILE_KIND_NATIVE, chirp(), "chirp, 1 to 48 cycles", 0);
    failed += write_set("tones", "rvl", FILE_KIND_NATIVE, tones(), "two tones, burst at 300", 0);
    failed += write_set("step", "rvl", FILE_KIND_NATIVE, step(), "noisy step at 128", 0);
    failed += write_set("image", "rvl", FILE_KIND_NATIVE, image(), "two spots and a ridge", 1);
    failed += write_set("waves", "txt", FILE_KIND_TEXT, waves(), nullptr, 0);
    return failed ? 1 : 0;
}
