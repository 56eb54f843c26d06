// wm - the window manager: moving and resizing content windows on a
// transparent overlay, maximise and half size with restore, the split, tile
// and cascade arrangements, raising a window pair by its Alt-digit or by a
// click, and the receiver's report box.
//
// Arrangements are lazy: a command sets the mode with WM_PENDING and marks
// the stack; redraw_all then calls arrange_apply (window_arrange_hook), which
// places every content window in stack order. New content windows whose
// template top is negative are placed by the same mode at open_window_pair
// (pair_arrange_hook).
//
// Moving and resizing open a pair whose content is a copy of the desktop
// window laid over the screen without painting anything: its point (the
// pointer offsets) is the corner being moved, and its item-draw slot draws
// the outline of the new place in colour 15 over pixels it saves and puts
// back (cell characters in text modes). Enter or the mouse release applies,
// Esc leaves everything as it was.
#pragma once
#include <cstdint>

#include "ui/window.h"

// Arrangement modes; WM_PENDING is set while the arrangement is still to be
// applied.
inline constexpr uint16_t WM_NONE = 0, WM_FULL = 1, WM_SPLIT = 2, WM_TILE = 3, WM_CASCADE = 4;
inline constexpr uint16_t WM_PENDING = 0x80;

struct WmState {
    uint16_t mode;                   // WM_* mode, WM_PENDING while unapplied
    int16_t tile_width, tile_height; // pixels, set by the tile command
    int16_t step_x, step_y;          // cascade step, pixels, set by the cascade command
};
extern WmState g_wm;

// Forgets the arrangement (defaults 20 x 30 for tile and step) and any shown
// outline, and installs the placement hooks of the window layer.
void wm_reset();

// --- arrangements ------------------------------------------------------------------
// Places w by the current mode against its predecessor prev (the content
// window two places below it, or the desktop window) and lays it out; split
// also moves prev under w.
void arrange_one(Window *w, Window *prev);
// Applies a pending arrangement to the stack and recomputes the overlap bits
// (window_arrange_hook, called by redraw_all); nothing without WM_PENDING.
void arrange_apply();
// Placement of a new content window at open_window_pair (pair_arrange_hook):
// the first one fills the desktop and sets the mode to WM_FULL.
void wm_place_new(Window *w, Window *prev);

// --- raising -----------------------------------------------------------------------
// Raises the pair whose content window is at stack index i (strip at i - 1)
// to the top and makes it current.
void raise_pair(int i);
// Raises the highest pair whose content window contains the absolute pixel;
// 0, or -1 when none does.
int raise_pair_at(int y, int x);

// --- commands (0 done, -1 refused: one bell, nothing changed) -------------------------
int wm_move_command();            // Window M, press on the move corner
int wm_resize_command();          // Window R, press on the resize corner (resizable windows)
int wm_maximise_command();        // Window X, the maximise button (windows with size buttons)
int wm_half_size_command();       // Window Z, the half-size button
int wm_split_command();           // Window P: two or more pairs
int wm_tile_command();            // Window T
int wm_cascade_command();         // Window L
int wm_raise_hotkey_command();    // Alt-1 .. Alt-9: the pair carrying the key
int wm_press_outside_command();   // 0x2A0: the pair under the pointer
int wm_receiver_report_command(); // 0x2A5: the receiver's report box
// True while a move or resize overlay is the current window (commands that
// would open other windows over it refuse then).
bool wm_overlay_open();
// Handlers of the overlay strips: place (Enter, release) and leave (Esc).
int wm_overlay_apply();
int wm_overlay_leave();

// The receiver's report, asked for by 0x2A5: the title message of the box to
// show, with *text set to the text of its line (message 159); 0 = nothing to
// report. Null until the serial receiver installs it.
extern int (*wm_receiver_report)(const char **text);
