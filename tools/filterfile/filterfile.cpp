// rvl_filterfile - writes the filter waveform file "_WPTFLTR.rvl" that the
// filter viewer shows: one trace per filter label, in label order, each the
// wavelet of its filter, i.e. the signal that one unit coefficient in the
// middle of a level-4 packet reconstructs to, with the label as the trace's
// comment.
//
//     rvl_filterfile OUTDIR
//
// Built and run during the build; the committed copy in resources/ is
// checked against the fresh one by a test.
#include <cmath>
#include <cstdio>

#include "analysis/filter.h"
#include "analysis/packet.h"
#include "data/dataset.h"
#include "data/native.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/dos.h"

namespace {

constexpr int SAMPLES = 256;    // length of every waveform
constexpr int DEPTH = 4;        // level of the unit coefficient: packets of 16
constexpr int FREQUENCY = 1;    // the first wavelet packet above the scaling function
constexpr double PEAK = 1000.0; // the largest magnitude is stored as this many units

// The wavelet of label i into x[SAMPLES]; false when its filter cannot be made.
bool wavelet(int index, double *x) {
    Filter *low, *high;
    if (filter_pair_make(filter_builtin_label(index), &low, &high) != FILTER_OK) return false;
    PacketNode *root = packet_tree_new(SAMPLES, DEPTH);
    bool ok = root != nullptr;
    if (ok) {
        PacketNode *unit = packet_find(root, DEPTH, FREQUENCY);
        unit->coefficients[unit->length / 2] = 1.0;
        ok = packet_reconstruct(root, low, high) == PACKET_OK;
        for (int i = 0; ok && i < SAMPLES; ++i) x[i] = root->coefficients[i];
    }
    packet_tree_free(root);
    filter_pair_free(&low, &high);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rvl_filterfile OUTDIR\n");
        return 2;
    }
    dos_reset();
    if (dos_mount('D', argv[1]) != 0) {
        std::fprintf(stderr, "rvl_filterfile: cannot use %s\n", argv[1]);
        return 1;
    }
    DataSet *ds = nullptr;
    if (dataset_new(&ds, nullptr) != DATASET_OK) {
        dataset_close(ds);
        std::fprintf(stderr, "rvl_filterfile: out of memory\n");
        return 1;
    }
    for (int i = 0; i < FILTER_COUNT; ++i) {
        double x[SAMPLES];
        const int trace = wavelet(i, x) ? trace_insert(ds, ds->last_trace, SAMPLES, 1) : -1;
        if (trace < 0) {
            std::fprintf(stderr, "rvl_filterfile: %s could not be made\n", filter_builtin_label(i));
            dataset_close(ds);
            return 1;
        }
        double peak = 0.0;
        for (double v : x) peak = std::fmax(peak, std::fabs(v));
        coef_store(dataset_block(ds, trace), x, 0, SAMPLES, static_cast<float>(PEAK / peak));
        dataset_set_comment(ds, trace, filter_builtin_label(i));
        trace_statistics(ds, trace);
    }
    dataset_renumber(ds);
    dataset_statistics(ds);
    std::snprintf(ds->spec.dir, sizeof ds->spec.dir, "D:\\");
    std::snprintf(ds->spec.name, sizeof ds->spec.name, "_WPTFLTR");
    std::snprintf(ds->spec.ext, sizeof ds->spec.ext, "rvl");
    ds->spec.kind = FILE_KIND_NATIVE;
    const int rc = dataset_save_native(ds);
    dataset_close(ds);
    if (rc != DATASET_OK) {
        std::fprintf(stderr, "rvl_filterfile: %s/_WPTFLTR.rvl could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
