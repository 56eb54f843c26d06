// Shared fixture of the trace-table window tests: the screen in mode 18 with
// the shipped font, a small data set built in memory, and either a bare
// window record around it (slot-level tests) or the real toolkit with the
// window opened as a pair (main-loop tests).
#pragma once
#include "data/dataset.h"
#include "data/panel.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "display/trace_cursor.h"
#include "display/trace_keys.h"
#include "display/trace_paint.h"
#include "display/trace_rows.h"
#include "display/trace_window.h"
#include "display/zoom.h"
#include "gfx/gfx.h"
#include "harness/host_capture.h"
#include "platform/bios_kbd.h"
#include "platform/bios_video.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/le.h"
#include "platform/mem.h"
#include "platform/mouse_driver.h"
#include "platform/vga.h"
#include "shell/config.h"
#include "shell/font.h"
#include "shell/input.h"
#include "shell/main_loop.h"
#include "shell/messages.h"
#include "shell/rvl_main.h"
#include "ui/menu.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"
#include "ui/ui_start.h"
#include "ui/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tw_test {

// Strips of the program's shape for the trace-table tests: a base strip
// with nothing in it, and a trace-table strip whose file, view, transforms
// and display-type items are the display's own commands; Esc closes the
// window, and the view menu's A stands for a command still to come.
inline MenuItem base_items[] = {{.flags = MSG_BASE_TITLE}};
inline Menu base_menu = menu_strip(base_items, 1);
inline MenuItem file_items[] = {
    {.key = 'C', .flags = MSG_FILE_CLOSE, .handler = trace_window_close_command},
    {.key = KEY_ESC, .flags = MSG_FILE_CLOSE, .handler = trace_window_close_command},
};
inline Menu file_menu = menu_pulldown(file_items, 1);
inline MenuItem zoom_items[] = {
    {.key = 'M', .flags = 213, .handler = zoom_in_command},   {.key = 'm', .flags = 214, .handler = zoom_out_command},
    {.key = 'X', .flags = 209, .handler = zoom_x_in_command}, {.key = 'x', .flags = 210, .handler = zoom_x_out_command},
    {.key = 'Y', .flags = 211, .handler = zoom_y_in_command}, {.key = 'y', .flags = 212, .handler = zoom_y_out_command},
    {.key = 'Z', .flags = 215, .handler = zoom_box_command},  {.key = 'O', .flags = 216, .handler = zoom_reset_command},
};
inline Menu zoom_menu = menu_pulldown(zoom_items);
inline MenuItem view_items[] = {
    {.flags = 196, .handler = menu_enter_command, .submenu = &zoom_menu},
    {.key = 'A', .flags = 197, .handler = ui_not_available_command},
};
inline Menu view_menu = menu_pulldown(view_items);
inline MenuItem transform_items[] = {
    {.key = 'F', .flags = 450, .handler = order_frequency_command},
    {.key = 'P', .flags = 451, .handler = order_position_command},
};
inline Menu transform_menu = menu_pulldown(transform_items);
inline MenuItem trace_items[] = {
    {.flags = 38},
    {.key = 0x2100, .flags = MSG_MENU_FILE, .handler = menu_enter_command, .submenu = &file_menu},
    {.key = 0x2F00, .flags = 193, .handler = menu_enter_command, .submenu = &view_menu},
    {.key = 0x1400, .flags = 385, .handler = menu_enter_command, .submenu = &transform_menu},
    {.key = '1', .flags = 206, .handler = display_waveform_command},
    {.key = '2', .flags = 207, .handler = display_bands_command},
    {.key = '3', .flags = 208, .handler = display_filled_command},
};
inline Menu trace_menu = menu_strip(trace_items, 4);

constexpr int BG = 5; // background of the bare window: 0101 checks every plane bit

inline int pixel(int x, int y) {
    GfxAddress a = gfx_pixel_address(x, y, 0);
    int c = 0;
    for (int plane = 3; plane >= 0; plane--) c = (c << 1) | ((vga_plane_byte(plane, a.offset) & a.mask) ? 1 : 0);
    return c;
}

inline std::vector<uint8_t> screen() {
    std::vector<uint8_t> s;
    for (int plane = 0; plane < 4; plane++)
        for (uint32_t o = 0; o < 80u * 480u; o++) s.push_back(vga_plane_byte(plane, o));
    return s;
}

// Pixels of the screen that differ between two captures.
inline int differing_pixels(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += __builtin_popcount(a[i] ^ b[i]);
    return n;
}

class TraceWindowTest : public ::testing::Test {
protected:
    DataSet *ds = nullptr;
    bool owned_by_window = false;
    Window w{};

    void SetUp() override {
        dos_reset();
        ASSERT_EQ(dos_mount('C', RVL_SOURCE_DIR "/resources"), 0);
        config_set_defaults();
        mem_fail_at(0);
        ASSERT_EQ(bios_set_mode(0x12), 0);
        ASSERT_GT(font_load(8, 16, "C:\\"), 0);
        gfx_fill_rect(0, 0, BG, 480, 639);
        g_last_raw_key = 0;
        window_panel_extent = trace_window_panel_extent;
    }
    void TearDown() override {
        cursor_forget(&w);
        if (!owned_by_window) dataset_close(ds);
        mem_fail_at(0);
        font_unload();
        dos_reset();
    }

    // `count` traces of `length` samples; sample k of trace r holds (r * 7 + k) % 101.
    void make(int count, int length, int32_t scale_max = 100) {
        std::vector<std::vector<int32_t>> rows(count, std::vector<int32_t>(length));
        for (int r = 0; r < count; ++r)
            for (int k = 0; k < length; ++k) rows[r][k] = (r * 7 + k) % 101;
        make_rows(rows, scale_max);
    }
    void make_rows(const std::vector<std::vector<int32_t>> &rows, int32_t scale_max = 100) {
        ASSERT_EQ(dataset_new(&ds, nullptr), DATASET_OK);
        for (const auto &r : rows) {
            int t = trace_insert(ds, ds->last_trace, static_cast<int>(r.size()), 1);
            ASSERT_GT(t, 0);
            trace_write_longs(ds->directory.entries[t].block, r.data(), 0, static_cast<int>(r.size()));
        }
        dataset_renumber(ds);
        ds->top_trace = ds->cursor_trace = ds->selected_trace = ds->first_trace;
        le_put32(ds->view + VIEW_SCALE_MIN, 0);
        le_put32(ds->view + VIEW_SCALE_MAX, static_cast<uint32_t>(scale_max));
        std::snprintf(ds->spec.name, sizeof ds->spec.name, "WAVES");
        std::snprintf(ds->spec.ext, sizeof ds->spec.ext, "rvl");
    }

    // A bare trace-table window record around ds: the inner area at (top,
    // left) of height x width, the panel's room below it.
    void attach(int top = 0, int left = 0, int height = 400, int width = 640) {
        w = g_trace_window_template;
        w.top = 0, w.left = 0, w.bottom = 479, w.right = 639, w.height = 480, w.width = 640;
        w.inner_top = static_cast<int16_t>(top), w.inner_left = static_cast<int16_t>(left);
        w.inner_height = static_cast<int16_t>(height), w.inner_width = static_cast<int16_t>(width);
        w.inner_bottom = static_cast<int16_t>(top + height - 1), w.inner_right = static_cast<int16_t>(left + width - 1);
        w.normal = w.current = static_cast<uint8_t>(BG << 4 | 15);
        w.emphasis = w.highlight = 0x1E;
        w.state = WS_IN_USE | WS_CONTENTS;
        w.context = ds;
        w.redraw = 0;
        cursor_default(&w);
    }

    // Node index of the trace in row `row`.
    int trace(int row) const {
        const NodeEntry *t = ds->directory.entries;
        for (int i = ds->first_trace; i > 0; i = node_scan_next(t, t[i].next, NODE_TRACE))
            if (trace_get16(t[i].block, TRC_ROW) == row) return i;
        return -1;
    }
    int row_of(int node) const { return node > 0 ? trace_get16(ds->directory.entries[node].block, TRC_ROW) : -1; }

    void paint() {
        ASSERT_EQ(trace_window_paint(&w, ds), 0);
        w.redraw = 0;
    }
    // Picks (row, sample) and lets the update slot move the cursor there.
    void pick(int row, int sample) {
        ds->selected_trace = static_cast<int16_t>(trace(row));
        ds->picked_sample = static_cast<int16_t>(sample);
        trace_window_update(&w);
    }
    // One key through the key slot, as typed (raw is the code before the main
    // loop's upper-casing), then the update slot.
    int key(int code, int raw = 0) {
        g_last_raw_key = static_cast<uint16_t>(raw ? raw : code);
        int handled = trace_window_key(&w, code);
        trace_window_update(&w);
        return handled;
    }
    int16_t view(int field) const { return le_get_s16(ds->view + field); }
    void set_view(int field, int v) { le_put16(ds->view + field, static_cast<uint16_t>(v)); }
};

// The toolkit running headless: hooks installed, the base pair open, keys
// fed through the BIOS buffer and one main-loop pass per key.
class TraceUiTest : public TraceWindowTest {
protected:
    HostHooks hooks{};
    HostCapture host;

    void SetUp() override {
        TraceWindowTest::SetUp();
        host = HostCapture{.way_out = 0x011B}; // a starved test leaves by Esc
        hooks = host_capture_hooks(&host);
        host_set_hooks(&hooks);
        bios_kbd_clear();
        key_queue_clear();
        g_mouse_present = 0;
        ASSERT_NE(msg_load("C:\\rvl.msg"), nullptr);
        ui_install_hooks(&base_menu);
        trace_window_set_menu(&trace_menu);
        regions_build();
        ASSERT_EQ(ui_start(), 0);
    }
    void TearDown() override {
        while (window_top_index() > 1) close_window_pair();
        window_system_reset();
        main_loop_set_hooks(nullptr);
        input_set_mouse_poll(nullptr);
        mouse_driver_install(false);
        g_mouse_present = 0;
        msg_unload();
        host_set_hooks(nullptr);
        TraceWindowTest::TearDown();
    }

    // Opens the data set in a trace-table window pair and draws it.
    Window *open() {
        if (trace_window_open(ds) != TRACE_WINDOW_OK) return nullptr;
        owned_by_window = true;
        redraw_all();
        focus_on();
        return window_current();
    }
    // One key as typed, through a main-loop pass; returns the pass's status.
    int type(uint16_t raw) {
        bios_kbd_push(raw);
        return main_loop_pass();
    }
};

} // namespace tw_test
