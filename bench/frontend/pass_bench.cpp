// One pass of the main loop for a short command, as the desktop window runs
// it: the key is in the BIOS buffer, the pass dispatches it, redraws and
// flushes the keyboard. A present must not be part of it (the window presents
// from its waits for input, done here between the timed passes), so a pass
// costs the program's own work only:
//   menu_down:  Down in the pulled-down File menu (the highlight moves)
//   form_typing: a character and Backspace in the open form's path field
// each in the desktop window (SDL's offscreen driver by default) and with no
// front end at all, and apart the rendering of the screen that a present costs.
#include "app/app.h"
#include "frontend/host_options.h"
#include "frontend/screen.h"
#include "frontend/sdl_host.h"
#include "platform/bios_kbd.h"
#include "platform/bios_video.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/mouse_driver.h"
#include "shell/config.h"
#include "shell/font.h"
#include "shell/input.h"
#include "shell/main_loop.h"
#include "shell/messages.h"
#include "ui/region.h"
#include "ui/ui_start.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint16_t KEY_ALT_F = 0x2100, KEY_DOWN = 0x5000, KEY_BACKSPACE = 0x0E08;
constexpr uint16_t KEY_I = 0x1769, KEY_A = 0x1E61;

// The program up to its main loop: messages and font from the shipped
// resources, mode 18, everything app_install wires, the base window.
bool start_program() {
    dos_reset();
    if (dos_mount('C', RVL_SOURCE_DIR "/resources") != 0) return false;
    config_set_defaults();
    if (msg_load("C:\\rvl.msg") == nullptr) return false;
    regions_build();
    if (font_load(8, 16, "C:\\") <= 0) return false;
    app_install();
    mouse_driver_install(false);
    bios_kbd_clear();
    key_queue_clear();
    return bios_set_mode(18) == 0 && ui_start() == 0;
}

void stop_program() {
    main_loop_set_hooks(nullptr);
    msg_unload();
    font_unload();
    dos_reset();
}

int pass_with(uint16_t key) {
    bios_kbd_push(key);
    return main_loop_pass();
}

// Runs `setup` keys once, then one pass per iteration with keys[i % n].
void run_passes(benchmark::State &state, bool window, std::initializer_list<uint16_t> setup,
                std::initializer_list<uint16_t> keys) {
    HostOptions o;
    host_options_defaults(&o);
    o.no_sound = true;
    o.scale = 1;
    if (window && sdl_host_open(o, "rvl bench") != 0) {
        state.SkipWithError("no window could be opened");
        return;
    }
    if (!start_program()) {
        state.SkipWithError("the program could not start (resources?)");
        if (window) sdl_host_close();
        return;
    }
    for (uint16_t k : setup) pass_with(k);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pass_with(keys.begin()[i++ % keys.size()]));
        // Between keys the program waits for input: the window presents there.
        state.PauseTiming();
        host_pump(true);
        state.ResumeTiming();
    }
    stop_program();
    if (window) sdl_host_close();
}

void BM_pass_menu_down(benchmark::State &state) { run_passes(state, state.range(0) != 0, {KEY_ALT_F}, {KEY_DOWN}); }
BENCHMARK(BM_pass_menu_down)->ArgName("window")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_pass_form_typing(benchmark::State &state) {
    run_passes(state, state.range(0) != 0, {KEY_ALT_F, KEY_I}, {KEY_A, KEY_BACKSPACE});
}
BENCHMARK(BM_pass_form_typing)->ArgName("window")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// What a present spends before the host draws it: the 640 x 480 screen
// rendered to pixels with the pointer.
void BM_render_screen(benchmark::State &state) {
    if (!start_program()) {
        state.SkipWithError("the program could not start (resources?)");
        return;
    }
    pass_with(KEY_ALT_F);
    ScreenImage img;
    for (auto _ : state) {
        screen_render(&img, true, true);
        benchmark::DoNotOptimize(img.rgb.data());
    }
    stop_program();
}
BENCHMARK(BM_render_screen)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0); // a real display only when asked for
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
