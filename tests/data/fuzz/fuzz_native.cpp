// Fuzz target: the native reader. Any bytes are opened as a native file; what
// opens is walked (every trace loaded, statistics, panel texts), saved under
// another name and opened again.
#include "fuzz_common.h"

#include "data/native.h"
#include "data/panel.h"
#include "data/stats.h"
#include "data/trace_code.h"

// Input that does not open is a normal outcome and goes straight to the close and the leak check;
// a saved file that will not reopen aborts the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzz::scratch();
    // Counted before the first data set is allocated, so the total must be back here once both are
    // closed.
    std::size_t live = mem_live_blocks();
    fuzz::put_file("IN.RVL", data, size);
    DataSet *ds = dataset_alloc(nullptr);
    if (!ds) return 0;
    fuzz::set_spec(ds, "IN", "RVL", FILE_KIND_NATIVE);
    if (dataset_open_native(ds) == DATASET_OK) {
        char text[PANEL_TEXT_LEN];
        NodeEntry *t = ds->directory.entries;
        for (int i = node_scan_next(t, t[0].child, NODE_TRACE); i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
            const uint8_t *b = dataset_block(ds, i);
            // Read again before the null check, so that the loop step, which continue also
            // reaches, follows the current table should the load have moved it.
            t = ds->directory.entries;
            if (!b) continue;
            for (int k = 0; k < trace_count(b); ++k) (void)trace_value(b, k);
            for (int sw = PANEL_SIZE; sw <= PANEL_TRACE_COMMENT; ++sw)
                panel_trace_text(ds, i, sw, 1, 1.0, text, sizeof text);
            panel_cursor_text(ds, i, 0, text, sizeof text);
            panel_level_tag(ds, i, text, sizeof text);
        }
        dataset_statistics(ds);
        int lines, margin;
        panel_extent(ds, &lines, &margin);
        panel_origin_text(ds, PANEL_RAW, text, sizeof text);
        fuzz::set_spec(ds, "OUT", "RVL", FILE_KIND_NATIVE);
        // A failed save is tolerated, but after a successful one any reopening result other than
        // DATASET_OK is fatal, DATASET_SHORT included.
        if (dataset_save_native(ds) == DATASET_OK) {
            DataSet *back = dataset_alloc(nullptr);
            if (back) {
                fuzz::set_spec(back, "OUT", "RVL", FILE_KIND_NATIVE);
                if (dataset_open_native(back) != DATASET_OK) {
                    std::fprintf(stderr, "fuzz: a file this program wrote does not open again\n");
                    std::abort();
                }
                dataset_close(back);
            }
        }
    }
    // Also runs after a failed open, because the data set was allocated before it.
    dataset_close(ds);
    fuzz::expect_no_leak(live);
    return 0;
}
