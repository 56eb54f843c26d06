// region - the mouse: driver calls, polling into event codes, the region
// tables that turn clicks on window decorations into keys, the input filter,
// the pointer, the focus marking of the current item and the scroll bars.
//
// Without a mouse (no driver, or the no-mouse argument) every operation here
// returns at once and the program is driven from the keyboard alone.
#pragma once
#include <cstdint>

struct Window;

// One clickable decoration of a window. Edges are pixels from the window's
// outer top-left corner, inclusive; a negative edge v means size + 1 + v.
struct HotRegion {
    uint16_t mask;      // active when the flags word has any of these bits; drawn when it has all
    uint16_t event;     // mouse event answered (MOUSE_PRESS or MOUSE_RELEASE)
    uint16_t key;       // key produced; 0 ends the table
    int16_t decoration; // > 0 character filled in; < 0 message number of a text; 0 nothing
    int16_t left, right;
    int16_t top, bottom;
};

// Mouse event codes.
inline constexpr int MOUSE_PRESS = 0x280, MOUSE_RELEASE = 0x281, MOUSE_PRESS2 = 0x282, MOUSE_RELEASE2 = 0x283,
                     MOUSE_DRAG = 0x284, MOUSE_HOLD_LEFT = 0x285, MOUSE_HOLD_RIGHT = 0x286;
inline bool is_mouse_event(int key) { return key >= MOUSE_PRESS && key <= MOUSE_HOLD_RIGHT; }
// Decoration and region keys.
inline constexpr int KEY_VTRACK_PRESS = 0x290, KEY_VTHUMB_PRESS = 0x291, KEY_VTRACK_RELEASE = 0x292;
inline constexpr int KEY_HTRACK_PRESS = 0x293, KEY_HTHUMB_PRESS = 0x294, KEY_HTRACK_RELEASE = 0x295;
inline constexpr int KEY_PRESS_OUTSIDE = 0x2A0, KEY_PRESS_STRIP = 0x2A1, KEY_MOVE_CORNER = 0x2A2,
                     KEY_RESIZE_CORNER = 0x2A3, KEY_MAXIMISE = 0x2A4, KEY_RECEIVER_REPORT = 0x2A5,
                     KEY_HALF_SIZE = 0x2A6;
// Keys of the keyboard the toolkit names.
inline constexpr int KEY_ENTER = 13, KEY_ESC = 27, KEY_BACKSPACE = 8;
inline constexpr int KEY_UP = 0x4800, KEY_DOWN = 0x5000, KEY_LEFT = 0x4B00, KEY_RIGHT = 0x4D00, KEY_HOME = 0x4700,
                     KEY_END = 0x4F00, KEY_PGUP = 0x4900, KEY_PGDN = 0x5100, KEY_CTRL_HOME = 0x7700,
                     KEY_CTRL_END = 0x7500, KEY_CTRL_UP = 0x8D00, KEY_CTRL_DOWN = 0x9100, KEY_CTRL_LEFT = 0x7300,
                     KEY_CTRL_RIGHT = 0x7400, KEY_F12 = 0x8600, KEY_ALT_1 = 0x7800, KEY_ALT_9 = 0x8000,
                     KEY_ALT_0 = 0x8100;

// The standard decoration table, built by regions_build from the cell size:
// 31 regions and the end record.
inline constexpr int STANDARD_REGION_COUNT = 31;
extern HotRegion g_standard_regions[STANDARD_REGION_COUNT + 1];
void regions_build();

// --- driver -----------------------------------------------------------------
// The one gate to the driver: function and three values in, four out (any
// of the out pointers may be null). Does nothing without a driver.
void mouse_call(int function, int bx, int cx, int dx, int *ax_out, int *bx_out, int *cx_out, int *dx_out);
// A mouse is in use for this run.
bool mouse_in_use();
// Pointer position in screen pixels and the button bits; 0 without a mouse.
int mouse_position(int *y, int *x);

// --- events -----------------------------------------------------------------
// Returns a mouse event code or 0 (press and release counts first, then a
// drag the current window accepts, then the held-still repeat).
int mouse_poll();
// Forgets the held-still timing (tests).
void mouse_poll_reset();
// Turns a normalised key into the key to dispatch, or 0 to drop it.
int input_filter(int key);
// The key of the first region of w that answers `event` at the absolute
// pixel (y, x), or 0.
int region_lookup(const Window *w, int event, int y, int x);
// Resolves a region's edges against w: top, left, bottom, right relative to
// the window's outer top-left corner.
void region_edges(const Window *w, const HotRegion *r, int *top, int *left, int *bottom, int *right);

// --- pointer and focus ----------------------------------------------------------
void pointer_setup();
void focus_off();
void focus_on();

// --- scroll bars ------------------------------------------------------------------
// Places the thumb for `position` of `total` (windows with WF_VSCROLL / WF_HSCROLL).
void vscroll_set_thumb(Window *w, long position, long total);
void hscroll_set_thumb(Window *w, long position, long total);
// Draws the track regions and the thumb in the highlight attribute.
void vscroll_draw(Window *w);
void hscroll_draw(Window *w);
// Draws only the remembered thumb (frame drawing).
void vscroll_draw_thumb(Window *w);
void hscroll_draw_thumb(Window *w);
// Track percentage 0..100 at the pointer (y, x absolute), 0 when off the track.
int vscroll_percent(const Window *w, int y, int x);
int hscroll_percent(const Window *w, int y, int x);
// 1 when the absolute pointer position lies on the thumb.
int vscroll_on_thumb(const Window *w, int y, int x);
int hscroll_on_thumb(const Window *w, int y, int x);
// Lets the track-release regions answer (1) or not (0) while a thumb is dragged.
void vscroll_release_enable(Window *w, int on);
void hscroll_release_enable(Window *w, int on);

// Draws the decoration of region `index` of w.
void region_draw(Window *w, int index);
