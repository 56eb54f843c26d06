// rvlcfg: start-up in its order, the menu strip, shutdown.
#include "cfgtool/cfg_main.h"

#include <cstdio>

#include "cfgtool/cfg_commands.h"
#include "platform/dos.h"
#include "shell/config.h"
#include "shell/font.h"
#include "shell/main_loop.h"
#include "shell/messages.h"
#include "shell/rvl_main.h"
#include "ui/region.h"
#include "ui/ui_start.h"

static constexpr const char *CFG_MESSAGE_FILE = "rvlcfg.msg";

static MenuItem g_colour_items[] = {
    {.key = 'M', .flags = MSG_CFG_MENU_COLOURS, .handler = cfg_menu_colours},     // M: menu colours
    {.key = 'W', .flags = MSG_CFG_WINDOW_COLOURS, .handler = cfg_window_colours}, // W: window colours
    // T, not S: the key search meets the strip's S (save) before it looks into this submenu.
    {.key = 'T', .flags = MSG_CFG_TWOD_COLOURS, .handler = cfg_twod_colours}, // T: two-dimensional colours
};
static Menu g_colour_menu = menu_pulldown(g_colour_items);

static MenuItem g_cfg_items[] = {
    {.flags = MSG_CFG_TITLE},                                                                         // title
    {.key = 'L', .flags = MSG_CFG_LOAD, .handler = cfg_load},                                         // L: load
    {.key = 'S', .flags = MSG_CFG_SAVE, .handler = cfg_save},                                         // S: save
    {.key = 'P', .flags = MSG_CFG_DISPLAY, .handler = cfg_display},                                   // P: display
    {.key = 'C', .flags = MSG_CFG_COLOURS, .handler = menu_enter_command, .submenu = &g_colour_menu}, // C: colours
    {.key = QUIT_CODE, .flags = MSG_CFG_QUIT, .handler = ui_quit_command},                            // Ctrl-F10: quit
};
static Menu g_cfg_menu = menu_strip(g_cfg_items, 6);

void cfgtool_install() {
    ui_install_hooks(&g_cfg_menu);
    // rvlcfg shows no busy text: its commands are short.
    MainLoopHooks h = *main_loop_hooks();
    h.show_busy = nullptr;
    main_loop_set_hooks(&h);
}

int rvlcfg_main(int argc, char **argv) {
    config_set_defaults_cfgtool();
    g_debug_flag = 0;
    g_no_mouse = 0;
    g_mouse_present = 0;
    if (argc >= 2 && argv[1] != nullptr) g_no_mouse = static_cast<unsigned char>(argv[1][0]) & 0x0F;
    dos_puts("\n\nRVL CONFIGURATION Program v1.0");
    config_read(CONFIG_FILE_NAME);

    const MainLoopHooks *hooks = main_loop_hooks();
    if (hooks->regions_build != nullptr) hooks->regions_build();
    font_load(g_config.cell_width, g_config.cell_height, g_config.capdir);

    char msg_path[CONFIG_CAPDIR_MAX + 16];
    std::snprintf(msg_path, sizeof msg_path, "%s%s", g_config.capdir, CFG_MESSAGE_FILE);
    if (msg_load(msg_path) == nullptr) {
        dos_puts("\nBAD OR MISSING MESSAGE FILE: rvlcfg.msg");
        return 0;
    }
    shell_run_program();
    return 0;
}
