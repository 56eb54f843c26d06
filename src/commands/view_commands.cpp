// view_commands - view form, trace attributes, common scale and the load
// into the clipboard. The panel lines are in panel_commands.cpp.
#include "commands/view_commands.h"

#include "commands/edit_commands.h"
#include "commands/file_commands.h"
#include "data/native.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_edit.h"
#include "display/colour.h"
#include "display/trace_rows.h"
#include "display/trace_window.h"
#include "platform/le.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

// --- the view settings form --------------------------------------------------------------------

int view_form_apply(uint8_t *view, ViewForm f, int char_height) {
    // Each stored value is read for comparison before the new one replaces it, so a bit in changed
    // tells that the form differed from the block.
    int changed = 0;
    if (f.zoom_x != le_get_s16(view + VIEW_X_ZOOM) || f.zoom_y != le_get_s16(view + VIEW_Y_ZOOM))
        changed |= VIEW_CHANGED_ZOOM;
    const bool lock = f.lock == 'Y' || f.lock == 'y';
    // With the lock on, entered zooms of 2 and 5 both become 5. This comes before the stores and
    // the row height, so those use the common zoom.
    if (lock) f.zoom_x = f.zoom_y = f.zoom_x > f.zoom_y ? f.zoom_x : f.zoom_y;
    le_put16(view + VIEW_ASPECT_LOCK, lock ? 1 : 0);
    le_put16(view + VIEW_X_ZOOM, static_cast<uint16_t>(f.zoom_x));
    le_put16(view + VIEW_Y_ZOOM, static_cast<uint16_t>(f.zoom_y));
    // Held to 1..255 pixels: zoom 3 with 16-pixel cells gives 48, while zoom 20 would give 320 and
    // is cut to 255.
    long h = static_cast<long>(f.zoom_y) * char_height;
    le_put16(view + VIEW_ROW_HEIGHT, static_cast<uint16_t>(h > 255 ? 255 : h < 1 ? 1 : h));
    if (f.scale_min != le_get_s32(view + VIEW_SCALE_MIN) || f.scale_max != le_get_s32(view + VIEW_SCALE_MAX))
        changed |= VIEW_CHANGED_SCALE;
    le_put32(view + VIEW_SCALE_MIN, static_cast<uint32_t>(f.scale_min));
    le_put32(view + VIEW_SCALE_MAX, static_cast<uint32_t>(f.scale_max));
    if (f.log_base != le_get_s16(view + VIEW_LOG_PARAM)) changed |= VIEW_CHANGED_LOG;
    le_put16(view + VIEW_LOG_PARAM, static_cast<uint16_t>(f.log_base));
    return changed;
}

namespace {

// Working copy that the form fields point into. The view block stays untouched until F12 is
// accepted, so Esc needs no undo.
ViewForm g_view;
// The window the form was opened for; view_accept applies the values to this one without asking
// again which window is current.
Window *g_view_window = nullptr;
// The limits are named objects because the field table stores their addresses.
const int16_t ZOOM_MIN = 1, ZOOM_MAX = 100, LOG_MIN = 0, LOG_MAX = 100;
const int32_t SCALE_LOW = -9999999, SCALE_HIGH = 99999999;
const uint16_t LOCK_LETTERS = MSG_VIEW_LOCK_LETTERS;

int view_accept();
int view_cancel() { return close_window_pair(); }

MenuItem g_view_items[] = {
    {0, MSG_VIEW_FORM_TITLE, nullptr, nullptr},  // title
    {KEY_F12, MSG_ACCEPT, view_accept, nullptr}, // F12: store
    {KEY_ESC, 0, view_cancel, nullptr},          // Esc: the view stays as it was
    {MENU_ANY_KEY, 0, form_type, nullptr},       // every other key: typing
};
Menu g_view_menu = menu_strip(g_view_items, 2);

// The format and the member behind the pointer have to agree: %3d goes with int16_t, %1c with
// char, %9ld with int32_t. Changing a type in ViewForm means changing its row here.
FormField g_view_fields[] = {
    {&g_view_menu, "%3d", &g_view.zoom_x, &ZOOM_MIN, &ZOOM_MAX, 1, 1, 40, MSG_VIEW_X_ZOOM, MSG_FORM_HELP},
    {&g_view_menu, "%3d", &g_view.zoom_y, &ZOOM_MIN, &ZOOM_MAX, 2, 1, 40, MSG_VIEW_Y_ZOOM, MSG_FORM_HELP},
    {&g_view_menu, "%1c", &g_view.lock, &LOCK_LETTERS, nullptr, 3, 1, 40, MSG_VIEW_LOCK, MSG_FORM_HELP},
    {&g_view_menu, "%9ld", &g_view.scale_min, &SCALE_LOW, &SCALE_HIGH, 5, 1, 40, MSG_VIEW_SCALE_MIN, MSG_FORM_HELP},
    {&g_view_menu, "%9ld", &g_view.scale_max, &SCALE_LOW, &SCALE_HIGH, 6, 1, 40, MSG_VIEW_SCALE_MAX, MSG_FORM_HELP},
    {&g_view_menu, "%3d", &g_view.log_base, &LOG_MIN, &LOG_MAX, 8, 1, 40, MSG_VIEW_LOG_BASE, MSG_FORM_HELP},
};
// The leading 6 matches the number of rows in g_view_fields and has to follow when a field is
// added.
Form g_view_form = {6, {0, 1}, MSG_VIEW_FORM_TITLE, g_view_fields, 0, 0};

int view_accept() {
    // A value still being typed has to reach g_view before it is applied. If it is refused, the
    // return comes before the close and the form stays open.
    if (form_commit_edit() != 0) return -1;
    close_window_pair();
    Window *w = g_view_window;
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !ds->view) return -1;
    // The returned change bits are not used here: colour table, layout and redraw follow every
    // accepted form, in that order, once the block holds the new values.
    view_form_apply(ds->view, g_view, cell_h());
    build_colour_table(ds); // thresholds and table from the scale and the logarithm base
    window_layout(w);
    trace_window_redraw_all(w);
    return 0;
}

} // namespace

int cmd_view_settings() {
    Window *w = trace_window_current();
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !ds->view) return -1;
    const uint8_t *v = ds->view;
    // A stored lock of 1 becomes the letter Y, any other value N; view_form_apply turns the letter
    // back into 1 or 0.
    g_view = ViewForm{le_get_s16(v + VIEW_X_ZOOM),
                      le_get_s16(v + VIEW_Y_ZOOM),
                      le_get_s16(v + VIEW_ASPECT_LOCK) == 1 ? 'Y' : 'N',
                      le_get_s32(v + VIEW_SCALE_MIN),
                      le_get_s32(v + VIEW_SCALE_MAX),
                      le_get_s16(v + VIEW_LOG_PARAM)};
    g_view_window = w;
    // The form object is static and would otherwise reopen at the field where it was left.
    g_view_form.current = 0;
    return file_form_pair(&g_view_form, &g_view_menu, nullptr);
}

// --- trace attributes ------------------------------------------------------------------------------

namespace {

// The masks outlive the command, because range_choose is given their address and the done handler
// reads them later. Commands that name the same mask share its value.
uint16_t g_log_mask = TRACE_KIND_MASK;   // L and N
uint16_t g_scale_mask = TRACE_KIND_MASK; // T, U and D
uint16_t g_hide_mask = TRACE_KIND_MASK;  // S and H

// One row per attribute command.
struct Attribute {
    int16_t prompt;
    uint16_t *mask;
    uint16_t bit;
    bool set;
    bool rebuild_colours; // L and U
    bool renumber;        // S and H
};
// Indexed by the enum below, so both must keep the same order: HIDE is 5 and picks the row with
// prompt 306. Paired commands differ in whether they set or clear the same bit.
const Attribute ATTRIBUTES[] = {
    {300, &g_log_mask, TRACE_LOG, true, true, false},          // L
    {299, &g_log_mask, TRACE_LOG, false, false, false},        // N
    {301, &g_scale_mask, TRACE_OWN_RANGE, true, false, false}, // T
    {302, &g_scale_mask, TRACE_OWN_RANGE, false, true, false}, // U
    {305, &g_hide_mask, TRACE_HIDDEN, false, false, true},     // S
    {306, &g_hide_mask, TRACE_HIDDEN, true, false, true},      // H
};
enum { LOG, LINEAR, OWN, COMMON, SHOW, HIDE };
// Carries the chosen command over to attribute_done, which receives only window, data set and
// region.
int g_attribute = LOG;

int attribute_done(Window *w, DataSet *ds, TraceRegion r) {
    const Attribute &a = ATTRIBUTES[g_attribute];
    // For U this clears TRACE_OWN_RANGE on the chosen run, for the kinds in g_scale_mask. The
    // flags are changed first, so that the colour table is built from the new ones.
    traces_flag_run(ds, r.first_trace, r.rows, *a.mask, a.bit, a.set);
    if (a.rebuild_colours) build_colour_table(ds);
    // Renumbering is asked for by S and H alone: a hidden trace has row -1, so the rows behind it
    // shift.
    edit_after_change(w, ds, a.renumber);
    return 0;
}

int attribute_command(int which) {
    g_attribute = which;
    const Attribute &a = ATTRIBUTES[which];
    return range_choose(RangeChoice{a.prompt, nullptr, nullptr, a.mask, nullptr, attribute_done, true});
}

int common_done(Window *w, DataSet *ds, TraceRegion r) {
    if (!ds->view) return -1;
    // The present limits go in as starting values and are written back as common_scale leaves
    // them.
    int32_t low = le_get_s32(ds->view + VIEW_SCALE_MIN), high = le_get_s32(ds->view + VIEW_SCALE_MAX);
    common_scale(ds, r.first_trace, r.rows, g_scale_mask, &low, &high);
    le_put32(ds->view + VIEW_SCALE_MIN, static_cast<uint32_t>(low));
    le_put32(ds->view + VIEW_SCALE_MAX, static_cast<uint32_t>(high));
    build_colour_table(ds);
    trace_window_redraw_all(w);
    return 0;
}

// A colour-band view is one image: its scale comes from every data trace
// at once, without a choice.
int image_scale(Window *w, DataSet *ds) {
    // common_done takes its mask from the global, so it is swapped for this one call and put back
    // on success and failure alike.
    const uint16_t keep = g_scale_mask;
    g_scale_mask = TRACE_DATA;
    const int rc = common_done(w, ds, TraceRegion{ds->first_trace, 0, le_get_s16(ds->view + VIEW_ROWS), 0});
    g_scale_mask = keep;
    return rc;
}

} // namespace

int cmd_attr_log() { return attribute_command(LOG); }
int cmd_attr_linear() { return attribute_command(LINEAR); }
int cmd_attr_own() { return attribute_command(OWN); }
int cmd_attr_common() { return attribute_command(COMMON); }
int cmd_attr_show() { return attribute_command(SHOW); }
int cmd_attr_hide() { return attribute_command(HIDE); }

int cmd_common_scale() {
    Window *w = trace_window_current();
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !ds->view) return -1;
    if (le_get_s16(ds->view + VIEW_KIND) == VIEW_TYPE_BANDS) return image_scale(w, ds);
    return range_choose(RangeChoice{307, nullptr, nullptr, &g_scale_mask, nullptr, common_done, true});
}

// --- load into the clipboard ------------------------------------------------------------------------

static Window *g_load_window = nullptr;

static int load_action() {
    // Copied before the form closes; the same copy later names the file in the failure box, after
    // clip is gone.
    FileSpec spec = g_file_form.spec;
    file_form_close();
    DataSet *current = trace_window_dataset(g_load_window);
    // With no data set in the window, the null context makes dataset_alloc fall back on the
    // default one.
    DataSet *clip = dataset_alloc(current ? current->ctx : nullptr);
    if (!clip) return -1;
    clip->spec = spec;
    clip->spec.kind = FILE_KIND_NATIVE;
    if (dataset_open_native(clip) != DATASET_OK) {
        // Also takes the half-made data set off the list of open ones.
        dataset_close(clip);
        return file_name_box(MSG_LOAD_FAILED, &spec);
    }
    dataset_statistics(clip);
    // From here on the clipboard holds clip, so it is not closed in this function.
    edit_set_clipboard(clip);
    trace_window_redraw_all(g_load_window);
    return 0;
}

int cmd_load_clipboard() {
    g_load_window = trace_window_current();
    if (!g_load_window) return -1;
    FileSpec spec;
    file_load_spec(&spec);
    spec.kind = FILE_KIND_NATIVE;
    return file_form_open(FILE_FORM_LOAD, &spec, MSG_FILE_TITLE_OPEN, load_action);
}
