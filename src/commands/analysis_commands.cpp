// The Transforms menu's commands: the range commands W and R, the modes H,
// B and S, and the forms and lists they open.
//
// Sections: modes; W and its parameter form; the filter viewer; H; B; S
// with its rule submenu and forms; R and its option list.
#include "commands/analysis_commands.h"

#include <algorithm>
#include <cstdio>

#include "analysis/analyse.h"
#include "analysis/basis.h"
#include "analysis/filter.h"
#include "analysis/select.h"
#include "commands/analysis_settings.h"
#include "commands/file_commands.h"
#include "data/dataset.h"
#include "data/panel.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "display/colour.h"
#include "display/selection.h"
#include "display/tf_plane.h"
#include "display/trace_cursor.h"
#include "display/trace_window.h"
#include "platform/le.h"
#include "shell/config.h"
#include "shell/messages.h"
#include "ui/form.h"
#include "ui/list.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

namespace {

constexpr int KEY_DEL = 0x5300;

// --- modes ------------------------------------------------------------------------------------

// The mode running in a trace-table window: its strip shows `menu` instead of `saved`.
struct Mode {
    Window *window = nullptr;
    Window *strip = nullptr;
    Menu *menu = nullptr;
    Menu *saved = nullptr;
    void (*on_leave)(DataSet *ds) = nullptr;
};
Mode g_mode;

bool mode_running() { return g_mode.strip && window_index(g_mode.strip) >= 0 && g_mode.strip->menu == g_mode.menu; }

// The data set of the window the mode runs in, or null when it is gone.
DataSet *mode_dataset() {
    if (!mode_running() || window_index(g_mode.window) < 0) return nullptr;
    return trace_window_dataset(g_mode.window);
}

// Puts `menu` into the strip of the current trace-table window. -1 when
// there is none, or a mode or a selection runs already.
int mode_enter(Menu *menu, void (*on_leave)(DataSet *)) {
    Window *w = trace_window_current();
    if (!w || window_current() != w || mode_running() || selection_active() || comment_mode_active()) return -1;
    Window *strip = window_at(window_index(w) - 1);
    if (!strip || !(strip->flags & WF_MENU)) return -1;
    g_mode = Mode{w, strip, menu, strip->menu, on_leave};
    strip->menu = menu;
    menu->current = 0;
    menu->pointed = -1;
    window_open(strip);
    strip->redraw |= WR_ALL;
    return 0;
}

int mode_leave() {
    if (!mode_running()) {
        g_mode = Mode{};
        return -1;
    }
    DataSet *ds = mode_dataset();
    if (ds && g_mode.on_leave) g_mode.on_leave(ds);
    g_mode.strip->menu = g_mode.saved;
    window_open(g_mode.strip);
    g_mode.strip->redraw |= WR_ALL;
    if (ds) trace_window_redraw_all(g_mode.window);
    g_mode = Mode{};
    return 0;
}

// The trace a mode's Enter or click is about: a click has just picked one,
// Enter takes the cursor's.
int mode_trace(const DataSet *ds, int *sample) {
    const bool click = main_loop_current_key() == MOUSE_RELEASE;
    *sample = click ? ds->picked_sample : ds->cursor_sample;
    return click ? ds->selected_trace : ds->cursor_trace;
}

// Frequency order and the packet-boundary marks, as the modes that look at
// packets want them.
void packets_shown(Window *w, DataSet *ds) {
    trace_window_set_order(w, ORDER_FREQUENCY);
    if (ds->panel) ds->panel[PANEL_BOUNDARIES] = 1;
    trace_window_redraw_all(w);
}

// --- forms --------------------------------------------------------------------------------------

// Closes the current pair when it shows form.
int form_close_if(Form *form) {
    Window *c = window_current();
    if (c && c->context == form) close_window_pair();
    return 0;
}

// F12 of the forms below: take the edit text, close, redraw the window below.
int form_accept_close(Form *form) {
    if (form_commit_edit() != 0) return -1;
    form_close_if(form);
    if (Window *w = trace_window_current()) trace_window_redraw_all(w);
    return 0;
}

// --- W: packet analysis --------------------------------------------------------------------------

// A level trace of the run carries the transform bit and is passed over by
// the engine; a failed trace stops the run after its error box, and the
// renumbering, the common scale and the order are put right all the same.
// The traces are analysed on every processor; the results are the same.
int analyse_done(int first, int, int rows, int) {
    Window *w = trace_window_current();
    DataSet *ds = trace_window_dataset(w);
    if (!ds) return -1;
    const int rc = analysis_run_range(ds, first, rows, *analysis_settings(), analysis_jobs_available());
    build_colour_table(ds);
    trace_window_redraw_all(w);
    return rc == ANALYSIS_OK ? 0 : -1;
}

const MenuItem ANALYSE_EXTRA[] = {
    {'A', MSG_ALL, selection_all_command, nullptr},
    {'P', MSG_PARAMETERS_KEY, cmd_analysis_params, nullptr},
};

// The analysis parameter form: the filter as one of the 17 labels, the levels 1..8.
constexpr uint16_t FILTER_CHOICES[] = {390, 391, 392, 393, 394, 395, 396, 397, 398,
                                       399, 400, 401, 402, 403, 404, 405, 406, 0};
constexpr int16_t LEVELS_MIN = 1, LEVELS_MAX = ANALYSIS_MAX_LEVELS;
Form g_params_form;
int params_accept() { return form_accept_close(&g_params_form); }
int params_close() { return form_close_if(&g_params_form); }

// The viewer's key is V only while the filter field is current (no label
// holds the letter elsewhere); in the levels field V is an ordinary key.
MenuItem g_params_filter_items[] = {
    {0, MSG_PARAMS_STRIP, nullptr, nullptr},
    {KEY_F12, MSG_ACCEPT, params_accept, nullptr},
    {'V', MSG_VIEWER_KEY, cmd_filter_viewer, nullptr},
    {KEY_ESC, 0, params_close, nullptr},
    {MENU_ANY_KEY, 0, form_type, nullptr},
};
Menu g_params_filter_menu = menu_strip(g_params_filter_items, 3);
MenuItem g_params_items[] = {
    {0, MSG_PARAMS_STRIP, nullptr, nullptr},
    {KEY_F12, MSG_ACCEPT, params_accept, nullptr},
    {KEY_ESC, 0, params_close, nullptr},
    {MENU_ANY_KEY, 0, form_type, nullptr},
};
Menu g_params_menu = menu_strip(g_params_items, 2);

FormField g_params_fields[] = {
    {&g_params_filter_menu, "%3s", nullptr, FILTER_CHOICES, nullptr, 1, 2, 24, MSG_FILTER_LABEL, MSG_PARAMS_HELP},
    {&g_params_menu, "%2d", nullptr, &LEVELS_MIN, &LEVELS_MAX, 3, 2, 24, MSG_LEVELS_LABEL, MSG_PARAMS_HELP},
};
Form g_params_form_init = {2, {0, 1}, MSG_PARAMS_TITLE, g_params_fields, 0, 0};

// --- the filter viewer -----------------------------------------------------------------------------

Window *g_viewer = nullptr; // the viewer's trace-table window while it is open

bool viewer_open() { return g_viewer && window_index(g_viewer) >= 0 && trace_window_dataset(g_viewer); }

// The trace whose row is the current filter carries the highlight bit, no other.
void viewer_highlight(DataSet *ds) {
    NodeEntry *t = ds->directory.entries;
    for (int i = ds->first_trace; i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        uint8_t *b = dataset_block(ds, i);
        t = ds->directory.entries;
        if (!b) continue;
        uint16_t flags = static_cast<uint16_t>(trace_flags(b) & ~TRACE_HIGHLIGHT);
        if (trace_get16(b, TRC_ROW) == analysis_settings()->filter) flags |= TRACE_HIGHLIGHT;
        trace_set16(b, TRC_FLAGS, static_cast<int16_t>(flags));
    }
    trace_window_redraw_all(g_viewer);
}

// A waveform file saved without a common scale gets the range of its traces,
// so that the waveforms show.
void viewer_scale(DataSet *ds) {
    if (!ds->view || le_get_s32(ds->view + VIEW_SCALE_MAX) > le_get_s32(ds->view + VIEW_SCALE_MIN)) return;
    bool any = false;
    int32_t low = 0, high = 0;
    NodeEntry *t = ds->directory.entries;
    for (int i = ds->first_trace; i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        const uint8_t *b = dataset_block(ds, i);
        t = ds->directory.entries;
        if (!b) continue;
        const int32_t lo = trace_get32(b, TRC_BASE), hi = trace_get32(b, TRC_MAX);
        low = any ? std::min(low, lo) : lo;
        high = any ? std::max(high, hi) : hi;
        any = true;
    }
    if (!any || high <= low) return;
    le_put32(ds->view + VIEW_SCALE_MIN, static_cast<uint32_t>(low));
    le_put32(ds->view + VIEW_SCALE_MAX, static_cast<uint32_t>(high));
    build_colour_table(ds);
}

int viewer_pick() {
    if (!viewer_open()) return -1;
    DataSet *ds = trace_window_dataset(g_viewer);
    int sample = 0;
    const int trace = mode_trace(ds, &sample);
    const uint8_t *b = trace > 0 ? dataset_block(ds, trace) : nullptr;
    if (!b) return -1;
    const int row = trace_get16(b, TRC_ROW);
    if (row < 0 || row >= FILTER_COUNT) return -1;
    analysis_settings()->filter = static_cast<int16_t>(row);
    viewer_highlight(ds);
    // The form under the viewer shows the new label when it is drawn again.
    for (int i = window_top_index(); i >= 0; --i)
        if (window_at(i)->context == &g_params_form) window_at(i)->redraw |= WR_ALL;
    return 0;
}

int viewer_close() {
    if (!viewer_open() || window_current() != g_viewer) return -1;
    close_window_pair();
    g_viewer = nullptr;
    if (Window *below = window_current()) below->redraw |= WR_ALL;
    return 0;
}

int viewer_title(Window *) {
    std::snprintf(ui_text, UI_TEXT_SIZE, "%s", msg_text(MSG_FILTER_LABEL));
    return 1;
}

MenuItem g_viewer_items[] = {
    {0, MSG_FILTER_LABEL, nullptr, nullptr},      {KEY_ENTER, MSG_VIEWER_PICK, viewer_pick, nullptr},
    {KEY_F12, MSG_ACCEPT, viewer_close, nullptr}, {MOUSE_RELEASE, 0, viewer_pick, nullptr},
    {KEY_ESC, 0, viewer_close, nullptr},
};
Menu g_viewer_menu = menu_strip(g_viewer_items, 3);

// --- H: the time-frequency plane ---------------------------------------------------------------------

int plane_choose() {
    DataSet *ds = mode_dataset();
    if (!ds) return -1;
    int sample = 0;
    const int trace = mode_trace(ds, &sample);
    const uint8_t *b = trace > 0 ? dataset_block(ds, trace) : nullptr;
    if (!b || !(trace_flags(b) & (TRACE_LEVEL | TRACE_BASIS))) return -1;
    // A piece split off a level trace keeps the kind but has no packets to tile.
    BasisRef ref;
    if (basis_find(ds, trace, &ref) < 0) return -1;
    Window *w = g_mode.window;
    if (tf_open(ds, trace, MSG_PLANE_STATUS, tf_log_base) != TF_OK) {
        trace_window_redraw_all(w);
        return -1;
    }
    trace_window_set_order(w, ORDER_FREQUENCY);
    if (ds->panel) ds->panel[PANEL_BOUNDARIES] = 1;
    return 0;
}

MenuItem g_plane_mode_items[] = {
    {0, MSG_PLANE_TITLE, nullptr, nullptr},     {KEY_ENTER, MSG_PLANE_PICK, plane_choose, nullptr},
    {KEY_F12, MSG_ACCEPT, mode_leave, nullptr}, {MOUSE_RELEASE, 0, plane_choose, nullptr},
    {KEY_ESC, 0, mode_leave, nullptr},
};
Menu g_plane_mode_menu = menu_strip(g_plane_mode_items, 3);

// --- B: basis building --------------------------------------------------------------------------------

void basis_leave(DataSet *ds) { basis_clear_chosen(ds); }

// A run that does not tile its trace keeps its choices (and the mode), so
// the user can correct them; the runs that did tile are built.
int basis_build_command() {
    DataSet *ds = mode_dataset();
    if (!ds) return -1;
    if (basis_build_all(ds) != 0) {
        trace_window_redraw_all(g_mode.window);
        return -1;
    }
    dataset_statistics(ds);
    build_colour_table(ds);
    return mode_leave();
}

MenuItem g_basis_mode_items[] = {
    {0, MSG_BASIS_TITLE, nullptr, nullptr},
    {KEY_ENTER, MSG_BASIS_PICK, basis_select_at_cursor, nullptr},
    {KEY_F12, MSG_ACCEPT, basis_build_command, nullptr},
    {MOUSE_RELEASE, 0, basis_select_at_cursor, nullptr},
    {KEY_ESC, 0, mode_leave, nullptr},
};
Menu g_basis_mode_menu = menu_strip(g_basis_mode_items, 3);

// --- S: coefficient selection ----------------------------------------------------------------------------

int manual_done(int first, int first_sample, int rows, int samples);
int auto_done(int first, int first_sample, int rows, int samples);
int delete_done(int first, int first_sample, int rows, int samples);
int rule_energy();
int rule_count();
int rule_threshold();

void rule_menu_state(Menu *m) {
    menu_set_checked(m->items, m->shown_count, MSG_RULE_ENERGY, analysis_settings()->selection_rule == RULE_ENERGY);
    menu_set_checked(m->items, m->shown_count, MSG_RULE_COUNT, analysis_settings()->selection_rule == RULE_COUNT);
    menu_set_checked(m->items, m->shown_count, MSG_RULE_THRESHOLD,
                     analysis_settings()->selection_rule == RULE_THRESHOLD);
}

MenuItem g_rule_items[] = {
    {'E', MSG_RULE_ENERGY, rule_energy, nullptr},
    {'C', MSG_RULE_COUNT, rule_count, nullptr},
    {'T', MSG_RULE_THRESHOLD, rule_threshold, nullptr},
};
Menu g_rule_menu = menu_pulldown(g_rule_items, 3, rule_menu_state);

const MenuItem AUTO_EXTRA[] = {
    {'A', MSG_ALL, selection_all_command, nullptr},
    {'O', MSG_OPTIONS, menu_enter_command, &g_rule_menu},
};
const MenuItem DELETE_EXTRA[] = {
    {'A', MSG_ALL, selection_all_command, nullptr},
};

int start_manual() {
    return selection_start(MSG_MANUAL_TITLE, MSG_MANUAL_ANCHOR, MSG_MANUAL_CORNER, SELECT_RECT, manual_done, nullptr,
                           0);
}
int start_auto() {
    return selection_start(MSG_AUTO_TITLE, MSG_FIRST_TRACE, MSG_LAST_TRACE, SELECT_ROWS, auto_done, AUTO_EXTRA, 2);
}
int start_delete() {
    return selection_start(MSG_DELETE_TITLE, MSG_REGION_ANCHOR, MSG_REGION_CORNER, SELECT_RECT, delete_done,
                           DELETE_EXTRA, 1);
}

// The selection ran in the mode's window; it is current again here.
DataSet *choice_dataset(Window **w) {
    *w = trace_window_current();
    return trace_window_dataset(*w);
}

// After the segments changed: statistics, subset energies, redraw.
void segments_changed(Window *w, DataSet *ds) {
    dataset_statistics(ds);
    update_subset_energies(ds);
    trace_window_redraw_all(w);
}

int manual_done(int first, int first_sample, int, int samples) {
    Window *w = nullptr;
    DataSet *ds = choice_dataset(&w);
    if (!ds) return -1;
    const uint8_t *b = dataset_block(ds, first);
    int rc = 0;
    if (b && first_sample < trace_count(b)) {
        if (first_sample + samples > trace_count(b)) samples = trace_count(b) - first_sample;
        if (samples >= 1 && selection_add_segment(ds, first, first_sample, samples) <= 0) rc = -1;
    }
    segments_changed(w, ds);
    start_manual();
    return rc;
}

// The rule runs on every processor; the segments are the same.
int auto_done(int first, int, int rows, int) {
    Window *w = nullptr;
    DataSet *ds = choice_dataset(&w);
    if (!ds) return -1;
    const int rc = selection_auto(ds, first, rows, *analysis_settings(), analysis_jobs_available());
    trace_window_redraw_all(w);
    start_auto();
    return rc == SELECT_OK ? 0 : -1;
}

int delete_done(int first, int first_sample, int rows, int samples) {
    Window *w = nullptr;
    DataSet *ds = choice_dataset(&w);
    if (!ds) return -1;
    const int rc = node_clear_region(ds, first, first_sample, rows, samples);
    segments_changed(w, ds);
    start_delete();
    return rc == 0 ? 0 : -1;
}

// The rule's parameter form: one per-cent field.
constexpr float SHARE_MIN = 0.0f, SHARE_MAX = 100.0f;
Form g_rule_form;
int rule_accept() { return form_accept_close(&g_rule_form); }
int rule_close() { return form_close_if(&g_rule_form); }
MenuItem g_rule_form_items[] = {
    {0, MSG_RULE_FORM_TITLE, nullptr, nullptr},
    {KEY_F12, MSG_ACCEPT, rule_accept, nullptr},
    {KEY_ESC, 0, rule_close, nullptr},
    {MENU_ANY_KEY, 0, form_type, nullptr},
};
Menu g_rule_form_menu = menu_strip(g_rule_form_items, 2);
FormField g_rule_field = {&g_rule_form_menu, "%5.2f", nullptr, &SHARE_MIN, &SHARE_MAX, 1, 2, 44, 0, 0};

int rule_form(int16_t rule, float *value, int label) {
    analysis_settings()->selection_rule = rule;
    g_rule_field.value = value;
    g_rule_field.label = static_cast<int16_t>(label);
    g_rule_form = Form{1, {0, 1}, MSG_RULE_FORM_TITLE, &g_rule_field, 0, 0};
    return file_form_pair(&g_rule_form, &g_rule_form_menu, nullptr);
}
int rule_energy() { return rule_form(RULE_ENERGY, &analysis_settings()->energy_share, MSG_ENERGY_LABEL); }
int rule_count() { return rule_form(RULE_COUNT, &analysis_settings()->count_share, MSG_COUNT_LABEL); }
int rule_threshold() { return rule_form(RULE_THRESHOLD, &analysis_settings()->threshold, MSG_THRESHOLD_LABEL); }

int selection_manual_command() { return mode_dataset() ? start_manual() : -1; }
int selection_auto_command() { return mode_dataset() ? start_auto() : -1; }
int selection_delete_command() { return mode_dataset() ? start_delete() : -1; }

MenuItem g_selection_mode_items[] = {
    {0, MSG_SELECTION_STRIP, nullptr, nullptr},           {'N', MSG_SEL_MANUAL, selection_manual_command, nullptr},
    {'A', MSG_SEL_AUTO, selection_auto_command, nullptr}, {KEY_DEL, MSG_SEL_DELETE, selection_delete_command, nullptr},
    {KEY_F12, MSG_ACCEPT, mode_leave, nullptr},           {KEY_ESC, 0, mode_leave, nullptr},
};
Menu g_selection_mode_menu = menu_strip(g_selection_mode_items, 5);

// --- R: reconstruction -----------------------------------------------------------------------------------

// The end of the data set ends the run like any other last trace: the
// statistics are refreshed and the window redrawn; the traces are
// reconstructed on every processor with the same results.
int reconstruct_done(int first, int, int rows, int) {
    Window *w = trace_window_current();
    DataSet *ds = trace_window_dataset(w);
    if (!ds) return -1;
    const int rc = reconstruct_range(ds, first, rows, analysis_settings()->reconstruction, analysis_jobs_available());
    build_colour_table(ds);
    trace_window_redraw_all(w);
    return rc == SELECT_OK ? 0 : -1;
}

const MenuItem RECONSTRUCT_EXTRA[] = {
    {'A', MSG_ALL, selection_all_command, nullptr},
    {'P', MSG_PARAMETERS_KEY, cmd_reconstruct_options, nullptr},
};

// The option list: item 0 is bit 0, item 1 bit 1, checked while set.
constexpr uint16_t OPTION_BITS[] = {RECONSTRUCT_REPLACE, RECONSTRUCT_KEPT_ONLY};
constexpr int OPTION_COUNT = 2;
char g_option_storage[2 * 64];
ListDescriptor g_option_list;

Window *option_window() {
    Window *c = window_current();
    return c && c->context == &g_option_list ? c : nullptr;
}

int option_toggle() {
    Window *w = option_window();
    ListDescriptor &d = g_option_list;
    if (!w || !d.item_flags || d.current < 0 || d.current >= d.count) return -1;
    d.item_flags[d.current] ^= ITEM_CHECKED;
    list_item_draw(w);
    return 0;
}

int option_accept() {
    Window *w = option_window();
    ListDescriptor &d = g_option_list;
    if (!w || !d.item_flags) return -1;
    uint16_t bits = 0;
    for (int i = 0; i < OPTION_COUNT && i < d.count; ++i)
        if (d.item_flags[i] & ITEM_CHECKED) bits |= OPTION_BITS[i];
    analysis_settings()->reconstruction = bits;
    close_window_pair();
    if (Window *tw = trace_window_current()) trace_window_redraw_all(tw);
    return 0;
}

int option_close() { return option_window() ? close_window_pair() : -1; }

MenuItem g_option_items[] = {
    {0, MSG_OPTIONS_STRIP, nullptr, nullptr}, {KEY_F12, MSG_ACCEPT, option_accept, nullptr},
    {KEY_ENTER, 0, option_toggle, nullptr},   {MOUSE_RELEASE, 0, option_toggle, nullptr},
    {KEY_ESC, 0, option_close, nullptr},
};
Menu g_option_menu = menu_strip(g_option_items, 2);

// Fill routine: the two texts, checked by the current bits.
int option_fill(Window *w) {
    ListDescriptor &d = g_option_list;
    // The names live in the list's own static storage (a prepared list's
    // storage stays the caller's).
    long used = 0;
    d.count = 0;
    for (const int label : {MSG_OPTION_REPLACE, MSG_OPTION_KEPT}) {
        const int n = std::snprintf(g_option_storage + used, sizeof g_option_storage - used, "%s", msg_text(label));
        used += std::min<long>(n, static_cast<long>(sizeof g_option_storage) - used - 1) + 1;
        ++d.count;
    }
    d.storage = g_option_storage;
    d.storage_used = used;
    if (list_fill_prepared(w) != 0) return -1;
    for (int i = 0; i < OPTION_COUNT && i < d.count; ++i)
        if (analysis_settings()->reconstruction & OPTION_BITS[i]) d.item_flags[i] |= ITEM_CHECKED;
    d.current = 0;
    return 0;
}

} // namespace

// --- modes ---------------------------------------------------------------------------------------------

bool analysis_mode_active() { return mode_running(); }
void analysis_mode_leave() { mode_leave(); }

// --- W ---------------------------------------------------------------------------------------------------

int cmd_analyse() {
    if (mode_running()) return -1;
    return selection_start(MSG_ANALYSE_TITLE, MSG_FIRST_TRACE, MSG_LAST_TRACE, SELECT_ROWS, analyse_done, ANALYSE_EXTRA,
                           2);
}

int cmd_analysis_params() {
    g_params_fields[0].value = &analysis_settings()->filter;
    g_params_fields[1].value = &analysis_settings()->levels;
    g_params_form = g_params_form_init;
    return file_form_pair(&g_params_form, &g_params_filter_menu, nullptr);
}

int cmd_filter_viewer() {
    if (viewer_open()) return -1;
    // The filter field's V: with a label half typed the letter is typing.
    if (form_edit_text()[0]) return form_type();
    FileSpec spec{};
    std::snprintf(spec.dir, sizeof spec.dir, "%s", g_config.capdir);
    std::snprintf(spec.name, sizeof spec.name, "_WPTFLTR");
    std::snprintf(spec.ext, sizeof spec.ext, "rvl");
    spec.kind = FILE_KIND_NATIVE;
    if (file_open_spec(&spec) != 0) return -1; // the load path has said why
    Window *w = trace_window_current();
    DataSet *shown = trace_window_dataset(w);
    if (!shown) return -1;
    g_viewer = w;
    w->title_slot = viewer_title;
    viewer_scale(shown);
    // The colours of a first trace-table window: deeper in the stack the
    // background may take the colour of the highlighted waveform.
    const AttribTriple &a = g_config.attrib[0];
    w->highlight = a.highlight;
    w->normal = w->current = a.normal;
    w->emphasis = a.emphasis;
    Window *strip = window_at(window_index(w) - 1);
    if (strip && (strip->flags & WF_MENU)) {
        strip->menu = &g_viewer_menu;
        strip->redraw |= WR_ALL;
    }
    viewer_highlight(shown);
    return 0;
}

// --- H ---------------------------------------------------------------------------------------------------

int cmd_plane_mode() {
    if (mode_enter(&g_plane_mode_menu, nullptr) != 0) return -1;
    trace_window_redraw_all(g_mode.window);
    return 0;
}

// --- B ---------------------------------------------------------------------------------------------------

int cmd_basis_mode() {
    if (mode_enter(&g_basis_mode_menu, basis_leave) != 0) return -1;
    packets_shown(g_mode.window, mode_dataset());
    return 0;
}

int basis_select_at_cursor() {
    DataSet *ds = mode_dataset();
    if (!ds || g_mode.menu != &g_basis_mode_menu) return -1;
    if (!ds->view || le_get_s16(ds->view + VIEW_COEF_ORDER) != ORDER_FREQUENCY) return 0;
    int sample = 0;
    const int trace = mode_trace(ds, &sample);
    if (trace <= 0 || !dataset_block(ds, trace)) return 0;
    const int rc = basis_choose(ds, trace, sample);
    trace_window_redraw_all(g_mode.window);
    return rc == 0 ? 0 : -1;
}

// --- S ---------------------------------------------------------------------------------------------------

int cmd_selection_mode() {
    if (mode_enter(&g_selection_mode_menu, nullptr) != 0) return -1;
    trace_window_redraw_all(g_mode.window);
    return 0;
}

// --- R ---------------------------------------------------------------------------------------------------

int cmd_reconstruct() {
    if (mode_running()) return -1;
    return selection_start(MSG_RECONSTRUCT_TITLE, MSG_FIRST_TRACE, MSG_LAST_TRACE, SELECT_ROWS, reconstruct_done,
                           RECONSTRUCT_EXTRA, 2);
}

int cmd_reconstruct_options() {
    ListDescriptor &d = g_option_list;
    d = ListDescriptor{};
    d.flags = LIST_NO_SORT | LIST_INDENT;
    d.title = msg_text(MSG_OPTIONS_TITLE);
    d.storage = g_option_storage;
    d.rows_per_item = 1;
    d.item_width = 34;
    d.columns = 1;
    d.rows = OPTION_COUNT;
    list_open(&d);
    const int rc = open_window_pair(
        {.content = &g_list_template, .strip = &g_option_menu, .open_slot = option_fill, .context = &d});
    if (rc < 0) {
        if (option_window()) close_window_pair();
        return -1;
    }
    return 0;
}
