// Full repaints of a full-screen trace-table window through the program's own
// paint walk: the inner area cleared by the window toolkit, then every node
// of the record tree painted (rows, panel lines in the font).
//   waveform: 28 rows of 640 samples, 16 pixels high, 2 panel lines below
//   image:    a 200 x 512 colour-band image at zoom 1, 2 panel lines below
// and, apart, the window frame that a full redraw draws after the rows; and
// one scroll step (Ctrl+Down through the key slot, then the repaint) in a
// 20,000-trace data set of 512 samples read lazily from its file.
#include "data/dataset.h"
#include "data/native.h"
#include "data/panel.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "display/colour.h"
#include "display/trace_keys.h"
#include "display/trace_rows.h"
#include "display/trace_window.h"
#include "platform/bios_video.h"
#include "platform/dos.h"
#include "platform/le.h"
#include "platform/mem.h"
#include "shell/config.h"
#include "shell/font.h"
#include "ui/region.h"
#include "ui/window.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A repeatable wandering signal in 0..4095, like a 12-bit measurement.
std::vector<int32_t> signal(int count, uint32_t seed) {
    std::vector<int32_t> s(static_cast<size_t>(count));
    int32_t v = 2048;
    for (int i = 0; i < count; i++) {
        seed = seed * 1664525u + 1013904223u;
        v += static_cast<int32_t>((seed >> 24) % 129) - 64;
        v = v < 0 ? -v : (v > 4095 ? 8190 - v : v);
        s[static_cast<size_t>(i)] = v;
    }
    return s;
}

struct Scene {
    DataSet *ds = nullptr;
    Window w{};
};

// Mode 18, the shipped 8 x 16 font, and a data set of `rows` traces of
// `samples` samples in display type `type` with the cursor line and three
// trace lines in the panel.
bool screen_setup() {
    dos_reset();
    if (dos_mount('C', RVL_SOURCE_DIR "/resources") != 0) return false;
    config_set_defaults();
    return bios_set_mode(0x12) == 0 && font_load(8, 16, "C:\\") > 0;
}

bool build(Scene *s, int rows, int samples, int type, int rows_height) {
    if (!screen_setup() || dataset_new(&s->ds, nullptr) != DATASET_OK) return false;
    DataSet *ds = s->ds;
    for (int r = 0; r < rows; r++) {
        int t = trace_insert(ds, ds->last_trace, samples, 1);
        if (t < 0) return false;
        std::vector<int32_t> v = signal(samples, 17u + static_cast<uint32_t>(r));
        trace_write_longs(ds->directory.entries[t].block, v.data(), 0, samples);
    }
    dataset_renumber(ds);
    dataset_statistics(ds);
    le_put16(ds->view + VIEW_KIND, static_cast<uint16_t>(type));
    le_put32(ds->view + VIEW_SCALE_MIN, 0);
    le_put32(ds->view + VIEW_SCALE_MAX, 4095);
    le_put16(ds->view + VIEW_LOG_PARAM, 0);
    le_put16(ds->view + VIEW_SCALE_TO_IMAGE, 0);
    if (build_colour_table(ds) != COLOUR_OK || !ds->panel) return false;
    std::memset(ds->panel, 0, PANEL_SWITCHES);
    for (int sw : {PANEL_CURSOR, PANEL_SIZE, PANEL_MIN, PANEL_MAX}) ds->panel[sw] = 1;
    ds->picked_sample = 5;

    Window &w = s->w;
    w.top = 0, w.left = 0, w.bottom = 479, w.right = 639, w.height = 480, w.width = 640;
    w.inner_top = 0, w.inner_left = 0, w.inner_width = 640;
    w.inner_height = static_cast<int16_t>(rows_height), w.inner_bottom = static_cast<int16_t>(rows_height - 1);
    w.inner_right = 639;
    w.normal = w.current = 0x1F;
    return true;
}

// With `clear` the window toolkit first fills the inner area with the
// background, as a redraw marked for clearing does; without it only the paint
// walk runs (a redraw after scrolling or zooming).
void repaint(benchmark::State &state, int rows, int samples, int type, int rows_height, bool clear) {
    Scene s;
    if (!build(&s, rows, samples, type, rows_height)) {
        state.SkipWithError("scene could not be built");
        dataset_close(s.ds);
        return;
    }
    for (auto _ : state) {
        if (clear) window_clear(&s.w);
        if (trace_window_paint(&s.w, s.ds) != 0) {
            state.SkipWithError("paint failed");
            break;
        }
    }
    state.counters["repaints/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    dataset_close(s.ds);
    font_unload();
    dos_reset();
}

// Argument: 1 clears the window first, 0 paints only.
void BM_RepaintWaveformWindow(benchmark::State &state) {
    repaint(state, 28, 640, VIEW_TYPE_WAVEFORM, 28 * 16, state.range(0) != 0);
}

void BM_RepaintImageWindow(benchmark::State &state) {
    repaint(state, 200, 512, VIEW_TYPE_BANDS, 448, state.range(0) != 0);
}

void BM_RepaintFilledWindow(benchmark::State &state) {
    repaint(state, 28, 640, VIEW_TYPE_FILLED, 448, state.range(0) != 0);
}

// The border a full redraw adds around the rows: the frame of an active
// full-screen window (top, bottom and both sides in the font), the part of a
// toolkit redraw that the repaints above leave out.
void BM_WindowFrame(benchmark::State &state) {
    if (!screen_setup()) {
        state.SkipWithError("screen could not be set up");
        return;
    }
    Window w{};
    w.top = 0, w.left = 0, w.bottom = 479, w.right = 639, w.height = 480, w.width = 640;
    w.inner_top = 16, w.inner_left = 8, w.inner_bottom = 463, w.inner_right = 631;
    w.inner_height = 448, w.inner_width = 624;
    w.normal = w.current = 0x1F;
    w.flags = WF_TOP | WF_BOTTOM | WF_SIDES;
    w.state = WS_IN_USE | WS_ACTIVE;
    for (auto _ : state) window_frame(&w);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    font_unload();
    dos_reset();
}

// The scroll step: the top row moves down by one (back to the first at the
// end) and the rows are painted again, each key a command of its own.
void BM_ScrollStepLargeSet(benchmark::State &state) {
    constexpr int TRACES = 20000, SAMPLES = 512;
    Scene s;
    if (!build(&s, TRACES, SAMPLES, VIEW_TYPE_WAVEFORM, 28 * 16)) {
        state.SkipWithError("scene could not be built");
        dataset_close(s.ds);
        return;
    }
    char dir[] = "/tmp/rvl_scroll_XXXXXX";
    if (!mkdtemp(dir) || dos_mount('D', dir) != 0) {
        state.SkipWithError("no scratch directory");
        dataset_close(s.ds);
        return;
    }
    DataSet *ds = s.ds;
    std::snprintf(ds->spec.dir, sizeof ds->spec.dir, "D:\\");
    std::snprintf(ds->spec.name, sizeof ds->spec.name, "SCROLL");
    std::snprintf(ds->spec.ext, sizeof ds->spec.ext, "RVL");
    mem_settle();
    if (dataset_save_native(ds) != DATASET_OK) state.SkipWithError("save failed");
    Window &w = s.w;
    w.draw_slot = g_trace_window_template.draw_slot;
    w.state = WS_IN_USE | WS_CONTENTS;
    w.context = ds;
    ds->top_trace = ds->cursor_trace = ds->selected_trace = ds->first_trace;
    for (auto _ : state) {
        mem_settle();
        if (ds->top_trace == ds->last_trace)
            trace_window_key(&w, KEY_CTRL_HOME);
        else
            trace_window_key(&w, KEY_CTRL_DOWN);
        mem_settle();
        if (trace_window_paint(&w, ds) != 0) {
            state.SkipWithError("paint failed");
            break;
        }
    }
    state.counters["steps/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    dataset_close(ds);
    std::filesystem::remove_all(dir);
    font_unload();
    dos_reset();
}

} // namespace

BENCHMARK(BM_ScrollStepLargeSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintWaveformWindow)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintImageWindow)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintFilledWindow)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
