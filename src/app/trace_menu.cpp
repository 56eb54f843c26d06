// The trace-table window's menu tree: file, window, view, edit, calculate,
// transforms and system menus, and the display-type keys 1 to 3.
#include "app/menus.h"

#include <iterator>

#include "analysis/analyse.h"
#include "commands/analysis_commands.h"
#include "commands/edit_commands.h"
#include "commands/file_commands.h"
#include "commands/math_commands.h"
#include "commands/receive_commands.h"
#include "commands/view_commands.h"
#include "data/dataset.h"
#include "display/trace_window.h"
#include "display/zoom.h"
#include "platform/host.h"
#include "platform/le.h"
#include "shell/main_loop.h"
#include "ui/macro.h"
#include "ui/region.h"
#include "ui/sysinfo.h"
#include "ui/ui_messages.h"
#include "ui/ui_start.h"
#include "ui/wm.h"

// Label message numbers of the tree (resources/rvl.msg).
namespace msg {
constexpr uint16_t TITLE = 38;
constexpr uint16_t WINDOW = 170, WINDOW_LIST = 172, WINDOW_MOVE = 173, WINDOW_RESIZE = 174, WINDOW_MAXIMISE = 175,
                   WINDOW_HALF = 176, WINDOW_SPLIT = 178, WINDOW_TILE = 179, WINDOW_CASCADE = 180;
constexpr uint16_t VIEW = 193, VIEW_ZOOM = 196, VIEW_SETTINGS_FORM = 197, VIEW_ATTRIBUTES = 198, VIEW_PANEL = 199,
                   VIEW_CLIPBOARD = 200, SEPARATOR = 205, TYPE_WAVEFORM = 206, TYPE_BANDS = 207, TYPE_FILLED = 208;
constexpr uint16_t ZOOM_X_IN = 209, ZOOM_X_OUT = 210, ZOOM_Y_IN = 211, ZOOM_Y_OUT = 212, ZOOM_IN = 213, ZOOM_OUT = 214,
                   ZOOM_BOX = 215, ZOOM_RESET = 216;
constexpr uint16_t ATTR_LOG = 227, ATTR_LINEAR = 228, ATTR_OWN = 229, ATTR_COMMON = 230, ATTR_DERIVE = 231,
                   ATTR_SHOW = 233, ATTR_HIDE = 234;
constexpr uint16_t PANEL_ORIGIN = 240, PANEL_TRACE = 242, PANEL_CURSOR = 243, PANEL_RULER = 244;
constexpr uint16_t EDIT = 317, EDIT_SEPARATOR = 318, EDIT_COPY = 323, EDIT_PASTE = 324, EDIT_SPLIT = 328,
                   EDIT_JOIN = 329, EDIT_DELETE = 331;
constexpr uint16_t TRANSFORMS = 385, TRANSFORM_ANALYSE = 386, TRANSFORM_BASIS = 387, TRANSFORM_RECONSTRUCT = 388,
                   TRANSFORMS_SEPARATOR = 389, TRANSFORM_SELECT = 418, TRANSFORM_PLANE = 437, ORDER_FREQUENCY = 450,
                   ORDER_POSITION = 451;
constexpr uint16_t CALC_SEPARATOR = 459, CALC = 460, CALC_INVERT = 461, CALC_ABSOLUTE = 462, CALC_CLIP_BELOW = 463,
                   CALC_CLIP_ABOVE = 464, CALC_MULTIPLY = 465, CALC_DIVIDE = 466, CALC_ADD_REGION = 467,
                   CALC_SUBTRACT_REGION = 468, CALC_ADD = 469, CALC_SUBTRACT = 470;
} // namespace msg

// --- file -----------------------------------------------------------------------------------

static MenuItem g_open_items[] = {
    {.key = 'I', .flags = MSG_OPEN_IMPORT, .handler = cmd_open},        // I: open or import
    {.key = 'N', .flags = MSG_OPEN_PARENT, .handler = cmd_open_parent}, // N: the parent file
    {.key = 'W', .flags = MSG_OPEN_RAW, .handler = cmd_open_raw},       // W: the raw file
};
static Menu g_open_menu = menu_pulldown(g_open_items);

static MenuItem g_file_items[] = {
    {.flags = MSG_MENU_OPEN, .handler = menu_enter_command, .submenu = &g_open_menu}, // the open submenu
    {.key = 'S', .flags = MSG_FILE_SAVE, .handler = cmd_save},                        // S: save
    {.key = 'C', .flags = MSG_FILE_CLOSE, .handler = cmd_close_prompt},               // C: close, asking first
    {.key = 'D', .flags = MSG_FILE_DELETE, .handler = cmd_delete_files},              // D: delete files
    {.key = 'R', .flags = MSG_RECEIVE_ITEM, .handler = cmd_receive},                  // R: receive an image
    {.key = KEY_ESC, .flags = MSG_FILE_CLOSE, .handler = cmd_close_prompt},           // Esc: the same, not shown
};
static Menu g_file_menu = menu_pulldown(g_file_items, 5);

// --- window ---------------------------------------------------------------------------------

static MenuItem g_window_items[] = {
    {.key = 'S', .flags = msg::WINDOW_LIST, .handler = window_list_command},     // S: window list
    {.key = 'M', .flags = msg::WINDOW_MOVE, .handler = wm_move_command},         // M: move
    {.key = 'R', .flags = msg::WINDOW_RESIZE, .handler = wm_resize_command},     // R: resize
    {.key = 'X', .flags = msg::WINDOW_MAXIMISE, .handler = wm_maximise_command}, // X: maximise
    {.key = 'Z', .flags = msg::WINDOW_HALF, .handler = wm_half_size_command},    // Z: half size
    {.key = 'P', .flags = msg::WINDOW_SPLIT, .handler = wm_split_command},       // P: split
    {.key = 'T', .flags = msg::WINDOW_TILE, .handler = wm_tile_command},         // T: tile
    {.key = 'L', .flags = msg::WINDOW_CASCADE, .handler = wm_cascade_command},   // L: cascade
};
static Menu g_window_menu = menu_pulldown(g_window_items);

// --- view -----------------------------------------------------------------------------------

static MenuItem g_zoom_items[] = {
    {.key = 'M', .flags = msg::ZOOM_IN, .handler = zoom_in_command},       // M: zoom in
    {.key = 'm', .flags = msg::ZOOM_OUT, .handler = zoom_out_command},     // m: zoom out
    {.key = 'X', .flags = msg::ZOOM_X_IN, .handler = zoom_x_in_command},   // X: x zoom in
    {.key = 'x', .flags = msg::ZOOM_X_OUT, .handler = zoom_x_out_command}, // x: x zoom out
    {.key = 'Y', .flags = msg::ZOOM_Y_IN, .handler = zoom_y_in_command},   // Y: y zoom in
    {.key = 'y', .flags = msg::ZOOM_Y_OUT, .handler = zoom_y_out_command}, // y: y zoom out
    {.key = 'Z', .flags = msg::ZOOM_BOX, .handler = zoom_box_command},     // Z: zoom to a box
    {.key = 'O', .flags = msg::ZOOM_RESET, .handler = zoom_reset_command}, // O: unit zoom
};
static Menu g_zoom_menu = menu_pulldown(g_zoom_items);

static MenuItem g_attribute_items[] = {
    {.key = 'L', .flags = msg::ATTR_LOG, .handler = cmd_attr_log},        // L: logarithmic scale on a run
    {.key = 'N', .flags = msg::ATTR_LINEAR, .handler = cmd_attr_linear},  // N: linear scale on a run
    {.key = 'T', .flags = msg::ATTR_OWN, .handler = cmd_attr_own},        // T: scale to the trace
    {.key = 'U', .flags = msg::ATTR_COMMON, .handler = cmd_attr_common},  // U: common scale
    {.key = 'D', .flags = msg::ATTR_DERIVE, .handler = cmd_common_scale}, // D: derive the common scale
    {.key = 'S', .flags = msg::ATTR_SHOW, .handler = cmd_attr_show},      // S: show traces
    {.key = 'H', .flags = msg::ATTR_HIDE, .handler = cmd_attr_hide},      // H: hide traces
};
static Menu g_attribute_menu = menu_pulldown(g_attribute_items);

static MenuItem g_panel_items[] = {
    {.key = 'G', .flags = msg::PANEL_ORIGIN, .handler = cmd_panel_origin}, // G: origin lines
    {.key = 'R', .flags = msg::PANEL_TRACE, .handler = cmd_panel_trace},   // R: trace lines
    {.key = 'C', .flags = msg::PANEL_CURSOR, .handler = cmd_panel_cursor}, // C: cursor line
    {.key = 'F', .flags = msg::PANEL_RULER, .handler = cmd_panel_ruler},   // F: ruler
};
static Menu g_panel_menu = menu_pulldown(g_panel_items);

// B is disabled while the data set holds no traces.
static void view_menu_state(Menu *m) {
    const DataSet *ds = trace_dataset_current();
    menu_set_disabled(m->items, m->shown_count, msg::VIEW_CLIPBOARD, !ds || ds->first_trace <= 0);
}

static MenuItem g_view_items[] = {
    {.flags = msg::VIEW_ZOOM, .handler = menu_enter_command, .submenu = &g_zoom_menu},            // zoom
    {.flags = msg::VIEW_ATTRIBUTES, .handler = menu_enter_command, .submenu = &g_attribute_menu}, // trace attributes
    {.flags = msg::VIEW_PANEL, .handler = menu_enter_command, .submenu = &g_panel_menu},          // panel lines
    {.key = 'A', .flags = msg::VIEW_SETTINGS_FORM, .handler = cmd_view_settings},                 // A: view settings
    {.flags = msg::SEPARATOR},                                                                    // separator
    {.key = 'B', .flags = msg::VIEW_CLIPBOARD, .handler = cmd_load_clipboard},                    // B: load clipboard
};
static Menu g_view_menu = menu_pulldown(g_view_items, 6, view_menu_state);

// --- edit -----------------------------------------------------------------------------------

static MenuItem g_edit_items[] = {
    {.key = 'C', .flags = msg::EDIT_COPY, .handler = cmd_copy},           // C: copy to the clipboard
    {.key = 'P', .flags = msg::EDIT_PASTE, .handler = cmd_paste_menu},    // P: paste the clipboard
    {.flags = msg::EDIT_SEPARATOR},                                       // separator
    {.key = 'S', .flags = msg::EDIT_SPLIT, .handler = cmd_split_mode},    // S: split traces
    {.key = 'A', .flags = msg::EDIT_JOIN, .handler = cmd_join},           // A: join traces
    {.key = 'D', .flags = msg::EDIT_DELETE, .handler = cmd_delete},       // D: delete traces
    {.flags = msg::EDIT_SEPARATOR},                                       // separator
    {.key = 'N', .flags = MSG_COMMENT_MODE, .handler = cmd_comment_mode}, // N: comments
};
static Menu g_edit_menu = menu_pulldown(g_edit_items, static_cast<int>(std::size(g_edit_items)), edit_menu_state);

// The paste submenu: P hangs it under its item while opening it (the
// submenu's S and A would otherwise answer for the edit menu's own).
static MenuItem g_paste_items[] = {
    {.key = 'O', .flags = MSG_PASTE_REPLACE, .handler = cmd_paste_replace},    // O: overwrite
    {.key = 'I', .flags = MSG_PASTE_BEFORE, .handler = cmd_paste_before},      // I: insert before
    {.key = 'B', .flags = MSG_PASTE_AFTER, .handler = cmd_paste_after},        // B: insert after
    {.key = 'A', .flags = MSG_PASTE_ADD, .handler = cmd_paste_add},            // A: add
    {.key = 'S', .flags = MSG_PASTE_SUBTRACT, .handler = cmd_paste_subtract},  // S: subtract
    {.key = 'R', .flags = MSG_PASTE_SUBTRACT_CLIP, .handler = cmd_paste_clip}, // R: subtract, clipped at 0
};
Menu g_paste_menu = menu_pulldown(g_paste_items, static_cast<int>(std::size(g_paste_items)), paste_menu_state);

// --- calculate ------------------------------------------------------------------------------

static MenuItem g_calc_items[] = {
    {.key = 'I', .flags = msg::CALC_INVERT, .handler = cmd_invert},                   // I: invert
    {.key = 'O', .flags = msg::CALC_ABSOLUTE, .handler = cmd_absolute},               // O: absolute value
    {.flags = msg::CALC_SEPARATOR},                                                   // separator
    {.key = 'L', .flags = msg::CALC_CLIP_BELOW, .handler = cmd_clip_below},           // L: clip below
    {.key = 'H', .flags = msg::CALC_CLIP_ABOVE, .handler = cmd_clip_above},           // H: clip above
    {.key = 'A', .flags = msg::CALC_ADD, .handler = cmd_add},                         // A: add
    {.key = 'U', .flags = msg::CALC_SUBTRACT, .handler = cmd_subtract},               // U: subtract
    {.key = 'M', .flags = msg::CALC_MULTIPLY, .handler = cmd_multiply},               // M: multiply
    {.key = 'V', .flags = msg::CALC_DIVIDE, .handler = cmd_divide},                   // V: divide
    {.flags = msg::CALC_SEPARATOR},                                                   // separator
    {.key = 'D', .flags = msg::CALC_ADD_REGION, .handler = cmd_add_region},           // D: add a region
    {.key = 'T', .flags = msg::CALC_SUBTRACT_REGION, .handler = cmd_subtract_region}, // T: subtract a region
    {.key = '~', .flags = msg::CALC_INVERT, .handler = cmd_invert}, // hidden aliases of I O L H M V A U
    {.key = '|', .flags = msg::CALC_ABSOLUTE, .handler = cmd_absolute},
    {.key = '<', .flags = msg::CALC_CLIP_BELOW, .handler = cmd_clip_below},
    {.key = '>', .flags = msg::CALC_CLIP_ABOVE, .handler = cmd_clip_above},
    {.key = '*', .flags = msg::CALC_MULTIPLY, .handler = cmd_multiply},
    {.key = '/', .flags = msg::CALC_DIVIDE, .handler = cmd_divide},
    {.key = '+', .flags = msg::CALC_ADD, .handler = cmd_add},
    {.key = '-', .flags = msg::CALC_SUBTRACT, .handler = cmd_subtract},
};
static Menu g_calc_menu = menu_pulldown(g_calc_items, 12);

// --- transforms -----------------------------------------------------------------------------

// F and P carry the check mark of the view's coefficient order.
static void transforms_menu_state(Menu *m) {
    const DataSet *ds = trace_dataset_current();
    const int order = ds && ds->view ? le_get_s16(ds->view + VIEW_COEF_ORDER) : -1;
    menu_set_checked(m->items, m->shown_count, msg::ORDER_FREQUENCY, order == ORDER_FREQUENCY);
    menu_set_checked(m->items, m->shown_count, msg::ORDER_POSITION, order == ORDER_POSITION);
}

static MenuItem g_transform_items[] = {
    {.key = 'W', .flags = msg::TRANSFORM_ANALYSE, .handler = cmd_analyse},           // W: packet analysis
    {.flags = msg::TRANSFORMS_SEPARATOR},                                            // separator
    {.key = 'F', .flags = msg::ORDER_FREQUENCY, .handler = order_frequency_command}, // F: frequency order
    {.key = 'P', .flags = msg::ORDER_POSITION, .handler = order_position_command},   // P: position order
    {.key = 'H', .flags = msg::TRANSFORM_PLANE, .handler = cmd_plane_mode},          // H: time-frequency plane
    {.flags = msg::TRANSFORMS_SEPARATOR},                                            // separator
    {.key = 'B', .flags = msg::TRANSFORM_BASIS, .handler = cmd_basis_mode},          // B: basis building
    {.key = 'S', .flags = msg::TRANSFORM_SELECT, .handler = cmd_selection_mode},     // S: select coefficients
    {.flags = msg::TRANSFORMS_SEPARATOR},                                            // separator
    {.key = 'R', .flags = msg::TRANSFORM_RECONSTRUCT, .handler = cmd_reconstruct},   // R: reconstruct
};
static Menu g_transform_menu = menu_pulldown(g_transform_items, 10, transforms_menu_state);

// --- system ---------------------------------------------------------------------------------

// The program is left from the base window only, once the data windows are
// closed: here the quit items are disabled. The host window's close goes
// through the close prompt of every data window, one after the other.
static MenuItem g_system_items[] = {
    {.key = 'A', .flags = MSG_SYSTEM_ABOUT, .handler = sysinfo_command}, // A: program information
    {.key = 'M', .flags = MSG_MACRO_MENU, .handler = menu_enter_command, .submenu = &g_macro_menu}, // M: macros
    {.key = QUIT_CODE, .flags = MSG_QUIT | MI_DISABLED, .handler = ui_quit_command},                // Ctrl-F10
    {.key = 'X', .flags = MSG_QUIT | MI_DISABLED, .handler = ui_quit_command},                      // X: not shown
    {.key = HOST_CLOSE_KEY, .flags = MSG_QUIT, .handler = file_quit_request}, // the host window closes
};
static Menu g_system_menu = menu_pulldown(g_system_items, 3);

// --- the strip ------------------------------------------------------------------------------

static MenuItem g_trace_items[] = {
    {.flags = msg::TITLE},                                                                                  // title
    {.key = 0x2100, .flags = MSG_MENU_FILE, .handler = menu_enter_command, .submenu = &g_file_menu},        // Alt-F
    {.key = 0x1100, .flags = msg::WINDOW, .handler = menu_enter_command, .submenu = &g_window_menu},        // Alt-W
    {.key = 0x2F00, .flags = msg::VIEW, .handler = menu_enter_command, .submenu = &g_view_menu},            // Alt-V
    {.key = 0x1200, .flags = msg::EDIT, .handler = menu_enter_command, .submenu = &g_edit_menu},            // Alt-E
    {.key = 0x2E00, .flags = msg::CALC, .handler = menu_enter_command, .submenu = &g_calc_menu},            // Alt-C
    {.key = 0x1400, .flags = msg::TRANSFORMS, .handler = menu_enter_command, .submenu = &g_transform_menu}, // Alt-T
    {.key = 0x1F00, .flags = MSG_MENU_SYSTEM, .handler = menu_enter_command, .submenu = &g_system_menu},    // Alt-S
    {.key = '1', .flags = msg::TYPE_WAVEFORM, .handler = display_waveform_command}, // 1: waveform rows, not shown
    {.key = '2', .flags = msg::TYPE_BANDS, .handler = display_bands_command},       // 2: colour bands, not shown
    {.key = '3', .flags = msg::TYPE_FILLED, .handler = display_filled_command},     // 3: filled rows, not shown
};
Menu g_trace_menu = menu_strip(g_trace_items, 8);
