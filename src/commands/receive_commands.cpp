// The receive command: the form, the window a reception fills, the idle task
// that runs the exchange on the receive port, the live drawing of samples and
// the end of a reception.
//
// Sections: the reception; live drawing; the idle task; the end; the command.
#include "commands/receive_commands.h"

#include "commands/file_commands.h"

#include <cstdio>
#include <cstring>

#include "data/receive.h"
#include "display/colour.h"
#include "display/trace_rows.h"
#include "display/trace_window.h"
#include "gfx/gfx.h"
#include "platform/serial.h"
#include "shell/config.h"
#include "shell/input.h"
#include "shell/messages.h"
#include "ui/menu.h"
#include "ui/pair.h"
#include "ui/window.h"

// --- the reception ------------------------------------------------------------------

namespace {

// The one reception of the program.
struct Reception {
    bool running;
    int task; // idle task slot, -1 none
    int port; // serial port 0..3 from RECEIVEPORT
    Window *window;
    Receiver machine;
    int box;           // message box the abort key shows, 0 none
    FileSpec box_spec; // whose name it shows (the data set may be closed by then)
};

Reception g_rx = {false, -1, -1, nullptr, {}, 0, {}};

// The reception's window, while it is still on the stack showing the data set.
Window *reception_window() {
    Window *w = g_rx.window;
    if (!w || window_index(w) < 0 || trace_window_dataset(w) != g_rx.machine.ds) return nullptr;
    return w;
}

void stop_task() {
    if (g_rx.task >= 0) idle_task_remove(g_rx.task);
    g_rx.task = -1;
    g_rx.running = false;
}

// Ends a reception whose window was closed: its data set went with it.
// Keys can follow one another without an idle step between them, so the
// task may not have seen the close yet. True while a reception runs.
bool reception_alive() {
    if (g_rx.running && !reception_window()) {
        stop_task();
        g_rx.window = nullptr;
    }
    return g_rx.running;
}

// Draws the window again now, with the colour scale of what it shows: idle
// steps run outside the main loop's redraw.
void show_again(Window *w) {
    if (DataSet *ds = trace_window_dataset(w)) build_colour_table(ds);
    trace_window_redraw_all(w);
    redraw_all();
}

// --- live drawing --------------------------------------------------------------------

// True when a window above w covers the screen pixel (y, x).
bool covered(const Window *w, int y, int x) {
    for (int i = window_index(w) + 1; i <= window_top_index(); ++i)
        if (point_in_window(window_at(i), y, x)) return true;
    return false;
}

void draw_sample(void *user, int trace, int column, uint8_t colour) {
    auto *w = static_cast<Window *>(user);
    DataSet *ds = trace_window_dataset(w);
    TracePosition at;
    if (!ds || !trace_position(w, ds, trace, column, &at) || !at.visible) return;
    TraceView v;
    if (trace_view_read(ds, &v) != 0) return;
    // A sample covers zoom_x by zoom_y pixels, as the paint draws it.
    for (int dy = 0; dy < v.zoom_y; ++dy) {
        const int y = w->inner_top + at.y + dy;
        if (y > w->inner_bottom) break;
        for (int dx = 0; dx < v.zoom_x; ++dx) {
            const int x = w->inner_left + at.x + dx;
            if (x > w->inner_right) break;
            if (!covered(w, y, x)) gfx_put_pixel(colour, w->page, y, x);
        }
    }
}

// The traces of a frame are made: the window shows its new rows.
void frame_ready(void *user) {
    auto *w = static_cast<Window *>(user);
    w->state |= WS_CONTENTS;
    if (DataSet *ds = trace_window_dataset(w)) {
        dataset_bind(ds);
        trace_window_row_height(ds);
    }
    show_again(w);
}

// A frame is complete: it is saved where the form said, and shown whole.
int frame_save(void *user, DataSet *ds) {
    const int rc = receive_save(ds);
    if (rc != 0) {
        // Reported once the reception is over; the next frame may still save.
        g_rx.box = MSG_SAVE_FAILED;
        g_rx.box_spec = ds->spec;
    }
    show_again(static_cast<Window *>(user));
    return rc;
}

void finish(int code) {
    stop_task();
    if (Window *w = reception_window()) show_again(w);
    g_rx.window = nullptr;
    if (code != 0) {
        g_rx.box = RECEIVE_ABORT_BOX + code;
        if (g_rx.machine.ds) g_rx.box_spec = g_rx.machine.ds->spec;
    }
    if (g_rx.box != 0) key_queue_push(KEY_RECEIVE_ABORT, 1);
}

} // namespace

// --- the idle task -----------------------------------------------------------------------

bool receive_running() { return reception_alive(); }

int receive_start(Window *w) {
    DataSet *ds = w ? trace_window_dataset(w) : nullptr;
    if (!ds || reception_alive() || receive_dataset_new(ds) != DATASET_OK) return -1;
    const int slot = idle_task_add(g_idle_tasks, IDLE_TASK_SLOTS, receive_step, w);
    if (slot < 0) return -1;
    ReceiveHooks hooks = {frame_ready, draw_sample, frame_save, w};
    receive_init(&g_rx.machine, ds, nullptr, &hooks);
    g_rx.machine.view_word = static_cast<uint16_t>(w->redraw | (w->state << 8));
    g_rx.task = slot;
    g_rx.window = w;
    g_rx.port = g_config.receive_port < 4 ? g_config.receive_port : -1;
    g_rx.running = true;
    g_rx.box = 0;
    return 0;
}

void receive_step() {
    if (!reception_alive()) return;
    Receiver *r = &g_rx.machine;
    // The bytes already waiting are taken in one step, each echoed before the
    // next: a step per byte would leave a fast line waiting on the whole idle
    // round (keyboard, mouse, screen) between two bytes. The burst is short
    // enough for the keys to come through at once.
    int moved = 0;
    for (int i = 0; i < RECEIVE_BURST; ++i) {
        const int m = receive_service(r, g_rx.port);
        moved += m;
        if (receive_over(r)) {
            finish(r->phase == RECEIVE_ABORTED ? r->abort_code : 0);
            return;
        }
        if (!m) break;
    }
    // Nothing on the line: wait for it a little, but never past its next byte.
    if (!moved) serial_wait_input(g_rx.port, RECEIVE_WAIT_MS);
}

void receive_abort(int code) {
    if (!g_rx.running) return;
    finish(code);
}

int receive_report(const char **text) {
    static char name[FILESPEC_NAME_LEN + FILESPEC_EXT_LEN + 2];
    const int box = g_rx.box;
    g_rx.box = 0;
    if (box == 0) return 0;
    if (box == MSG_SAVE_FAILED)
        file_spec_name(&g_rx.box_spec, name, sizeof name); // the file that could not be written
    else
        std::snprintf(name, sizeof name, "%s", g_rx.box_spec.name);
    *text = name;
    return box;
}

// --- the command ---------------------------------------------------------------------------

// The receive spec from RECEIVEPATH: native files in the receive directory.
static void receive_spec(FileSpec *spec) {
    std::memset(spec, 0, sizeof *spec);
    spec->tag = 1;
    std::snprintf(spec->dir, sizeof spec->dir, "%s", g_config.receive_dir);
    std::snprintf(spec->ext, sizeof spec->ext, "%s", g_config.receive_ext);
    spec->kind = FILE_KIND_NATIVE;
}

// F12 of the form, once the overwrite and read-only checks have passed.
static int receive_accept() {
    const FileSpec spec = g_file_form.spec;
    if (!spec.name[0]) return error_box(MSG_RECEIVE_NO_NAME, 0, 0, 0);
    config_set_field(g_config.receive_dir, CONFIG_DIR_MAX, spec.dir);
    config_set_field(g_config.receive_ext, CONFIG_EXT_MAX, spec.ext);
    if (reception_alive()) return -1; // one reception at a time
    file_form_close();
    DataSet *ds = dataset_alloc(file_data_context());
    if (!ds) return -1;
    ds->spec = spec;
    ds->spec.kind = FILE_KIND_NATIVE;
    if (receive_dataset_new(ds) != DATASET_OK || trace_window_open(ds) != TRACE_WINDOW_OK) {
        dataset_close(ds);
        return -1;
    }
    Window *w = trace_window_current();
    if (receive_start(w) != 0) {
        trace_window_close_command(); // the window and its data set go again
        return -1;
    }
    return 0;
}

int cmd_receive() {
    FileSpec spec;
    receive_spec(&spec);
    const int rc = file_form_open(FILE_FORM_RECEIVE, &spec, MSG_RECEIVE_TITLE, receive_accept);
    g_file_form.list_title_msg = MSG_RECEIVE_LIST_TITLE;
    return rc;
}
