// panel_commands - the panel lines of the view menu: check lists of the
// origin and trace-statistics lines, choices of the cursor line and the
// ruler. Accepting stores the switches into the data set's panel block and
// into the default panel settings, and lays the window out again.
#include <cstring>

#include "commands/view_commands.h"
#include "data/panel.h"
#include "display/trace_window.h"

namespace {

// One row per command: its switches, title, strip text and item labels.
struct PanelList {
    int first_switch;
    int count;
    int title;
    int strip;
    uint16_t items[11];
    int all_on, all_off;
    bool choice; // one of two: the switch holds the chosen item's index
};
constexpr PanelList LISTS[] = {
    {PANEL_RAW, 3, 251, 245, {252, 253, 254}, 256, 257, false},                                           // G
    {PANEL_SIZE, 11, 270, 247, {271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281}, 282, 283, false}, // R
    {PANEL_CURSOR, 2, 308, 243, {311, 312}, 0, 0, true},                                                  // C
    {PANEL_RULER, 2, 310, 244, {313, 314}, 0, 0, true},                                                   // F
};
enum { ORIGIN, TRACE, CURSOR, RULER };

int g_list = ORIGIN;
Window *g_window = nullptr;
uint8_t g_checks[CHECK_LIST_MAX];

void accepted() {
    DataSet *ds = trace_window_dataset(g_window);
    if (!ds || !ds->panel) return;
    const PanelList &l = LISTS[g_list];
    if (l.choice) {
        ds->panel[l.first_switch] = g_checks[1] ? 1 : 0;
    } else {
        for (int i = 0; i < l.count; ++i) ds->panel[l.first_switch + i] = g_checks[i];
    }
    panel_store_defaults(ds);
    window_layout(g_window); // the panel's extent may have changed
    trace_window_redraw_all(g_window);
}

int open_list(int which) {
    g_window = trace_window_current();
    DataSet *ds = trace_window_dataset(g_window);
    if (!ds || !ds->panel) return -1;
    g_list = which;
    const PanelList &l = LISTS[which];
    if (l.choice) {
        const int value = ds->panel[l.first_switch] ? 1 : 0;
        g_checks[0] = value == 0;
        g_checks[1] = value == 1;
    } else {
        for (int i = 0; i < l.count; ++i) g_checks[i] = ds->panel[l.first_switch + i] ? 1 : 0;
    }
    return check_list_open(
        CheckList{l.title, l.strip, l.items, l.count, g_checks, l.all_on, l.all_off, l.choice, accepted});
}

} // namespace

int cmd_panel_origin() { return open_list(ORIGIN); }
int cmd_panel_trace() { return open_list(TRACE); }
int cmd_panel_cursor() { return open_list(CURSOR); }
int cmd_panel_ruler() { return open_list(RULER); }
