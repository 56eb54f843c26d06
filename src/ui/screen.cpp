// The configured screen: cell and screen size, and the video mode the window
// layer sets.
#include "platform/bios_video.h"
#include "shell/config.h"
#include "shell/rvl_main.h"
#include "ui/window.h"

static int g_mode_set = -1; // mode set by the window layer; -1 before the first redraw

int cell_w() { return g_config.cell_width > 0 ? g_config.cell_width : 8; }
int cell_h() { return g_config.cell_height > 0 ? g_config.cell_height : 16; }
int screen_w() { return g_config.screen_width > 0 ? g_config.screen_width : 640; }
int screen_h() { return g_config.screen_height > 0 ? g_config.screen_height : 480; }
bool video_text_mode() { return rvl_video_mode_for(g_config.video_mode) <= 3; }
int video_current_mode() { return g_mode_set; }

int video_apply_mode() {
    int want = rvl_video_mode_for(g_config.video_mode);
    if (bios_get_mode() == want) {
        g_mode_set = want;
        return 0;
    }
    bios_set_mode(want);
    bios_set_page(0);
    g_mode_set = want;
    return 1;
}
