// rvl_main - start-up, main loop and shutdown of rvl.
#include "shell/rvl_main.h"

#include <cstdio>
#include <cstring>

#include "platform/bios_kbd.h"
#include "platform/bios_video.h"
#include "platform/dos.h"
#include "platform/mouse_driver.h"
#include "shell/config.h"
#include "shell/font.h"
#include "shell/main_loop.h"
#include "shell/messages.h"

// Takes rvl from its command line to its exit. Defaults are set first, the argument is read over
// them, and the settings file then supplies the directory that both the font and the message file
// are loaded from, so these steps can't be swapped. The screen stays in its starting mode until
// the messages are in; the shared part then runs the main loop and undoes the keyboard, video and
// mouse set-up.
int g_no_mouse = 0;
uint8_t g_mouse_present = 0;

namespace {

// Keyboard repeat at start: delay code 2 (750 ms), rate code 0 (30 per second).
constexpr uint16_t TYPEMATIC_SET = 0x0305;
// High byte the delay code, low byte the rate code.
constexpr uint16_t TYPEMATIC_START_RATE = 0x0200;
constexpr uint16_t TYPEMATIC_RESET = 0x0300;
constexpr int TEXT_MODE = 3;

constexpr const char *WARRANTY_NOTICE = "This program comes with ABSOLUTELY NO WARRANTY: it is provided as is,\n"
                                        "without any warranty of fitness for a particular purpose. Check every\n"
                                        "result it gives before you rely on it.\n";

void print_banner() {
    char title[96];
    std::snprintf(title, sizeof title, "\nRVL  Wavelet Packet Analysis Workbench  Version %4.2f\n\n", RVL_VERSION);
    dos_puts(title);
    dos_puts(WARRANTY_NOTICE);
    dos_puts("\nPress Enter To Continue \n");
    if (dos_getch() == 0) dos_getch(); // an extended key: take its scan code too
}

// Only the low four bits of the first character count: "1" (0x31) gives 1 and keeps the mouse off,
// "0" (0x30) gives 0 and leaves it on.
void read_argument(int argc, char **argv) {
    if (argc < 2 || argv[1] == nullptr) return;
    if (std::strcmp(argv[1], "-DEBUG") == 0) {
        g_debug_flag = 1;
        DosStream *log = dstream_open(DEBUG_LOG_NAME, "w"); // start the log empty
        if (log != nullptr) dstream_close(log);
        return;
    }
    g_no_mouse = static_cast<unsigned char>(argv[1][0]) & 0x0F;
}

void mouse_reset() {
    MouseRegs r{};
    r.ax = 0;
    mouse_driver_call(&r);
    // The driver answers the reset in the register that carried the request, so 0 left there means
    // no mouse.
    g_mouse_present = r.ax == 0xFFFF ? 1 : 0;
}

void set_video_mode() {
    // The fallback isn't stored in g_config: a configured 6 runs as 18 but stays 6 there.
    int mode = rvl_video_mode_for(g_config.video_mode);
    if (mode != g_config.video_mode)
        std::fprintf(stderr, "rvl: video mode %d is not available, using mode %d\n", g_config.video_mode, mode);
    bios_set_mode(mode);
}

} // namespace

void shell_run_program() {
    bios_kbd_typematic(TYPEMATIC_SET, TYPEMATIC_START_RATE);
    set_video_mode();
    if (g_no_mouse == 0) mouse_reset();
    const MainLoopHooks *hooks = main_loop_hooks();
    int rc = hooks->ui_start != nullptr ? hooks->ui_start() : 0;
    // A failed start skips the loop, yet the shutdown below still runs.
    if (rc == 0) main_loop_run();

    bios_kbd_typematic(TYPEMATIC_RESET, 0);
    config_write(CONFIG_FILE_NAME);
    bios_set_mode(TEXT_MODE);
    if (mouse_driver_installed()) {
        MouseRegs r{};
        mouse_driver_call(&r);
    }
}

int rvl_video_mode_for(int configured) {
    return configured == 3 || configured == 16 || configured == 18 ? configured : RVL_FALLBACK_MODE;
}

int rvl_main(int argc, char **argv) {
    // A run starts from the built-in defaults, also when a host runs the
    // program more than once in one process.
    config_set_defaults();
    g_debug_flag = 0;
    g_no_mouse = 0;
    g_mouse_present = 0;
    read_argument(argc, argv);
    print_banner();
    config_read(CONFIG_FILE_NAME);

    const MainLoopHooks *hooks = main_loop_hooks();
    if (hooks->regions_build != nullptr) hooks->regions_build();
    font_load(g_config.cell_width, g_config.cell_height, g_config.capdir);

    char msg_path[CONFIG_CAPDIR_MAX + 16];
    // No separator is added between directory and name.
    std::snprintf(msg_path, sizeof msg_path, "%srvl.msg", g_config.capdir);
    if (msg_load(msg_path) == nullptr) {
        dos_puts("\nBAD OR MISSING MESSAGE FILE");
        return 0;
    }

    shell_run_program();
    return 0;
}
