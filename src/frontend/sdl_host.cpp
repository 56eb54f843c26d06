// sdl_host - the desktop window.
//
// Single-threaded like the emulated PC: the program calls the pump from its
// keyboard checks and the idle wait from its idle routine. The picture is
// presented when it has changed, at most about 60 times a second, from the
// waits for input (and during a long command from its keyboard checks), so a
// pass of the main loop that runs a short command never pays for a present.
// The picture is scaled by the largest whole factor that fits the window,
// nearest-pixel, letterboxed, so it stays sharp at any window size.
//
// Keys: host keys wait in a queue of their own and reach the BIOS buffer one
// at a time while the program waits for input. A pass ends with a flush of
// the BIOS buffer; keys typed while a short command ran are therefore kept,
// and only a command busy for LONG_COMMAND_MS sees (and flushes) the keys
// typed meanwhile, as on a PC whose command takes that long.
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
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr Uint32 FRAME_MS = 16;         // about 60 presents a second
constexpr Uint32 LONG_COMMAND_MS = 100; // busy this long, a command gets its keys and presents
constexpr Uint32 BUSY_PUMP_MS = 5;      // a long command drains host events at most this often
constexpr int HOST_KEYS = 64;           // host keys not yet in the BIOS buffer
constexpr Uint32 BLINK_MS = 267;        // blinking text, as the adapter's 1.9 Hz
constexpr int DEFAULT_DELAY_MS = 500;   // host repeat until the program sets its own
constexpr int DEFAULT_RATE_CPS = 10;
constexpr int BELL_RATE = 22050; // samples a second
constexpr int BELL_HZ = 800;
constexpr int BELL_MS = 120;

// What the last present showed: equal values mean the same picture.
struct Shown {
    bool valid;
    uint32_t vga_changes;
    bool blink_on; // compared in text mode only, where cells blink
    MousePointer pointer;
};

struct HostKeys {
    uint16_t codes[HOST_KEYS];
    int head, count;
};

struct Desktop {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int tex_w = 0, tex_h = 0;
    Uint32 last_present = 0;
    Shown shown{};
    Uint32 last_wait = 0;  // when the program last waited for input
    Uint32 last_drain = 0; // when a long command last drained host events
    HostKeys pending{};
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

void pending_push(uint16_t code) {
    HostKeys &k = desk.pending;
    if (k.count == HOST_KEYS) return; // lost, as keys beyond a full buffer are
    k.codes[(k.head + k.count) % HOST_KEYS] = code;
    k.count++;
}

// Moves host keys into the BIOS buffer: one, or all that fit (a full buffer
// loses the rest, as on a PC).
void deliver_keys(bool all) {
    HostKeys &k = desk.pending;
    while (k.count > 0) {
        const int rc = bios_kbd_push(k.codes[k.head]);
        k.head = (k.head + 1) % HOST_KEYS;
        k.count--;
        if (rc != 0 || !all) return;
    }
}

void push_key(int scancode, uint16_t code) {
    if (code == 0) return;
    pending_push(code);
    desk.held_scancode = scancode;
    desk.held_code = code;
    desk.next_repeat = SDL_GetTicks() + static_cast<Uint32>(desk.delay_ms);
}

void repeat_held_key() {
    if (desk.held_scancode < 0 || desk.rate_cps <= 0) return;
    const Uint32 now = SDL_GetTicks();
    if (static_cast<int32_t>(now - desk.next_repeat) < 0) return;
    const Uint32 period = static_cast<Uint32>(1000 / desk.rate_cps);
    // A program slower than the repeat rate gets no growing backlog.
    if (desk.pending.count == 0) pending_push(desk.held_code);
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
            desk.shown.valid = false, desk.last_present = 0; // present again at once
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            desk.held_scancode = -1; // its key-up goes elsewhere: stop repeating
        break;
    default:
        break;
    }
}

bool same_pointer(const MousePointer &a, const MousePointer &b) {
    return a.visible == b.visible && a.text_mode == b.text_mode && a.x == b.x && a.y == b.y && a.hot_x == b.hot_x &&
           a.hot_y == b.hot_y && std::memcmp(a.screen_mask, b.screen_mask, sizeof a.screen_mask) == 0 &&
           std::memcmp(a.cursor_mask, b.cursor_mask, sizeof a.cursor_mask) == 0 &&
           a.text_screen_mask == b.text_screen_mask && a.text_cursor_mask == b.text_cursor_mask;
}

// What the screen shows now, without rendering it.
Shown now_showing(Uint32 now) {
    Shown s{};
    s.valid = true;
    s.vga_changes = vga_change_count();
    s.blink_on = !vga_mode()->graphics && (now / BLINK_MS) % 2 == 0;
    mouse_pointer_state(&s.pointer);
    return s;
}

bool unchanged(const Shown &a, const Shown &b) {
    return a.valid && b.valid && a.vga_changes == b.vga_changes && a.blink_on == b.blink_on &&
           same_pointer(a.pointer, b.pointer);
}

// Milliseconds until the next present may happen; 0 when one may happen now.
Uint32 until_frame(Uint32 now) {
    const Uint32 since = now - desk.last_present;
    return desk.last_present == 0 || since >= FRAME_MS ? 0 : FRAME_MS - since;
}

// Whether the picture differs from the one shown last.
bool picture_changed(Uint32 now) { return !unchanged(desk.shown, now_showing(now)); }

// Presents the picture when it has changed and a frame is due (or `force`).
void present(bool force) {
    const Uint32 now = SDL_GetTicks();
    if (!force && (until_frame(now) != 0 || !picture_changed(now))) return;
    desk.last_present = now ? now : 1;
    desk.shown = now_showing(now);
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
    const MousePointer &p = desk.shown.pointer;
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

// The program waits for input with the BIOS buffer empty: it gets the next
// host key, and the picture is brought up to date.
void pump_waiting(Uint32 now) {
    desk.last_wait = now;
    drain_events();
    deliver_keys(false);
    present(false);
    std::fflush(stdout);
}

// A keyboard check from inside a command. A short command is left alone
// (the host events wait, and no present holds it up); one busy for
// LONG_COMMAND_MS gets the keys typed meanwhile and a live picture.
void pump_busy(Uint32 now) {
    if (now - desk.last_wait < LONG_COMMAND_MS || now - desk.last_drain < BUSY_PUMP_MS) return;
    desk.last_drain = now;
    drain_events();
    deliver_keys(true);
    present(false);
}

void sdl_pump(void *, bool waiting) {
    const Uint32 now = SDL_GetTicks();
    if (waiting)
        pump_waiting(now);
    else
        pump_busy(now);
}

// Nothing to do: sleep until a host event arrives, at most `ms`, and no
// longer than a due present or a key repeat allows.
void sdl_idle_wait(void *, int ms) {
    Uint32 now = SDL_GetTicks();
    desk.last_wait = now;
    if (desk.pending.count > 0) return; // the next keyboard check takes a key
    int timeout = ms < 1 ? 1 : ms;
    if (picture_changed(now)) {
        const int frame = static_cast<int>(until_frame(now));
        if (frame < timeout) timeout = frame;
    }
    if (desk.held_scancode >= 0) {
        const int repeat = static_cast<int>(desk.next_repeat - now);
        if (repeat < timeout) timeout = repeat;
    }
    SDL_Event ev;
    if (timeout <= 0 ? SDL_PollEvent(&ev) : SDL_WaitEventTimeout(&ev, timeout)) handle_event(ev);
    now = SDL_GetTicks();
    desk.last_wait = now;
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

// The audio libraries report a missing device at length on standard error;
// the user hears of it in one line instead.
void open_audio(const char *title) {
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, 2);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{};
        want.freq = BELL_RATE;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        desk.audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    }
    if (saved >= 0 && null >= 0) dup2(saved, 2);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
    if (desk.audio != 0)
        SDL_PauseAudioDevice(desk.audio, 0);
    else
        std::fprintf(stderr, "%s: no sound device (%s); the bell stays silent\n", title, SDL_GetError());
}

// Whether a display to open a window on can be there at all. Without one
// SDL would fall back to an invisible screen, and the program would wait
// for keys that can never come.
bool display_named() {
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver) return true; // the user chose the driver
    const char *x = std::getenv("DISPLAY"), *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

bool invisible_driver() {
    const char *name = SDL_GetCurrentVideoDriver();
    const char *asked = std::getenv("SDL_VIDEODRIVER");
    if (!name || (asked && *asked)) return false;
    return std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0;
}

// The largest scale up to `asked` at which the window fits the desktop.
int fitting_scale(int asked, const char *title) {
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return asked;
    int scale = asked;
    while (scale > 1 && (640 * scale > r.w || 480 * scale > r.h)) scale--;
    if (scale != asked)
        std::fprintf(stderr, "%s: --scale %d (%d x %d) does not fit the %d x %d desktop; using scale %d\n", title,
                     asked, 640 * asked, 480 * asked, r.w, r.h, scale);
    return scale;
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

int sdl_host_open(const HostOptions &o, const char *title) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0"); // nearest pixel
    if (!display_named()) {
        std::fprintf(stderr, "%s: cannot open a window: no display (DISPLAY is not set); --headless runs without one\n",
                     title);
        return FRONTEND_EXIT_HOST;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || invisible_driver()) {
        std::fprintf(stderr, "%s: cannot open a window (%s); --headless runs without one\n", title,
                     invisible_driver() ? "no display" : SDL_GetError());
        SDL_Quit();
        return FRONTEND_EXIT_HOST;
    }
    const int scale = fitting_scale(o.scale, title);
    // A display server that is busy (just started, or loaded) now and then
    // refuses the first window; a few tries a little apart get one.
    for (int attempt = 0; attempt < 4 && !desk.renderer; ++attempt) {
        if (desk.window) SDL_DestroyWindow(desk.window);
        if (attempt > 0) SDL_Delay(150);
        SDL_ClearError();
        desk.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * scale, 480 * scale,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        // No vertical sync: presents are paced here, and a present must never
        // hold up a program that pumps events during a long command.
        desk.renderer = desk.window ? SDL_CreateRenderer(desk.window, -1, 0) : nullptr;
    }
    if (!desk.renderer) {
        std::fprintf(stderr, "%s: cannot open a window (%s); --headless runs without one\n", title, SDL_GetError());
        close_window();
        return FRONTEND_EXIT_HOST;
    }
    SDL_RenderSetIntegerScale(desk.renderer, SDL_TRUE);
    SDL_SetWindowMinimumSize(desk.window, 320, 200);
    if (!o.no_sound) open_audio(title);
    desk.keys.numlock = (SDL_GetModState() & KMOD_NUM) != 0;
    desk.capture_exit = o.shot_at_exit != nullptr;
    SDL_StartTextInput();

    static const HostHooks hooks = {
        nullptr, sdl_pump, sdl_idle_wait, sdl_idle_tick, sdl_bell, sdl_console_out, sdl_typematic,
    };
    host_set_hooks(&hooks);
    present(true);
    return 0;
}

void sdl_host_close() {
    std::fflush(stdout);
    host_set_hooks(nullptr);
    close_window();
}

int sdl_host_run(const HostOptions &o, int argc, char **argv, int (*program)(int, char **), const char *title) {
    const int rc = sdl_host_open(o, title);
    if (rc != 0) return rc;
    const int status = program(argc, argv);
    sdl_host_close();
    return status;
}
