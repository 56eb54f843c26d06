// math_commands - arithmetic on traces: the constant form, the range
// choices and the pointwise region commands.
#include "commands/math_commands.h"

#include "commands/edit_commands.h"
#include "commands/file_commands.h"
#include "data/trace_edit.h"
#include "display/engine_reports.h"
#include "display/trace_window.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

static int16_t g_clip = 0;
int16_t *math_clip_option() { return &g_clip; }

// --- invert and absolute value ----------------------------------------------------------------

static void busy(int trace) { engine_reports_busy(trace); }

static int invert_done(Window *w, DataSet *ds, TraceRegion r) {
    const int rc = traces_invert(ds, r.first_trace, r.rows, false, busy);
    edit_after_change(w, ds, false);
    return rc < 0 ? -1 : 0;
}

static int absolute_done(Window *w, DataSet *ds, TraceRegion r) {
    const int rc = traces_invert(ds, r.first_trace, r.rows, true, busy);
    edit_after_change(w, ds, false);
    return rc < 0 ? -1 : 0;
}

int cmd_invert() { return range_choose(RangeChoice{508, nullptr, nullptr, nullptr, nullptr, invert_done, false}); }
int cmd_absolute() { return range_choose(RangeChoice{507, nullptr, nullptr, nullptr, nullptr, absolute_done, false}); }

// --- arithmetic with a constant -----------------------------------------------------------------

namespace {

// One row per command: its operation, form label, range prompt and constant.
struct ArithCommand {
    char op;
    int16_t label;
    int16_t prompt;
    float constant;
};
ArithCommand g_arith[] = {
    {ARITH_CLIP_BELOW, 500, 492, -999999.0f}, // L
    {ARITH_CLIP_ABOVE, 501, 493, -999999.0f}, // H
    {ARITH_ADD, 494, 514, 1.0f},              // A
    {ARITH_SUBTRACT, 495, 515, 1.0f},         // U (clipped at 0 with the clip option)
    {ARITH_MULTIPLY, 497, 496, 1.0f},         // M
    {ARITH_DIVIDE, 499, 498, 1.0f},           // V
};
enum { CLIP_BELOW, CLIP_ABOVE, ADD, SUBTRACT, MULTIPLY, DIVIDE };
int g_current = ADD;

int arith_done(Window *w, DataSet *ds, TraceRegion r) {
    const ArithCommand &a = g_arith[g_current];
    const char op = a.op == ARITH_SUBTRACT && g_clip ? ARITH_SUBTRACT_CLIP : a.op;
    const int rc = region_arith(ds, r, op, a.constant);
    edit_after_change(w, ds, false);
    return rc < 0 ? -1 : 0;
}

int form_accept();
int form_cancel() { return close_window_pair(); }

MenuItem g_form_items[] = {
    {0, 0, nullptr, nullptr},                    // title: the command's label
    {KEY_F12, MSG_ACCEPT, form_accept, nullptr}, // F12: choose the range
    {KEY_ESC, 0, form_cancel, nullptr},          // Esc: nothing changed
    {MENU_ANY_KEY, 0, form_type, nullptr},       // every other key: typing
};
Menu g_form_menu = menu_strip(g_form_items, 2);
FormField g_field = {&g_form_menu, "%11.2f", nullptr, nullptr, nullptr, 1, 1, 40, 0, MSG_FORM_HELP};
Form g_form = {1, {0, 1}, 0, &g_field, 0, 0};

int form_accept() {
    if (form_commit_edit() != 0) return -1;
    close_window_pair();
    return range_choose(RangeChoice{g_arith[g_current].prompt, edit_region_mode(),
                                    g_arith[g_current].op == ARITH_SUBTRACT ? &g_clip : nullptr, nullptr, nullptr,
                                    arith_done, true});
}

int arith_form(int which) {
    if (!trace_window_current()) return -1;
    g_current = which;
    ArithCommand &a = g_arith[which];
    g_field.value = &a.constant;
    g_field.label = a.label;
    g_form.title = a.label;
    g_form.current = 0;
    g_form_items[0].flags = static_cast<uint16_t>(a.label);
    return file_form_pair(&g_form, &g_form_menu, nullptr);
}

} // namespace

int cmd_clip_below() { return arith_form(CLIP_BELOW); }
int cmd_clip_above() { return arith_form(CLIP_ABOVE); }
int cmd_add() { return arith_form(ADD); }
int cmd_subtract() { return arith_form(SUBTRACT); }
int cmd_multiply() { return arith_form(MULTIPLY); }
int cmd_divide() { return arith_form(DIVIDE); }

// --- regions at another place -----------------------------------------------------------------------

static bool g_region_subtract = false;

// The region is copied into the clipboard, then pasted with + or, for the
// subtraction, - or > as the clip option stands when the region was chosen.
static int region_done(Window *, DataSet *ds, TraceRegion r) {
    if (edit_copy_region(ds, r) != EDIT_OK) return -1;
    if (!g_region_subtract) return paste_mode_start(PASTE_ADD, 510);
    return paste_mode_start(g_clip ? PASTE_SUBTRACT_CLIP : PASTE_SUBTRACT, 512);
}

static int region_command(bool subtract, int prompt) {
    g_region_subtract = subtract;
    return range_choose(
        RangeChoice{prompt, edit_region_mode(), subtract ? &g_clip : nullptr, nullptr, nullptr, region_done, false});
}

int cmd_add_region() { return region_command(false, 509); }
int cmd_subtract_region() { return region_command(true, 511); }
