// pair - window pairs (a menu strip and the content window under it) and the
// message box, the toolkit's one ready-made pair.
//
// Every dialog, data window and message is opened as a pair through one
// call that names what the pair is made of (PairSpec): the content window's
// template, the strip's menu, and what the new content window gets in place
// of the template's open slot, title slot and context. Content templates
// without colours of their own take an ATTRIB triple by their depth in the
// stack.
#pragma once
#include <cstdint>

#include "ui/menu.h"
#include "ui/window.h"

// --- pairs -------------------------------------------------------------------
struct PairSpec {
    const WindowTemplate *content; // the content window's template
    Menu *strip;                   // the strip's menu (null: an empty strip)
    WindowProc open_slot;          // the content window's open slot; null keeps the template's
    WindowProc title_slot;         // its title slot; null keeps the template's
    void *context;                 // its context, set before the open slot runs; null keeps the template's
    const WindowPlace *place;      // where it goes; null: the template's own place
};
// Opens a strip and a content window as spec says; returns the content
// window's open-slot result, or -1 when either window cannot be had
// (everything opened is closed again).
int open_window_pair(const PairSpec &spec);
// Closes the current pair (content window and strip); returns 0.
int close_window_pair();
// Sets or clears the active bit of a window that is not modal and redraws
// its frame (active or inactive style); nothing for null or a modal window.
void window_set_active(Window *w, bool on);
// Gives the current window the lowest free Alt-digit code (non-modal
// windows, more than two windows stacked).
void window_hotkey_assign();
// Places a content window whose template top is negative, against the
// window below its strip (window manager); null = full desktop.
extern void (*pair_arrange_hook)(Window *w, Window *prev);
// Command: closes the current pair; returns 0.
int close_pair_command();

// --- message boxes -------------------------------------------------------------
// A button list is Menu-shaped: search_count buttons, each item a key (27 =
// close box), a label message number and a handler (may be null).
inline constexpr int MSGBOX_BUTTONS = 7;
extern const WindowTemplate g_msgbox_template;
// Places the box over the current window, keeps the four message numbers (0
// or less = empty line) and builds its strip items and regions from the
// buttons.
void msgbox_prepare(int title, int line1, int line2, int line3, const Menu *buttons);
// Shows the box with the standard button (C, with Esc and "c"); returns -1.
int error_box(int title, int line1, int line2, int line3);
// Shows a prepared box: opens its pair; -1 when it cannot open.
int msgbox_show();
// Handler of every strip item of the box: closes it and runs the button's handler.
int msgbox_key();
// The message number of line i (0 title, 1 to 3) of the box prepared last.
int msgbox_line(int i);
// Where msgbox_prepare put the box (tests).
WindowPlace msgbox_place();
// The box's strip menu and region table (tests look at them).
Menu *msgbox_strip_menu();
const struct HotRegion *msgbox_regions();
// Draw slot of the box.
int msgbox_draw(Window *w);
