// Shared fixture of the toolkit tests: a scratch directory mounted as C:,
// the shipped message file and font loaded, the console captured (bells),
// the toolkit's hooks installed, and helpers that drive the main loop with
// queued keys and mouse events and read the screen back.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "harness/host_capture.h"
#include "platform/bios_kbd.h"
#include "platform/bios_video.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/mouse_driver.h"
#include "shell/config.h"
#include "shell/font.h"
#include "shell/input.h"
#include "shell/main_loop.h"
#include "shell/messages.h"
#include "shell/rvl_main.h"
#include "ui/desktop.h"
#include "ui/menu.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/sysinfo.h"
#include "ui/ui_messages.h"
#include "ui/ui_start.h"
#include "ui/window.h"

// A base strip of the program's shape: a title, a file menu with the open
// submenu (its commands stand for ones still to come) and a system menu with
// the program information and the way out.
namespace ui_fixture {
inline MenuItem open_items[] = {
    {.key = 'I', .flags = MSG_OPEN_IMPORT, .handler = ui_not_available_command},
    {.key = 'N', .flags = MSG_OPEN_PARENT | MI_DISABLED, .handler = menu_refuse_command},
    {.key = 'W', .flags = MSG_OPEN_RAW | MI_DISABLED, .handler = menu_refuse_command},
};
inline Menu open_menu = menu_pulldown(open_items);
inline MenuItem file_items[] = {
    {.flags = MSG_MENU_OPEN, .handler = menu_enter_command, .submenu = &open_menu},
    {.key = 'S', .flags = MSG_FILE_SAVE | MI_DISABLED, .handler = menu_refuse_command},
    {.key = KEY_ESC, .flags = MSG_FILE_CLOSE | MI_DISABLED, .handler = menu_refuse_command},
    {.key = 'D', .flags = MSG_FILE_DELETE, .handler = ui_not_available_command},
};
inline Menu file_menu = menu_pulldown(file_items);
inline MenuItem system_items[] = {
    {.key = 'A', .flags = MSG_SYSTEM_ABOUT, .handler = sysinfo_command},
    {.key = QUIT_CODE, .flags = MSG_QUIT, .handler = ui_quit_command},
    {.key = 'X', .flags = MSG_QUIT, .handler = ui_quit_command},
    {.key = HOST_CLOSE_KEY, .flags = MSG_QUIT, .handler = ui_quit_command},
};
inline Menu system_menu = menu_pulldown(system_items, 2);
inline MenuItem base_items[] = {
    {.flags = MSG_BASE_TITLE},
    {.key = 0x2100, .flags = MSG_MENU_FILE, .handler = menu_enter_command, .submenu = &file_menu},
    {.key = 0x1F00, .flags = MSG_MENU_SYSTEM, .handler = menu_enter_command, .submenu = &system_menu},
};
} // namespace ui_fixture
inline Menu g_base_menu = menu_strip(ui_fixture::base_items, 3);

class UiTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    HostCapture host;
    HostHooks hooks{};

    void SetUp() override {
        char tmpl[] = "/tmp/rvl_ui_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        dos_reset();
        ASSERT_EQ(dos_mount('C', dir.c_str()), 0);
        host = HostCapture{};
        hooks = host_capture_hooks(&host);
        host_set_hooks(&hooks);
        bios_kbd_clear();
        key_queue_clear();
        clock_set_virtual(true);
        mem_fail_at(0);
        config_set_defaults();
        std::filesystem::path res = std::filesystem::path(RVL_SOURCE_DIR) / "resources";
        for (const char *name : {"rvl.msg", "8x16.APA", "8x14.APA", "8x8.APA"})
            std::filesystem::copy_file(res / name, dir / name, std::filesystem::copy_options::overwrite_existing);
        ASSERT_NE(msg_load("rvl.msg"), nullptr) << "the shipped message file";
        font_unload();
        g_mouse_present = 0;
        g_no_mouse = 0;
        mouse_driver_install(false);
        ui_install_hooks(&g_base_menu);
    }

    void TearDown() override {
        mem_fail_at(0);
        window_system_reset();
        menu_reset_state();
        main_loop_set_hooks(nullptr);
        input_set_mouse_poll(nullptr);
        msg_unload();
        font_unload();
        host_set_hooks(nullptr);
        mouse_driver_install(false);
        g_mouse_present = 0;
        dos_reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

public:
    // Loads the shipped font for the configured cell and starts the user
    // interface in the configured mode.
    void start(int mode = 18, int width = 640, int height = 480, int cell_h = 16, int cell_w = 8) {
        g_config.video_mode = static_cast<uint8_t>(mode);
        g_config.screen_width = static_cast<int16_t>(width);
        g_config.screen_height = static_cast<int16_t>(height);
        g_config.cell_height = static_cast<uint8_t>(cell_h);
        g_config.cell_width = static_cast<uint8_t>(cell_w);
        regions_build();
        font_load(cell_w, cell_h, "C:\\");
        bios_set_mode(rvl_video_mode_for(mode));
        ASSERT_EQ(ui_start(), 0);
    }
    // A mouse that answers, with the pointer at (y, x).
    void mouse_on(int y = 0, int x = 0) {
        mouse_driver_install(true);
        MouseRegs r{};
        mouse_driver_call(&r);
        g_mouse_present = 1;
        pointer_setup();
        mouse_host_move(x, y);
    }
    // One pass with the bell of main_loop_run for a failed status.
    static int pass() {
        int status = main_loop_pass();
        if (status != 0 && status != QUIT_CODE) main_loop_bell();
        return status;
    }
    // Runs main-loop passes until every queued key has been taken; returns
    // the status of the last pass.
    int keys(std::initializer_list<int> codes) {
        for (int c : codes) key_queue_push(static_cast<uint16_t>(c), 1);
        int status = 0;
        while (key_queue_peek() != 0) status = pass();
        return status;
    }
    // A click: press and release at (y, x), each taken by a pass.
    void click(int y, int x) {
        mouse_host_move(x, y);
        mouse_host_button(0, true);
        pass();
        mouse_host_button(0, false);
        pass();
    }
    // Text of a row of cells (text modes) read back through the BIOS.
    static std::string cell_row(int row, int col, int n) {
        std::string s;
        for (int c = col; c < col + n; ++c) {
            bios_set_cursor(0, row, c);
            s += static_cast<char>(bios_read_char_attr(0) & 0xFF);
        }
        return s;
    }
    static uint8_t cell_attr(int row, int col) {
        bios_set_cursor(0, row, col);
        return static_cast<uint8_t>(bios_read_char_attr(0) >> 8);
    }
};
