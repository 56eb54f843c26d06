// desktop - the base window: the full-screen window under all others, with a
// sparse dot grid, a free point moved by the cursor pad and the mouse, and a
// cross-hair (graphics) or a marked cell (text) showing where the point is.
//
// The point is the window's pointer offsets (pixels from the inner top-left
// corner); the window manager commands read and move it.
#pragma once

#include "ui/window.h"

extern WindowTemplate g_desktop_template;

// Slots of the desktop window.
int desktop_open(Window *w);
int desktop_draw(Window *w);
int desktop_key(Window *w, int key);
int desktop_cursor(Window *w); // item-draw slot: shows or hides the cursor
int desktop_hit(Window *w, int y, int x);
int desktop_pointer(Window *w);
// Forgets a shown cursor without touching the screen (tests and start-up).
void desktop_reset();
