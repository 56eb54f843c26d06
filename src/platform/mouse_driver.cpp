// The mouse driver (interrupt 33h, functions 0-10).
//
// Positions are screen pixels kept inside the limits; the show counter is 0
// when the pointer is shown and negative while hidden (reset leaves it at -1).
// Press and release counts collect per button until functions 5 and 6 read
// them.
#include "mouse_driver.h"

#include "bios_video.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int BUTTONS = 3;

// The pointer shape after a reset: an arrow with its hot spot at the tip.
constexpr uint16_t ARROW_SCREEN[16] = {
    0x3FFF, 0x1FFF, 0x0FFF, 0x07FF, 0x03FF, 0x01FF, 0x00FF, 0x007F,
    0x003F, 0x001F, 0x01FF, 0x10FF, 0x30FF, 0xF87F, 0xF87F, 0xFC3F,
};
constexpr uint16_t ARROW_CURSOR[16] = {
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};
// Text pointer after a reset: keep the character, invert the colours.
constexpr uint16_t TEXT_SCREEN = 0x77FF;
constexpr uint16_t TEXT_CURSOR = 0x7700;

struct Event {
    int count = 0; // since the last query
    int x = 0, y = 0;
};

struct Driver {
    bool installed = false;
    bool present = false;
    int shown = -1;       // show counter
    int x = 320, y = 240; // pixels
    int min_x = 0, max_x = 639, min_y = 0, max_y = 479;
    int buttons = 0; // bit 0 left, 1 right, 2 middle
    Event press[BUTTONS], release[BUTTONS];
    int hot_x = 0, hot_y = 0;
    uint16_t screen_mask[16]{}, cursor_mask[16]{};
    uint16_t text_screen = TEXT_SCREEN, text_cursor = TEXT_CURSOR;
};

Driver drv;

int to_signed(uint16_t v) { return static_cast<int16_t>(v); }

void clamp_position() {
    drv.x = std::clamp(drv.x, drv.min_x, drv.max_x);
    drv.y = std::clamp(drv.y, drv.min_y, drv.max_y);
}

void reset() {
    int buttons = drv.buttons; // the buttons held stay held
    bool installed = drv.installed, present = drv.present;
    drv = Driver();
    drv.installed = installed;
    drv.present = present;
    drv.buttons = buttons;
    drv.x = (drv.min_x + drv.max_x + 1) / 2;
    drv.y = (drv.min_y + drv.max_y + 1) / 2;
    std::memcpy(drv.screen_mask, ARROW_SCREEN, sizeof ARROW_SCREEN);
    std::memcpy(drv.cursor_mask, ARROW_CURSOR, sizeof ARROW_CURSOR);
}

// Functions 5 and 6: current buttons, then count and position of the button's events.
void report(MouseRegs *r, Event *events) {
    int b = r->bx;
    r->ax = static_cast<uint16_t>(drv.buttons);
    if (b < 0 || b >= BUTTONS) {
        r->bx = r->cx = r->dx = 0;
        return;
    }
    r->bx = static_cast<uint16_t>(std::min(events[b].count, 0xFFFF));
    r->cx = static_cast<uint16_t>(events[b].x);
    r->dx = static_cast<uint16_t>(events[b].y);
    events[b].count = 0;
}

void set_limits(int a, int b, int *lo, int *hi) {
    *lo = std::min(a, b);
    *hi = std::max(a, b);
    clamp_position();
}

} // namespace

void mouse_driver_install(bool present) {
    drv = Driver();
    drv.installed = true;
    drv.present = present;
    reset();
}

bool mouse_driver_installed() { return drv.installed; }

void mouse_driver_call(MouseRegs *r) {
    if (!drv.installed || !r) return;
    switch (r->ax) {
    case 0:
        reset();
        r->ax = drv.present ? 0xFFFF : 0;
        r->bx = drv.present ? 2 : 0;
        break;
    case 1:
        if (drv.shown < 0) ++drv.shown;
        break;
    case 2:
        --drv.shown;
        break;
    case 3:
        r->bx = static_cast<uint16_t>(drv.buttons);
        r->cx = static_cast<uint16_t>(drv.x);
        r->dx = static_cast<uint16_t>(drv.y);
        break;
    case 4:
        drv.x = to_signed(r->cx);
        drv.y = to_signed(r->dx);
        clamp_position();
        break;
    case 5:
        report(r, drv.press);
        break;
    case 6:
        report(r, drv.release);
        break;
    case 7:
        set_limits(to_signed(r->cx), to_signed(r->dx), &drv.min_x, &drv.max_x);
        break;
    case 8:
        set_limits(to_signed(r->cx), to_signed(r->dx), &drv.min_y, &drv.max_y);
        break;
    case 9:
        drv.hot_x = to_signed(r->bx);
        drv.hot_y = to_signed(r->cx);
        if (r->es_dx) {
            std::memcpy(drv.screen_mask, r->es_dx, sizeof drv.screen_mask);
            std::memcpy(drv.cursor_mask, r->es_dx + 16, sizeof drv.cursor_mask);
        }
        break;
    case 10:
        // Only the software pointer is drawn; a hardware cursor request keeps it.
        if (r->bx == 0) {
            drv.text_screen = r->cx;
            drv.text_cursor = r->dx;
        }
        break;
    default:
        break;
    }
}

void mouse_host_move(int x, int y) {
    drv.x = x;
    drv.y = y;
    clamp_position();
}

void mouse_host_button(int button, bool down) {
    if (button < 0 || button >= BUTTONS) return;
    int bit = 1 << button;
    if (((drv.buttons & bit) != 0) == down) return; // no change, no event
    drv.buttons ^= bit;
    Event &e = down ? drv.press[button] : drv.release[button];
    ++e.count;
    e.x = drv.x;
    e.y = drv.y;
}

void mouse_pointer_state(MousePointer *p) {
    if (!p) return;
    p->visible = drv.installed && drv.present && drv.shown == 0;
    int mode = bios_get_mode();
    p->text_mode = mode >= 0 && mode <= 3;
    p->x = drv.x;
    p->y = drv.y;
    p->hot_x = drv.hot_x;
    p->hot_y = drv.hot_y;
    std::memcpy(p->screen_mask, drv.screen_mask, sizeof p->screen_mask);
    std::memcpy(p->cursor_mask, drv.cursor_mask, sizeof p->cursor_mask);
    p->text_screen_mask = drv.text_screen;
    p->text_cursor_mask = drv.text_cursor;
}
