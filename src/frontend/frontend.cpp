// frontend - setting up the emulated PC from the host options and running
// the program in the desktop window or under the headless runner.
//
// Sections: resources; the exit screen; the headless runner; frontend_run.
#include "frontend/frontend.h"

#include "frontend/host_options.h"
#include "frontend/screen.h"
#include "frontend/script.h"
#include "frontend/sdl_host.h"
#include "platform/bios_kbd.h"
#include "platform/bios_video.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/mouse_driver.h"
#include "platform/serial.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#ifndef RVL_RESOURCE_DIR_BUILD
#define RVL_RESOURCE_DIR_BUILD ""
#endif
#ifndef RVL_RESOURCE_DIR_INSTALL
#define RVL_RESOURCE_DIR_INSTALL ""
#endif
#ifndef RVL_RESOURCE_DIR_FROM_BIN
#define RVL_RESOURCE_DIR_FROM_BIN "../share/rvl"
#endif

namespace {

// The DOS directory the default CAPDIR names; its files come from the
// shipped resources when the working directory has no such directory.
constexpr const char *DEFAULT_CAPDIR = ".\\rmsgs";

bool quit_pending = false;   // a close request waits for room in the BIOS buffer
bool main_loop_seen = false; // the program's main loop has made an idle call
bool quit_again = false;     // a close request came before the main loop ran

// --- resources ---------------------------------------------------------------

bool is_directory(const std::string &path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executable_dir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string path(buf, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// --- the exit screen -----------------------------------------------------------

const char *exit_shot_path = nullptr;
ScreenImage exit_screen;
bool exit_screen_valid = false;

bool exit_shot_written = false;

// Writes the exit shot once. Returns 0, or -1 when it cannot be written (the
// message is on standard error).
int write_exit_shot() {
    if (!exit_shot_path || exit_shot_written) return 0;
    exit_shot_written = true;
    if (!exit_screen_valid) frontend_capture_screen();
    if (png_write_rgb(exit_shot_path, exit_screen.rgb.data(), exit_screen.width, exit_screen.height) == 0) return 0;
    std::fprintf(stderr, "rvl: cannot write \"%s\"\n", exit_shot_path);
    return -1;
}

// The exit status of a run that ended with `status`: a shot that cannot be
// written makes it a failure of the host.
int with_exit_shot(int status) { return write_exit_shot() != 0 && status == 0 ? FRONTEND_EXIT_HOST : status; }

// Only for ends that bypass frontend_run (a program calling exit): the shot
// is still written, though the status can no longer say so.
void exit_shot_at_exit() { write_exit_shot(); }

// --- the headless runner ----------------------------------------------------

Script script;

// Ends a run whose script is done (or failed) while the program is still
// running, with the screen shot at exit.
[[noreturn]] void stop_run(int status) {
    status = with_exit_shot(status);
    std::fflush(stdout);
    std::exit(status);
}

void headless_pump(void *, bool waiting) {
    frontend_retry_quit();
    if (!waiting || bios_kbd_count() != 0) return;
    // The screen as the program waits for its next input is the one an exit
    // shot shows, also when the next key ends the program.
    if (exit_shot_path && script.idle_left == 0 && script.wait_left == 0) frontend_capture_screen();
    char err[512];
    const int step = script_pump(&script, true, screen_shot, err, sizeof err);
    if (step == SCRIPT_ENDED) stop_run(0);
    if (step == SCRIPT_SHOT_FAILED) {
        std::fprintf(stderr, "rvl: %s\n", err);
        stop_run(FRONTEND_EXIT_HOST);
    }
}

void headless_idle_tick(void *) { script_idle_tick(&script); }

// The console copy goes to the host's standard output byte for byte (the bell
// character too: it is the bell's observable effect without a loudspeaker).
void headless_console_out(void *, int c) { std::fputc(c, stdout); }

int run_headless(const HostOptions &o, int argc, char **argv, ProgramMain program) {
    char err[512];
    if (o.script) {
        const int rc = script_load(o.script, &script, err, sizeof err);
        if (rc != SCRIPT_OK) {
            std::fprintf(stderr, "rvl: %s\n", err);
            return FRONTEND_EXIT_USAGE;
        }
    }
    clock_set_virtual(true);
    static const HostHooks hooks = {
        nullptr, headless_pump, nullptr, headless_idle_tick, nullptr, headless_console_out, nullptr,
    };
    host_set_hooks(&hooks);
    const int status = program(argc, argv);
    std::fflush(stdout);
    return status;
}

// Mounts, budget, serial ports, resources. Returns 0, or an exit status.
int setup_pc(const HostOptions &o) {
    dos_reset();
    for (int i = 0; i < o.drive_count; i++)
        if (dos_mount(o.drives[i].letter, o.drives[i].host_dir) != 0) {
            std::fprintf(stderr, "rvl: cannot mount \"%s\" as drive %c:\n", o.drives[i].host_dir, o.drives[i].letter);
            return FRONTEND_EXIT_USAGE;
        }
    if (o.memory_mib > 0) mem_set_budget(static_cast<std::size_t>(o.memory_mib) << 20);
    for (int port = 0; port < 4; port++)
        if (o.com[port] && serial_bind(port, o.com[port]) != 0)
            std::fprintf(stderr, "rvl: cannot open \"%s\" for COM%d; the port stays unbound\n", o.com[port], port + 1);
    if (o.resources && !is_directory(o.resources)) {
        std::fprintf(stderr, "rvl: --resources: \"%s\" is not a directory\n", o.resources);
        return FRONTEND_EXIT_USAGE;
    }
    const std::string res = frontend_find_resources(o.resources);
    if (!res.empty()) dos_set_resource_fallback(DEFAULT_CAPDIR, res.c_str());
    mouse_driver_install(true);
    bios_set_mode(3); // the PC starts in 80 x 25 text
    return 0;
}

} // namespace

std::string frontend_find_resources(const char *override_dir) {
    if (override_dir) return is_directory(override_dir) ? std::string(override_dir) : std::string();
    const std::string exe = executable_dir();
    const std::string candidates[] = {
        exe.empty() ? std::string() : exe + "/" + RVL_RESOURCE_DIR_FROM_BIN,
        RVL_RESOURCE_DIR_BUILD,
        RVL_RESOURCE_DIR_INSTALL,
    };
    for (const std::string &dir : candidates)
        if (is_directory(dir)) {
            char real[PATH_MAX];
            return realpath(dir.c_str(), real) ? std::string(real) : dir;
        }
    return std::string();
}

void frontend_capture_screen() {
    screen_render(&exit_screen, true, false);
    exit_screen_valid = true;
}

void frontend_request_quit() {
    quit_pending = true;
    if (!main_loop_seen) quit_again = true;
    frontend_retry_quit();
}

void frontend_main_loop_idle() {
    main_loop_seen = true;
    if (quit_again) {
        quit_again = false;
        quit_pending = true;
        frontend_retry_quit();
    }
}

void frontend_retry_quit() {
    if (quit_pending && bios_kbd_push(HOST_CLOSE_KEY) == 0) quit_pending = false;
}

int frontend_run(int argc, char **argv, ProgramMain program, const char *title) {
    HostOptions o;
    host_options_defaults(&o);
    char err[512];
    if (host_options_parse(&argc, argv, &o, err, sizeof err) != HOST_OPTIONS_OK) {
        std::fprintf(stderr, "%s: %s\n", title, err);
        return FRONTEND_EXIT_USAGE;
    }
    if (o.help) {
        std::printf("usage: %s [host options] [program argument]\n%s", title, host_options_usage());
        const std::string res = frontend_find_resources(o.resources);
        std::printf("Resource directory: %s\n", res.empty() ? "(none found)" : res.c_str());
        return 0;
    }
    const int rc = setup_pc(o);
    if (rc != 0) return rc;
    exit_shot_path = o.shot_at_exit;
    std::atexit(exit_shot_at_exit);
    if (o.headless) return with_exit_shot(run_headless(o, argc, argv, program));
    const int status = sdl_host_run(o, argc, argv, program, title);
    if (status != FRONTEND_EXIT_HOST) return with_exit_shot(status);
    exit_shot_path = nullptr; // no window, no program run: nothing to show
    return status;
}
