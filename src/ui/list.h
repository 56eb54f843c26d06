// list - list windows: short names in a grid of columns and rows with one
// current item, scrolled by keyboard, mouse and scroll bar, and filled by one
// of four routines (files then subdirectories, subdirectories then drives,
// the titles of open windows, or names the caller prepared). The file
// selector is a list window with the file fill routine.
#pragma once
#include <cstdint>

#include "ui/window.h"

struct ListDescriptor {
    uint8_t flags;         // LIST_* bits
    char *pattern;         // wildcard path: directory, name pattern, extension ("C:\DATA\*.CAP")
    const char *title;     // top border text, or null
    char **names;          // count pointers into the storage
    uint16_t *item_flags;  // one word per item (ITEM_* bits and colour selection)
    char *storage;         // the names one after the other, each zero-terminated
    int16_t rows_per_item; // cells
    int16_t item_width;    // cells; names are cut to item_width - 1 characters
    int16_t current;       // current item, -1 none
    int16_t pointed;       // item under the pointer, -1 none
    int16_t first;         // first visible item, a multiple of columns
    int16_t spare;
    int16_t count;     // items
    int16_t columns;   // items per row
    int16_t files;     // items of the first group
    int16_t rows;      // visible rows (set by the caller to size the window)
    int16_t visible;   // rows x columns
    long storage_used; // bytes of the storage in use
};

inline constexpr uint8_t LIST_OWNS = 0x80;     // the names belong to the list (freed on close)
inline constexpr uint8_t LIST_KEEP_EXT = 0x40; // file names keep their extensions
inline constexpr uint8_t LIST_NO_SORT = 0x20;
inline constexpr uint8_t LIST_INDENT = 0x10; // names start one character in (room for a check mark)
// Item flag word: check mark; the low byte selects the colour.
inline constexpr uint16_t ITEM_CHECKED = 0x0200;
inline constexpr uint16_t ITEM_HIGHLIGHT = 0x0080, ITEM_EMPHASIS_BG = 0x0040, ITEM_NORMAL = 0x0004,
                          ITEM_INTENSE = 0x0010, ITEM_BLINK = 0x0008;

extern WindowTemplate g_list_template;

// Places the list window template for d (then set the open slot to a fill
// routine and the strip menu, and call open_window_pair(&g_list_template)).
void list_open(ListDescriptor *d);
// Places the list window for d and opens its pair with `strip` and the fill
// routine `fill` as the open slot. 0, or -1 when the pair cannot be had or
// the fill fails (nothing of it stays open then).
int list_pair_open(ListDescriptor *d, Menu *strip, WindowProc fill);
// Fill routines (open slots): 0, or -1 after releasing what they built when
// memory runs out.
int list_fill_files(Window *w);
int list_fill_dirs_drives(Window *w);
int list_fill_windows(Window *w);
int list_fill_prepared(Window *w);
// Builds the name pointers and zeroed item flags from the storage, clears
// the positions and sorts (each group on its own) unless LIST_NO_SORT;
// 0, or -1 out of memory.
int list_index(Window *w, ListDescriptor *d);
// Appends a name to the storage; 0, or -1 out of memory.
int list_append(ListDescriptor *d, const char *name);
// Scrolls so that `start` is the first item and draws what comes into view.
void list_scroll_to(Window *w, int start);
// Slots.
int list_release(Window *w);
int list_draw(Window *w);
int list_key(Window *w, int key);
int list_item_draw(Window *w);
int list_hit(Window *w, int y, int x);
int list_pointer(Window *w);
int list_title(Window *w);

// Writes "X:\DIR\" (or "X:\" at the root) for a drive letter, 0 = current, into buf of at least
// 72 bytes; returns 1.
int dir_current(char *buf, int letter);
// 1 when the drive of `path` ("X:..." or the current drive) answers, 0 not ready.
int drive_ready(const char *path);
