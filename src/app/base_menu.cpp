// The base window's menu tree: the file menu without a data set (open,
// delete files) and the system menu, where the program is left.
#include "app/menus.h"

#include "commands/file_commands.h"
#include "commands/macro_commands.h"
#include "commands/receive_commands.h"
#include "platform/host.h"
#include "shell/main_loop.h"
#include "ui/macro.h"
#include "ui/region.h"
#include "ui/sysinfo.h"
#include "ui/ui_messages.h"
#include "ui/ui_start.h"

// Without a data window there is no parent or raw file, nothing to save and nothing to close.
static MenuItem g_open_items[] = {
    {.key = 'I', .flags = MSG_OPEN_IMPORT, .handler = cmd_open},                      // I: open or import
    {.key = 'N', .flags = MSG_OPEN_PARENT | MI_DISABLED, .handler = cmd_open_parent}, // N: parent file
    {.key = 'W', .flags = MSG_OPEN_RAW | MI_DISABLED, .handler = cmd_open_raw},       // W: raw file
};
static Menu g_open_menu = menu_pulldown(g_open_items);

static MenuItem g_file_items[] = {
    {.flags = MSG_MENU_OPEN, .handler = menu_enter_command, .submenu = &g_open_menu},     // the open submenu
    {.key = 'S', .flags = MSG_FILE_SAVE | MI_DISABLED, .handler = cmd_save},              // S: save
    {.key = KEY_ESC, .flags = MSG_FILE_CLOSE | MI_DISABLED, .handler = cmd_close_prompt}, // Esc: close
    {.key = 'D', .flags = MSG_FILE_DELETE, .handler = cmd_delete_files},                  // D: delete files
    {.key = 'R', .flags = MSG_RECEIVE_ITEM, .handler = cmd_receive},                      // R: receive an image
};
static Menu g_file_menu = menu_pulldown(g_file_items);

// The macro menu, pulled down from the system menu of both strips.
static MenuItem g_macro_items[] = {
    {.key = 'C', .flags = MSG_MACRO_CREATE, .handler = cmd_macro_create}, // C: create (record or empty)
    {.key = 'R', .flags = MSG_MACRO_RUN, .handler = cmd_macro_run},       // R: run
    {.key = 'E', .flags = MSG_MACRO_EDIT, .handler = cmd_macro_edit},     // E: edit
};
Menu g_macro_menu = menu_pulldown(g_macro_items);

static MenuItem g_system_items[] = {
    {.key = 'A', .flags = MSG_SYSTEM_ABOUT, .handler = sysinfo_command}, // A: program information
    {.key = 'M', .flags = MSG_MACRO_MENU, .handler = menu_enter_command, .submenu = &g_macro_menu}, // M: macros
    {.key = QUIT_CODE, .flags = MSG_QUIT, .handler = ui_quit_command},                              // Ctrl-F10: quit
    {.key = 'X', .flags = MSG_QUIT, .handler = ui_quit_command},            // X: quit, not shown
    {.key = HOST_CLOSE_KEY, .flags = MSG_QUIT, .handler = ui_quit_command}, // the host window closes: quit
};
static Menu g_system_menu = menu_pulldown(g_system_items, 3);

static MenuItem g_base_items[] = {
    {.flags = MSG_BASE_TITLE},                                                                           // title
    {.key = 0x2100, .flags = MSG_MENU_FILE, .handler = menu_enter_command, .submenu = &g_file_menu},     // Alt-F
    {.key = 0x1F00, .flags = MSG_MENU_SYSTEM, .handler = menu_enter_command, .submenu = &g_system_menu}, // Alt-S
};
Menu g_base_menu = menu_strip(g_base_items, 3);
