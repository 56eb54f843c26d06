// sdl_host - the desktop window.
//
// Single-threaded like the emulated PC: the program calls the pump from its
// keyboard checks and the idle wait from its idle routine; both drain SDL's
// events and present the screen at about 60 frames a second. The picture is
// scaled by the largest whole factor that fits the window, nearest-pixel,
// letterboxed, so it stays sharp at any window size.
//
// Key repeat: SDL cannot set the host's repeat rate, so its own repeat
// events are ignored and a held key repeats here with the delay and rate the
// program asked for (BIOS typematic service).
#include "frontend/sdl_host.h"

#include "frontend/frontend.h"
#include "frontend/host_options.h"
#include "frontend/screen.h"
#include "platform/bios_kbd.h"
#include "platform/host.h"
#include "platform/mouse_driver.h"
#include "platform/vga.h"

#include <SDL.h>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr Uint32 FRAME_MS = 16;       // about 60 presents a second
constexpr Uint32 BLINK_MS = 267;      // blinking text, as the adapter's 1.9 Hz
constexpr int DEFAULT_DELAY_MS = 500; // host repeat until the program sets its own
constexpr int DEFAULT_RATE_CPS = 10;
constexpr int BELL_RATE = 22050; // samples a second
constexpr int BELL_HZ = 800;
constexpr int BELL_MS = 120;

struct Desktop {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int tex_w = 0, tex_h = 0;
    Uint32 last_present = 0;
    ScreenImage frame;
    bool capture_exit = false; // --shot-at-exit: keep the screen without the pointer too
    bool cursor_hidden = false;
    SDL_AudioDeviceID audio = 0;
    SdlKeyState keys{};
    int last_down_scancode = -1; // the key whose text event comes next
    // Typematic: the key held down and when it repeats next.
    int held_scancode = -1;
    uint16_t held_code = 0;
    Uint32 next_repeat = 0;
    int delay_ms = DEFAULT_DELAY_MS;
    int rate_cps = DEFAULT_RATE_CPS;
};

Desktop desk;

void push_key(int scancode, uint16_t code) {
    if (code == 0) return;
    bios_kbd_push(code); // a full buffer loses the key, as on a PC
    desk.held_scancode = scancode;
    desk.held_code = code;
    desk.next_repeat = SDL_GetTicks() + static_cast<Uint32>(desk.delay_ms);
}

void repeat_held_key() {
    if (desk.held_scancode < 0 || desk.rate_cps <= 0) return;
    const Uint32 now = SDL_GetTicks();
    if (static_cast<int32_t>(now - desk.next_repeat) < 0) return;
    const Uint32 period = static_cast<Uint32>(1000 / desk.rate_cps);
    bios_kbd_push(desk.held_code);
    // After a stall (a long command) repeat from now instead of in a burst.
    desk.next_repeat = static_cast<int32_t>(now - desk.next_repeat) > static_cast<int32_t>(2 * period)
                           ? now + period
                           : desk.next_repeat + period;
}

void mouse_to_screen(int wx, int wy) {
    const VgaModeInfo *m = vga_mode();
    // The renderer reports positions in the picture's own pixels.
    const int x = wx < 0 ? 0 : wx >= m->width ? m->width - 1 : wx;
    const int y = wy < 0 ? 0 : wy >= m->height ? m->height - 1 : wy;
    mouse_host_move(x, y);
}

void handle_event(const SDL_Event &ev) {
    switch (ev.type) {
    case SDL_QUIT:
        frontend_request_quit();
        break;
    case SDL_KEYDOWN:
        if (ev.key.repeat) {
            desk.keys.drop_text = true; // host repeats are ours to make
            break;
        }
        desk.last_down_scancode = ev.key.keysym.scancode;
        push_key(ev.key.keysym.scancode,
                 sdl_key_down(&desk.keys, ev.key.keysym.scancode, ev.key.keysym.sym, ev.key.keysym.mod));
        break;
    case SDL_KEYUP:
        if (ev.key.keysym.scancode == desk.held_scancode) desk.held_scancode = -1;
        break;
    case SDL_TEXTINPUT: {
        uint16_t codes[SDL_TEXTINPUTEVENT_TEXT_SIZE];
        const int n = sdl_text_input(&desk.keys, ev.text.text, codes, SDL_TEXTINPUTEVENT_TEXT_SIZE);
        // The typewriter key that typed the text is the one that repeats.
        for (int i = 0; i < n; i++) push_key(desk.last_down_scancode, codes[i]);
        break;
    }
    case SDL_MOUSEMOTION:
        mouse_to_screen(ev.motion.x, ev.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int button = ev.button.button == SDL_BUTTON_LEFT     ? 0
                           : ev.button.button == SDL_BUTTON_RIGHT  ? 1
                           : ev.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                   : -1;
        mouse_to_screen(ev.button.x, ev.button.y);
        if (button >= 0) mouse_host_button(button, ev.type == SDL_MOUSEBUTTONDOWN);
        break;
    }
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            desk.last_present = 0; // present again at once
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            desk.held_scancode = -1; // its key-up goes elsewhere: stop repeating
        break;
    default:
        break;
    }
}

void present(bool force) {
    const Uint32 now = SDL_GetTicks();
    if (!force && desk.last_present != 0 && now - desk.last_present < FRAME_MS) return;
    desk.last_present = now ? now : 1;
    const bool blink_on = (now / BLINK_MS) % 2 == 0;
    if (desk.capture_exit) frontend_capture_screen();
    screen_render(&desk.frame, blink_on, true);
    if (desk.frame.width != desk.tex_w || desk.frame.height != desk.tex_h) {
        if (desk.texture) SDL_DestroyTexture(desk.texture);
        desk.texture = SDL_CreateTexture(desk.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                         desk.frame.width, desk.frame.height);
        desk.tex_w = desk.frame.width;
        desk.tex_h = desk.frame.height;
        SDL_RenderSetLogicalSize(desk.renderer, desk.tex_w, desk.tex_h);
    }
    if (!desk.texture) return;
    SDL_UpdateTexture(desk.texture, nullptr, desk.frame.rgb.data(), desk.frame.width * 4);
    SDL_SetRenderDrawColor(desk.renderer, 0, 0, 0, 255);
    SDL_RenderClear(desk.renderer);
    SDL_RenderCopy(desk.renderer, desk.texture, nullptr, nullptr);
    SDL_RenderPresent(desk.renderer);
    // The host cursor stands in while the program shows no pointer of its own.
    MousePointer p{};
    mouse_pointer_state(&p);
    if (p.visible != desk.cursor_hidden) {
        desk.cursor_hidden = p.visible;
        SDL_ShowCursor(p.visible ? SDL_DISABLE : SDL_ENABLE);
    }
}

void drain_events() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) handle_event(ev);
    repeat_held_key();
    frontend_retry_quit();
}

void sdl_pump(void *, bool waiting) {
    drain_events();
    present(false);
    if (waiting) std::fflush(stdout);
}

void sdl_idle_wait(void *, int ms) {
    const Uint32 now = SDL_GetTicks();
    int until_frame = static_cast<int>(FRAME_MS) - static_cast<int>(now - desk.last_present);
    if (until_frame < 1) until_frame = 1;
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, ms < until_frame ? ms : until_frame)) handle_event(ev);
    drain_events();
    present(false);
}

void sdl_idle_tick(void *) { frontend_main_loop_idle(); }

void sdl_bell(void *) {
    if (desk.audio == 0 || SDL_GetQueuedAudioSize(desk.audio) > 0) return; // no device, or a bell still sounding
    std::vector<int16_t> tone(static_cast<std::size_t>(BELL_RATE * BELL_MS / 1000));
    for (std::size_t i = 0; i < tone.size(); i++) {
        const bool high = (i * 2 * BELL_HZ / BELL_RATE) % 2 == 0;
        // A soft square wave with short ramps, so it clicks neither in nor out.
        const std::size_t ramp = 200, left = tone.size() - i;
        const double gain = i < ramp      ? static_cast<double>(i) / ramp
                            : left < ramp ? static_cast<double>(left) / ramp
                                          : 1.0;
        tone[i] = static_cast<int16_t>((high ? 3000 : -3000) * gain);
    }
    SDL_QueueAudio(desk.audio, tone.data(), static_cast<Uint32>(tone.size() * sizeof(int16_t)));
}

// The bell character is heard through the tone, not copied to the terminal.
void sdl_console_out(void *, int c) {
    if (c != 7) std::fputc(c, stdout);
}

void sdl_typematic(void *, int delay_ms, int rate_cps, bool reset) {
    desk.delay_ms = reset ? DEFAULT_DELAY_MS : delay_ms;
    desk.rate_cps = reset ? DEFAULT_RATE_CPS : rate_cps;
}

void open_audio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{};
    want.freq = BELL_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    desk.audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (desk.audio != 0) SDL_PauseAudioDevice(desk.audio, 0);
}

void close_window() {
    if (desk.audio) SDL_CloseAudioDevice(desk.audio);
    if (desk.texture) SDL_DestroyTexture(desk.texture);
    if (desk.renderer) SDL_DestroyRenderer(desk.renderer);
    if (desk.window) SDL_DestroyWindow(desk.window);
    desk = Desktop{};
    SDL_Quit();
}

} // namespace

int sdl_host_run(const HostOptions &o, int argc, char **argv, int (*program)(int, char **), const char *title) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0"); // nearest pixel
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: cannot open a window (%s); --headless runs without one\n", title, SDL_GetError());
        return FRONTEND_EXIT_HOST;
    }
    desk.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * o.scale, 480 * o.scale,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    // No vertical sync: presents are paced here, and a present must never
    // hold up a program that pumps events during a long command.
    if (desk.window) desk.renderer = SDL_CreateRenderer(desk.window, -1, 0);
    if (!desk.renderer) {
        std::fprintf(stderr, "%s: cannot open a window (%s); --headless runs without one\n", title, SDL_GetError());
        close_window();
        return FRONTEND_EXIT_HOST;
    }
    SDL_RenderSetIntegerScale(desk.renderer, SDL_TRUE);
    SDL_SetWindowMinimumSize(desk.window, 320, 200);
    if (!o.no_sound) open_audio();
    desk.keys.numlock = (SDL_GetModState() & KMOD_NUM) != 0;
    desk.capture_exit = o.shot_at_exit != nullptr;
    SDL_StartTextInput();

    static const HostHooks hooks = {
        nullptr, sdl_pump, sdl_idle_wait, sdl_idle_tick, sdl_bell, sdl_console_out, sdl_typematic,
    };
    host_set_hooks(&hooks);
    present(true);
    const int status = program(argc, argv);
    std::fflush(stdout);
    host_set_hooks(nullptr);
    close_window();
    return status;
}
