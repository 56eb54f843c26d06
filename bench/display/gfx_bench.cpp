// Primitive paths of a trace-table repaint: waveform rows (scale, curve),
// colour-band image rows (map, run from buffer), filled rows (ramp curve), and
// the single operations behind cursors and window backgrounds.
#include "display/colour.h"
#include "gfx/gfx.h"

#include "platform/bios_video.h"
#include "platform/vga.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

const uint8_t kColours[10] = {0, 1, 9, 3, 11, 2, 10, 4, 12, 6};

// A repeatable wandering signal in 0..4095, like a 12-bit measurement.
std::vector<int32_t> signal(int count, uint32_t seed) {
    std::vector<int32_t> s(count);
    int32_t v = 2048;
    for (int i = 0; i < count; i++) {
        seed = seed * 1664525u + 1013904223u;
        v += static_cast<int32_t>((seed >> 24) % 129) - 64;
        v = v < 0 ? -v : (v > 4095 ? 8190 - v : v);
        s[i] = v;
    }
    return s;
}

void set_mode() { bios_set_mode(0x12); }

// 28 waveform rows of 640 samples, 16 pixels high, below a 32-pixel panel:
// each row scales its samples and draws one curve over 639 columns; with
// `clear` the window background is filled first, as a full repaint does.
void waveform_rows(benchmark::State &state, bool clear) {
    set_mode();
    const int rows = 28, samples = 640, row_height = 16, top = 32;
    std::vector<std::vector<int32_t>> traces;
    for (int r = 0; r < rows; r++) traces.push_back(signal(samples, 17u + r));
    std::vector<uint8_t> heights(samples + 1);
    for (auto _ : state) {
        if (clear) gfx_fill_rect(top, 0, 1, rows * row_height, 639);
        for (int r = 0; r < rows; r++) {
            scale_heights(heights.data(), row_height - 2, 1, traces[r].data(), samples, 0, 4095, 0);
            gfx_curve(heights.data(), 15, 0, top + r * row_height + row_height - 2, 0, samples - 1);
        }
    }
    state.counters["repaints/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WaveformRows(benchmark::State &state) { waveform_rows(state, false); }
BENCHMARK(BM_WaveformRows);

void BM_WaveformRowsWithClear(benchmark::State &state) { waveform_rows(state, true); }
BENCHMARK(BM_WaveformRowsWithClear);

// A 200 x 512 image at zoom 1: each trace mapped to colours and written as
// one run. `shift` scales the 12-bit signal down (4: byte data).
void colour_band_image(benchmark::State &state, int shift, const ColourScaleInput &in) {
    set_mode();
    const int rows = 200, samples = 512, top = 32, left = 64;
    std::vector<std::vector<int32_t>> traces;
    for (int r = 0; r < rows; r++) {
        traces.push_back(signal(samples, 101u + r));
        for (int32_t &v : traces.back()) v >>= shift;
    }
    ColourTable table{};
    colour_table_build(&table, &in);
    std::vector<uint8_t> line(samples);
    for (auto _ : state) {
        for (int r = 0; r < rows; r++) {
            map_colour_band(line.data(), table.thresholds, table.direct_map, kColours, 1, traces[r].data(), samples);
            gfx_hline_from(line.data(), 0, top + r, left, samples);
        }
    }
    state.counters["repaints/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// 12-bit data on a logarithmic scale: the threshold search.
void BM_ColourBandImage(benchmark::State &state) {
    colour_band_image(state, 0, ColourScaleInput{0, 4095, 0, 4095, 2, 0, kColours});
}
BENCHMARK(BM_ColourBandImage);

// Byte data on a linear scale: the direct map.
void BM_ColourBandImageDirect(benchmark::State &state) {
    colour_band_image(state, 4, ColourScaleInput{0, 255, 0, 255, 0, 0, kColours});
}
BENCHMARK(BM_ColourBandImageDirect);

// Filled display: 140 rows 3 pixels apart, 16 high, each a ramp area chart.
void BM_FilledRows(benchmark::State &state) {
    set_mode();
    const int rows = 140, samples = 600, row_height = 16, top = 32;
    std::vector<std::vector<int32_t>> traces;
    for (int r = 0; r < rows; r++) traces.push_back(signal(samples, 7u + r));
    std::vector<uint8_t> heights(samples + 1);
    FillRamp ramp;
    fill_ramp_init(&ramp);
    for (auto _ : state) {
        for (int r = 0; r < rows; r++) {
            scale_heights(heights.data(), row_height - 2, 1, traces[r].data(), samples, 0, 4095, 0);
            build_fill_ramp(&ramp, row_height, 1, kColours, 0);
            gfx_curve_ramp(heights.data(), 15, 0, top + r * 3 + row_height - 1, rows - r, samples, ramp.colour);
        }
    }
    state.counters["repaints/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilledRows);

void BM_FillRectScreen(benchmark::State &state) {
    set_mode();
    for (auto _ : state) gfx_fill_rect(0, 0, 3, 480, 639);
}
BENCHMARK(BM_FillRectScreen);

void BM_PatternRectScreen(benchmark::State &state) {
    set_mode();
    for (auto _ : state) {
        gfx_pattern_rect(0, 0, 0x88, 0x22, 7, 480, 639);
        gfx_pattern_rect(0, 0, 0x77, 0xDD, 1, 480, 639);
    }
}
BENCHMARK(BM_PatternRectScreen);

// Cursor save-under: a full-width and a full-height run read, drawn and restored.
void BM_CursorCrossSaveUnder(benchmark::State &state) {
    set_mode();
    std::vector<uint8_t> row(640), column(480);
    for (auto _ : state) {
        gfx_read_hline(row.data(), 0, 200, 0, 640);
        gfx_read_vline(column.data(), 0, 0, 321, 480);
        gfx_hline(15, 0, 200, 0, 640);
        gfx_vline(15, 0, 0, 321, 480);
        gfx_vline_from(column.data(), 0, 0, 321, 480);
        gfx_hline_from(row.data(), 0, 200, 0, 640);
    }
}
BENCHMARK(BM_CursorCrossSaveUnder);

void BM_LineThroughBios(benchmark::State &state) {
    set_mode();
    for (auto _ : state) gfx_line(14, 0, 10, 0, 470, 639);
}
BENCHMARK(BM_LineThroughBios);

} // namespace

namespace {

// The two halves of a colour-band row on their own.
void BM_MapColourBandRows(benchmark::State &state) {
    std::vector<int32_t> trace = signal(512, 5u);
    ColourTable table{};
    ColourScaleInput in{0, 4095, 0, 4095, 2, 0, kColours};
    colour_table_build(&table, &in);
    std::vector<uint8_t> line(512);
    for (auto _ : state) {
        for (int r = 0; r < 200; r++)
            map_colour_band(line.data(), table.thresholds, table.direct_map, kColours, 1, trace.data(), 512);
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(BM_MapColourBandRows);

void BM_HlineFromRows(benchmark::State &state) {
    set_mode();
    std::vector<uint8_t> line(512);
    for (int i = 0; i < 512; i++) line[i] = static_cast<uint8_t>((i / 3) & 15);
    for (auto _ : state)
        for (int r = 0; r < 200; r++) gfx_hline_from(line.data(), 0, 32 + r, 64, 512);
}
BENCHMARK(BM_HlineFromRows);

} // namespace

namespace {

// What the adapter model charges per access, for reading the figures above.
void BM_ModelMemoryWrite(benchmark::State &state) {
    set_mode();
    uint32_t offset = 0;
    for (auto _ : state) {
        vga_mem_write(offset, 0x5A);
        offset = (offset + 1) & 0x7FFF;
    }
}
BENCHMARK(BM_ModelMemoryWrite);

void BM_ModelMemoryRead(benchmark::State &state) {
    set_mode();
    uint32_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vga_mem_read(offset));
        offset = (offset + 1) & 0x7FFF;
    }
}
BENCHMARK(BM_ModelMemoryRead);

void BM_ModelBitMaskLoad(benchmark::State &state) {
    set_mode();
    vga_out(VGA_GC_INDEX, GC_BIT_MASK);
    uint8_t m = 1;
    for (auto _ : state) {
        vga_out(VGA_GC_DATA, m);
        m = static_cast<uint8_t>(m * 3 + 1);
    }
    vga_out(VGA_GC_DATA, 0xFF);
}
BENCHMARK(BM_ModelBitMaskLoad);

} // namespace
