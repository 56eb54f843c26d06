// choice - the range choice of the trace commands and the check lists.
#include "commands/choice.h"

#include <cstdio>
#include <cstring>

#include "data/trace_code.h"
#include "display/selection.h"
#include "display/trace_cursor.h"
#include "display/trace_window.h"
#include "platform/le.h"
#include "shell/messages.h"
#include "ui/form.h"
#include "ui/list.h"
#include "ui/menu.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

// --- the range choice -------------------------------------------------------------------

namespace {

// Runs two kinds of dialog that report through callbacks. A range choice copies the caller's
// request, builds an options submenu from what it offers, starts a selection and hands the
// resulting region to done. A check list copies its request, keeps the marks in the list's item
// flags while open, and writes them to the caller's array only on acceptance. Both keep state in
// file-level variables, so the caller's pointers must stay valid after the opening call returns.
RangeChoice g_choice;       // the choice running (one at a time, like the selection)
MenuItem g_option_items[5]; // built per choice from what it offers
Menu g_option_menu = menu_pulldown(g_option_items, 0);

// A null region_mode counts as whole traces.
int kind_of(const RangeChoice &c) { return c.region_mode && *c.region_mode == REGION_PART ? SELECT_RECT : SELECT_ROWS; }

int start_selection();

int on_selected(int first, int first_sample, int rows, int samples) {
    Window *w = trace_window_current();
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !ds->view) return -1;
    // Whole traces override the reported sample span: with 512 columns, three rows from row 4
    // become first 4, first_sample 0, rows 3, samples 512.
    if (kind_of(g_choice) == SELECT_ROWS) {
        first_sample = 0;
        samples = le_get_s16(ds->view + VIEW_COLUMNS);
    }
    const int rc = g_choice.done ? g_choice.done(w, ds, TraceRegion{first, first_sample, rows, samples}) : 0;
    // done may change the current window or start another selection; the choice repeats only if
    // neither happened.
    if (g_choice.again && trace_window_current() == w && !selection_active()) start_selection();
    return rc;
}

// Updates the caller's mode and the running selection together, because on_selected reads the mode
// again to interpret the result.
int set_whole() {
    if (g_choice.region_mode) *g_choice.region_mode = REGION_WHOLE;
    selection_set_kind(SELECT_ROWS);
    return 0;
}

int set_region() {
    if (g_choice.region_mode) *g_choice.region_mode = REGION_PART;
    selection_set_kind(SELECT_RECT);
    return 0;
}

int toggle_clip() {
    if (g_choice.clip) *g_choice.clip = *g_choice.clip ? 0 : 1;
    return 0;
}

// The kinds a mask can name, with their item labels.
constexpr uint16_t KIND_BITS[] = {TRACE_DATA, TRACE_LEVEL, TRACE_TRANSFORM, TRACE_RECONSTRUCTED, TRACE_BASIS};
// Runs parallel to KIND_BITS: entry i labels bit i.
constexpr uint16_t KIND_LABELS[] = {284, 285, 286, 287, 288};
static_assert(sizeof KIND_BITS / sizeof KIND_BITS[0] == sizeof KIND_LABELS / sizeof KIND_LABELS[0]);
constexpr int KIND_COUNT = sizeof KIND_BITS / sizeof KIND_BITS[0];
uint8_t g_kind_checks[KIND_COUNT];
constexpr int MSG_KINDS_TITLE = 289;

void kinds_accepted() {
    if (!g_choice.mask) return;
    // Bits outside the kinds survive. TRACE_TRANSFORM is cleared by name as well, so unchecking it
    // works whether or not TRACE_KIND_MASK covers it.
    uint16_t m = static_cast<uint16_t>(*g_choice.mask & ~TRACE_KIND_MASK & ~TRACE_TRANSFORM);
    for (int i = 0; i < KIND_COUNT; ++i)
        if (g_kind_checks[i]) m = static_cast<uint16_t>(m | KIND_BITS[i]);
    *g_choice.mask = m;
}

int edit_kinds() {
    if (!g_choice.mask) return -1;
    // The checks start from the current mask; the caller's mask stays untouched until
    // kinds_accepted runs.
    for (int i = 0; i < KIND_COUNT; ++i) g_kind_checks[i] = (*g_choice.mask & KIND_BITS[i]) ? 1 : 0;
    return check_list_open(CheckList{MSG_KINDS_TITLE, MSG_KINDS_TITLE, KIND_LABELS, KIND_COUNT, g_kind_checks, 0, 0,
                                     false, kinds_accepted});
}

// Check marks of the options as they stand.
void options_state(Menu *m) {
    const bool whole = kind_of(g_choice) == SELECT_ROWS;
    menu_set_checked(m->items, m->shown_count, MSG_CHOICE_WHOLE, whole);
    menu_set_checked(m->items, m->shown_count, MSG_CHOICE_REGION, !whole);
    menu_set_checked(m->items, m->shown_count, MSG_CHOICE_CLIP, g_choice.clip && *g_choice.clip);
}

// Packs the offered options from index 0: with only clip and visible set, E gets 0, V gets 1 and n
// is 2. All five together fill g_option_items, so another option needs a larger array.
void build_options() {
    int n = 0;
    if (g_choice.region_mode) {
        g_option_items[n++] = MenuItem{'T', MSG_CHOICE_WHOLE, set_whole, nullptr};   // T: whole traces
        g_option_items[n++] = MenuItem{'R', MSG_CHOICE_REGION, set_region, nullptr}; // R: a region
    }
    if (g_choice.mask) g_option_items[n++] = MenuItem{'T', MSG_CHOICE_KINDS, edit_kinds, nullptr}; // T: kinds
    if (g_choice.clip) g_option_items[n++] = MenuItem{'E', MSG_CHOICE_CLIP, toggle_clip, nullptr}; // E: clip
    if (g_choice.visible) g_option_items[n++] = MenuItem{'V', MSG_CHOICE_VISIBLE, g_choice.visible, nullptr};
    g_option_menu.search_count = g_option_menu.shown_count = static_cast<int16_t>(n);
    g_option_menu.state_hook = options_state;
    // The previous choice may have had more options, so its highlighted index cannot be kept.
    g_option_menu.current = 0;
    g_option_menu.pointed = -1;
}

int start_selection() {
    build_options();
    const MenuItem extra[] = {
        {'A', MSG_CHOICE_ALL, selection_all_command, nullptr},         // A: every trace
        {'O', MSG_CHOICE_OPTIONS, menu_enter_command, &g_option_menu}, // O: options
    };
    const int kind = kind_of(g_choice);
    const int first = kind == SELECT_ROWS ? MSG_CHOICE_TRACE_FIRST : MSG_CHOICE_CORNER_FIRST;
    const int last = kind == SELECT_ROWS ? MSG_CHOICE_TRACE_LAST : MSG_CHOICE_CORNER_LAST;
    // O stands last in extra, so passing a count of 1 drops it when there are no options.
    return selection_start(g_choice.title, first, last, kind, on_selected, extra, g_option_menu.search_count ? 2 : 1);
}

} // namespace

int range_choose(const RangeChoice &c) {
    // Checked before g_choice is overwritten; otherwise a running selection would report to the
    // new request's done.
    if (selection_active() || !trace_window_current()) return -1;
    g_choice = c;
    return start_selection();
}

// --- forms -------------------------------------------------------------------------------------


// --- check and choice lists ------------------------------------------------------------------

namespace {

CheckList g_list;
ListDescriptor g_desc;
// Labels lie end to end, at most 40 bytes each, with room for the two extra rows.
char g_names[(CHECK_LIST_MAX + 2) * 40];

int item_count() { return g_list.count + (g_list.all_on ? 1 : 0) + (g_list.all_off ? 1 : 0); }

// The list is recognised by its context pointer, so accept and pick refuse when another window is
// current.
Window *list_window() {
    Window *w = window_current();
    return w && w->context == &g_desc ? w : nullptr;
}

void set_check(int i, bool on) {
    if (on)
        g_desc.item_flags[i] |= ITEM_CHECKED;
    else
        g_desc.item_flags[i] &= static_cast<uint16_t>(~ITEM_CHECKED);
}

int accept() {
    if (!list_window()) return -1;
    for (int i = 0; i < g_list.count && i < g_desc.count; ++i)
        g_list.checks[i] = (g_desc.item_flags[i] & ITEM_CHECKED) ? 1 : 0;
    // The checks are stored before the callback, which reads them, and the pair is closed first so
    // that the callback runs without this list open.
    close_window_pair();
    if (g_list.accepted) g_list.accepted();
    return 0;
}

// Enter or a click: toggles the item (all on, all off), or picks it in a choice.
int pick() {
    Window *w = list_window();
    const int i = g_desc.current;
    if (!w || i < 0 || i >= g_desc.count) return -1;
    if (g_list.choice) {
        // A choice leaves exactly one mark and accepts at once.
        for (int k = 0; k < g_list.count; ++k) set_check(k, k == i);
        return accept();
    }
    if (i < g_list.count) {
        set_check(i, !(g_desc.item_flags[i] & ITEM_CHECKED));
    } else {
        // Extra rows follow the items, all-on first. With 5 items and both extras, row 5 checks
        // everything and row 6 clears it; without all_on, row 5 clears.
        const bool on = g_list.all_on && i == g_list.count;
        for (int k = 0; k < g_list.count; ++k) set_check(k, on);
    }
    w->redraw |= WR_ALL;
    return 0;
}

MenuItem g_strip_items[] = {
    {0, 0, nullptr, nullptr},                  // title (the list's strip message)
    {KEY_F12, MSG_ACCEPT, accept, nullptr},    // F12: store the checks
    {KEY_ENTER, 0, pick, nullptr},             // Enter: toggle or pick
    {MOUSE_RELEASE, 0, pick, nullptr},         // release: the same
    {KEY_ESC, 0, close_pair_command, nullptr}, // Esc: nothing stored
};
Menu g_strip = menu_strip(g_strip_items, 2);

} // namespace

int check_list_open(const CheckList &c) {
    // The upper limit keeps the labels within g_names.
    if (c.count <= 0 || c.count > CHECK_LIST_MAX || !c.checks || !c.items) return -1;
    g_list = c;
    long used = 0;
    int width = 10;
    // Appends one label, cut to 36 characters, and widens the list if needed: 20 characters
    // advance used by 21 and ask for width 23.
    auto add = [&](int message) {
        const int n = std::snprintf(g_names + used, 40, "%.36s", msg_text(message));
        const int len = n < 37 ? n : 36;
        used += len + 1;
        if (len + 3 > width) width = len + 3;
    };
    for (int i = 0; i < c.count; ++i) add(c.items[i]);
    if (c.all_on) add(c.all_on);
    if (c.all_off) add(c.all_off);
    g_desc = ListDescriptor{};
    g_desc.storage = g_names;
    g_desc.storage_used = used;
    g_desc.files = static_cast<int16_t>(item_count());
    g_desc.title = msg_text(c.title);
    // Sorting must stay off, because row i is matched to checks[i] by position.
    g_desc.flags = LIST_NO_SORT | LIST_INDENT;
    g_desc.rows_per_item = 1;
    g_desc.item_width = static_cast<int16_t>(width);
    g_desc.columns = 1;
    g_desc.rows = static_cast<int16_t>(item_count());
    g_strip_items[0].flags = static_cast<uint16_t>(c.strip);
    list_open(&g_desc);
    const int rc = open_window_pair(
        {.content = &g_list_template, .strip = &g_strip, .open_slot = list_fill_prepared, .context = &g_desc});
    // Success also requires the list to be the current window; if it is up despite an error code,
    // it is closed again.
    if (rc < 0 || !list_window()) {
        if (list_window()) close_window_pair();
        return -1;
    }
    // Marks go in after opening, bounded by g_desc.count, which nothing above sets.
    for (int i = 0; i < c.count && i < g_desc.count; ++i) set_check(i, c.checks[i] != 0);
    g_desc.current = 0;
    return 0;
}
