// Fuzz target: the whole program's way with a native file. With rvl's hooks
// installed, any bytes are opened as C:\IN.RVL through the open command's
// path (file_open_dataset, a trace-table window on the screen); what opens is
// painted in every display type and both coefficient orders, scrolled to its
// end and back, saved through the save command's writer and opened again.
// Message boxes a failure opens are closed with the windows after each input.
#include "fuzz_common.h"

#include "app/app.h"
#include "commands/file_commands.h"
#include "data/native.h"
#include "data/trace_code.h"
#include "display/trace_keys.h"
#include "display/trace_rows.h"
#include "display/trace_window.h"
#include "platform/bios_kbd.h"
#include "platform/bios_video.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "shell/config.h"
#include "shell/font.h"
#include "shell/input.h"
#include "shell/messages.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_start.h"
#include "ui/window.h"

namespace {

// The screen, the font, the messages and the base window, once per process.
void start_program() {
    static bool started = false;
    if (started) return;
    started = true;
    fuzz::scratch();
    if (dos_mount('R', RVL_SOURCE_DIR "/resources") != 0) std::abort();
    config_set_defaults();
    static HostHooks hooks{};
    // A box waiting for its key gets Esc: no input ever comes otherwise.
    hooks.pump = [](void *, bool waiting) {
        if (waiting && bios_kbd_count() == 0) bios_kbd_push(0x011B);
    };
    host_set_hooks(&hooks);
    if (bios_set_mode(0x12) != 0 || font_load(8, 16, "R:\\") <= 0 || !msg_load("R:\\rvl.msg")) std::abort();
    app_install(); // the hooks rvl installs before it starts
    regions_build();
    if (ui_start() != 0) std::abort();
}

void close_all() {
    while (window_top_index() > 1)
        if (close_window_pair() != 0) break;
}

// Every display type and coefficient order, at the top and at the end.
void paint_everything(Window *w) {
    static constexpr int TYPES[] = {VIEW_TYPE_WAVEFORM, VIEW_TYPE_BANDS, VIEW_TYPE_FILLED};
    static constexpr int KEYS[] = {KEY_CTRL_END, KEY_CTRL_PGDN, KEY_END, KEY_CTRL_HOME, KEY_PGDN, KEY_DOWN};
    for (int order = 0; order < 2; ++order) {
        trace_window_set_order(w, order);
        for (int type : TYPES) {
            trace_window_set_display(w, type);
            trace_window_redraw_all(w);
            redraw_all();
            for (int k : KEYS) {
                trace_window_key(w, k);
                trace_window_update(w);
                redraw_all();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    start_program();
    close_all();
    std::size_t live = mem_live_blocks();
    fuzz::put_file("IN.RVL", data, size);
    DataSet *ds = dataset_alloc(nullptr);
    if (!ds) return 0;
    fuzz::set_spec(ds, "IN", "RVL", FILE_KIND_NATIVE);
    if (file_open_dataset(ds) == 0) {
        Window *w = trace_window_current();
        DataSet *shown = w ? trace_window_dataset(w) : nullptr;
        if (!shown) std::abort(); // opened without its window
        paint_everything(w);
        fuzz::set_spec(shown, "OUT", "RVL", FILE_KIND_NATIVE);
        if (file_write_dataset(shown, 0) == 0) {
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
    close_all();
    fuzz::expect_no_leak(live);
    return 0;
}
