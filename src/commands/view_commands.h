// view_commands - the view menu's settings: the view settings form, the
// trace attributes over a run of traces (logarithmic scale, scale to the
// trace's own range, hidden), the common value scale, loading a file into
// the clipboard, and the panel lines (check and choice lists of the
// information panel's switches).
#pragma once
#include "commands/choice.h"

// Message numbers.
inline constexpr int MSG_VIEW_FORM = 197, MSG_VIEW_CLIPBOARD = 200;
inline constexpr int MSG_VIEW_FORM_TITLE = 220, MSG_VIEW_X_ZOOM = 221, MSG_VIEW_Y_ZOOM = 222, MSG_VIEW_LOCK = 223,
                     MSG_VIEW_SCALE_MIN = 224, MSG_VIEW_SCALE_MAX = 225, MSG_VIEW_LOG_BASE = 226;
inline constexpr int MSG_VIEW_LOCK_LETTERS = 359; // the letters the lock field takes
inline constexpr int MSG_ATTR_LOG = 227, MSG_ATTR_LINEAR = 228, MSG_ATTR_OWN = 229, MSG_ATTR_COMMON = 230,
                     MSG_ATTR_SCALE = 231, MSG_ATTR_SHOW = 233, MSG_ATTR_HIDE = 234;
inline constexpr int MSG_PANEL_ORIGIN = 240, MSG_PANEL_TRACE = 242, MSG_PANEL_CURSOR = 243, MSG_PANEL_RULER = 244;

int cmd_view_settings();  // A: the view settings form
int cmd_load_clipboard(); // B: a native file into the clipboard
int cmd_attr_log();       // L: logarithmic colour scale on a run
int cmd_attr_linear();    // N: off again
int cmd_attr_own();       // T: scale to the trace's own range
int cmd_attr_common();    // U: off again
int cmd_common_scale();   // D: the view's scale from a run
int cmd_attr_show();      // S: show a run
int cmd_attr_hide();      // H: hide a run
int cmd_panel_origin();   // G: panel lines 0 .. 2
int cmd_panel_trace();    // R: panel lines 15 .. 25
int cmd_panel_cursor();   // C: the cursor line
int cmd_panel_ruler();    // F: the ruler

// Applies a confirmed view form to the view block: the lock letter (Y or y
// sets the lock and gives both zooms the larger one), the zooms, the scale
// and the logarithm base; the row height follows the y zoom (char_height
// pixels a step, at most 255). Returns bits of what changed: VIEW_CHANGED_*.
inline constexpr int VIEW_CHANGED_ZOOM = 1, VIEW_CHANGED_SCALE = 2, VIEW_CHANGED_LOG = 4;
struct ViewForm {
    int16_t zoom_x, zoom_y;
    char lock;
    int32_t scale_min, scale_max;
    int16_t log_base;
};
int view_form_apply(uint8_t *view, ViewForm f, int char_height);
