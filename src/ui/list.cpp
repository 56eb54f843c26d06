// List windows: placement, the fill routines, drawing, keys and mouse,
// scrolling, and the directory helpers of the file selector.
//
// Sections: template and placement; names; fill routines; drawing and
// scrolling; keys and mouse; directories and drives.
#include "ui/list.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "platform/mem.h"
#include "ui/pair.h"
#include "ui/region.h"

// --- template and placement -----------------------------------------------------------

// Placed by list_open before each pair.
WindowTemplate g_list_template = {
    .flags = WF_DIALOG | WF_RESIZABLE,
    .redraw = WR_ALL,
    .state = WS_IN_USE,
    .regions = g_standard_regions,
    .current = 23,
    .default_keys = {0, MOUSE_RELEASE, 0, 0, MOUSE_DRAG},
    .open_slot = list_fill_prepared,
    .close_slot = list_release,
    .draw_slot = list_draw,
    .key_slot = list_key,
    .item_draw_slot = list_item_draw,
    .hit_slot = list_hit,
    .pointer_slot = list_pointer,
    .title_slot = list_title,
};

// The window's context carries its ListDescriptor. A null window or an empty context yields null,
// which the callers test before touching the list.
static ListDescriptor *desc(Window *w) { return w ? static_cast<ListDescriptor *>(w->context) : nullptr; }

int list_pair_open(ListDescriptor *d, Menu *strip, WindowProc fill) {
    list_open(d);
    if (open_window_pair({.content = &g_list_template, .strip = strip, .open_slot = fill, .context = d}) >= 0) return 0;
    // A failed open may or may not leave this list as the current window. Comparing the context
    // tells the two apart; without the test the window the user came from could be closed instead.
    Window *c = window_current();
    if (c && c->context == d) close_window_pair();
    return -1;
}

void list_open(ListDescriptor *d) {
    const int cw = cell_w(), ch = cell_h();
    Window *c = window_current();
    Window &t = g_list_template;
    int columns = d->columns > 0 ? d->columns : 1;
    t.top = static_cast<int16_t>((c ? c->top : 0) + 2 * ch);
    t.left = static_cast<int16_t>((c ? c->left : 0) + 4 * cw);
    // Two cells are added to the grid in each direction: 3 columns of 10 cells make a window 32
    // cells wide. list_draw later derives rows and columns again from the inner size it really
    // got.
    t.height = static_cast<int16_t>((d->rows + 2) * ch);
    t.width = static_cast<int16_t>((d->item_width * columns + 2) * cw);
    // The template is shared by all lists, so scroll bar state from an earlier one is cleared
    // here. list_draw sets the bit again when the items do not fit.
    t.flags &= static_cast<uint16_t>(~WF_VSCROLL);
    t.vthumb_top = 0;
    t.context = d;
    window_layout(&t);
    t.highlight = 0;
}

// --- names --------------------------------------------------------------------------------

static void names_release(ListDescriptor *d) {
    mem_free(d->names);
    d->names = nullptr;
    mem_free(d->item_flags);
    d->item_flags = nullptr;
    // The pointer and flag arrays always go, but the storage goes only when the list owns it.
    // Names prepared by a caller survive together with their count, so the same descriptor can be
    // opened again.
    if (d->flags & LIST_OWNS) {
        mem_free(d->storage);
        d->storage = nullptr;
        d->storage_used = 0;
        d->count = 0;
    }
}

int list_append(ListDescriptor *d, const char *name) {
    long n = static_cast<long>(std::strlen(name)) + 1;
    // The result is kept apart from d->storage, so on failure the old block is still reachable and
    // can be released. Growing may move the block, which is why pointers into it are built only
    // afterwards, in list_index.
    auto *grown = static_cast<char *>(mem_realloc(d->storage, static_cast<std::size_t>(d->storage_used + n)));
    if (!grown) return -1;
    std::memcpy(grown + d->storage_used, name, static_cast<std::size_t>(n));
    d->storage = grown;
    d->storage_used += n;
    ++d->count;
    return 0;
}

// Sorts names[from..to) in ascending byte order by exchanging neighbours, so
// equal names keep their order.
static void sort_group(char **names, int from, int to) {
    // Each pass carries the greatest remaining name to end - 1, so the next pass can stop one
    // earlier. A range of none or one is left alone.
    for (int end = to; end > from + 1; --end)
        for (int i = from; i + 1 < end; ++i)
            if (std::strcmp(names[i], names[i + 1]) > 0) {
                // Only the pointers change places. The storage keeps its order and item_flags are
                // not moved along, so flags must be set after sorting, by the final index.
                char *t = names[i];
                names[i] = names[i + 1];
                names[i + 1] = t;
            }
}

int list_index(Window *w, ListDescriptor *d) {
    mem_free(d->names);
    mem_free(d->item_flags);
    d->names = nullptr;
    d->item_flags = nullptr;
    int n = 0;
    // The count comes from the terminators, not from d->count: storage "AB", 0, "C", 0 has 5 bytes
    // in use, p goes 0, 3, 5 and n becomes 2. An empty string counts as an item too.
    for (long p = 0; p < d->storage_used; p += static_cast<long>(std::strlen(d->storage + p)) + 1) ++n;
    d->count = static_cast<int16_t>(n);
    // An empty list is valid: both arrays stay null and the result is still 0. Code that uses them
    // must check an index against count first.
    if (n > 0) {
        d->names = static_cast<char **>(mem_alloc(sizeof(char *) * static_cast<std::size_t>(n)));
        d->item_flags = static_cast<uint16_t *>(mem_alloc(sizeof(uint16_t) * static_cast<std::size_t>(n)));
        if (!d->names || !d->item_flags) {
            names_release(d);
            return -1;
        }
        long p = 0;
        for (int i = 0; i < n; ++i) {
            d->names[i] = d->storage + p;
            p += static_cast<long>(std::strlen(d->storage + p)) + 1;
        }
    }
    d->current = d->pointed = d->first = d->spare = 0;
    // A prepared list may bring a group size larger than its count. Limiting it keeps both sort
    // ranges inside the array.
    if (d->files > n) d->files = static_cast<int16_t>(n);
    if (!(d->flags & LIST_NO_SORT) && n > 0) {
        // The groups are sorted separately so that the second, such as directories after files,
        // stays behind the first whatever its names are.
        sort_group(d->names, 0, d->files);
        sort_group(d->names, d->files, n);
    }
    if (w) w->state |= WS_CONTENTS;
    return 0;
}

// --- fill routines ------------------------------------------------------------------------

static void lower(char *s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // characters above 127 can be where char is signed.
    for (; *s; ++s) *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

// Appends the subdirectories of the pattern's directory ("." left out), each
// with a backslash; the pattern is cut at its last "." meanwhile.
static int append_dirs(ListDescriptor *d) {
    char *dot = std::strrchr(d->pattern, '.');
    char *slash = std::strrchr(d->pattern, '\\');
    if (dot && slash && dot < slash) dot = nullptr; // a dot in a directory name is no extension
    // The cut turns "C:\DATA\*.CAP" into "C:\DATA\*", so directories match whatever the file
    // extension is. It is made in the caller's own string, which must therefore be writable and is
    // put back before returning.
    if (dot) *dot = 0;
    int rc = 0;
    DosFind f{};
    for (int r = dos_find_first(d->pattern, DOS_ATTR_DIRECTORY, &f); r == 0 && rc == 0; r = dos_find_next(&f)) {
        // A DOS search with the directory attribute also returns ordinary files, so each entry is
        // tested. ".." passes and becomes "..\", the way up to the parent.
        if (!(f.entry.attr & DOS_ATTR_DIRECTORY) || std::strcmp(f.entry.name, ".") == 0) continue;
        char name[16];
        // A DOS name has at most 12 characters, so with the backslash and the terminator it needs
        // 14 of the 16 bytes.
        std::snprintf(name, sizeof name, "%s\\", f.entry.name);
        lower(name);
        rc = list_append(d, name);
    }
    dos_find_close(&f);
    if (dot) *dot = '.';
    return rc;
}

// Shared exit of the fill routines: drops a half-built list and clears WS_CONTENTS, so the window
// does not claim names it no longer has.
static int fill_failed(Window *w, ListDescriptor *d) {
    names_release(d);
    if (w) w->state &= static_cast<uint8_t>(~WS_CONTENTS);
    return -1;
}

static void fill_start(ListDescriptor *d) {
    names_release(d);
    // names_release has already freed and nulled owned storage; this also frees storage that was
    // not marked as owned. A descriptor given to a filling routine must therefore hold either null
    // or a block that mem_free accepts.
    mem_free(d->storage);
    d->storage = nullptr;
    d->storage_used = 0;
    d->count = 0;
    d->files = 0;
    d->flags |= LIST_OWNS;
}

int list_fill_files(Window *w) {
    ListDescriptor *d = desc(w);
    if (!d || !d->pattern) return -1;
    fill_start(d);
    DosFind f{};
    int rc = 0;
    for (int r = dos_find_first(d->pattern, 0, &f); r == 0 && rc == 0; r = dos_find_next(&f)) {
        if (f.entry.attr & DOS_ATTR_DIRECTORY) continue;
        char name[16];
        std::snprintf(name, sizeof name, "%s", f.entry.name);
        // The name is cut at its first dot, so files that differ only in extension show up as
        // equal entries unless LIST_KEEP_EXT is set.
        if (!(d->flags & LIST_KEEP_EXT))
            if (char *dot = std::strchr(name, '.')) *dot = 0;
        lower(name);
        rc = list_append(d, name);
    }
    dos_find_close(&f);
    // The size of the first group is taken before the directories are appended, since list_index
    // uses it as the border between the two sorted groups.
    d->files = d->count;
    if (rc == 0) rc = append_dirs(d);
    if (rc == 0) rc = list_index(w, d);
    return rc == 0 ? 0 : fill_failed(w, d);
}

int list_fill_dirs_drives(Window *w) {
    ListDescriptor *d = desc(w);
    if (!d || !d->pattern) return -1;
    fill_start(d);
    int rc = append_dirs(d);
    d->files = d->count;
    for (int drive = 0; rc == 0 && drive < dos_drive_count(); ++drive) {
        char name[8];
        // Drive numbers count from 0, so drive 2 is shown as "<C:>". The angle brackets
        // distinguish a drive from a directory, which ends in a backslash.
        std::snprintf(name, sizeof name, "<%c:>", 'A' + drive);
        rc = list_append(d, name);
    }
    if (rc == 0) rc = list_index(w, d);
    return rc == 0 ? 0 : fill_failed(w, d);
}

int list_fill_windows(Window *w) {
    ListDescriptor *d = desc(w);
    if (!d) return -1;
    fill_start(d);
    int rc = 0;
    // Walks from the top window down to index 2, leaving out 0 and 1. That order remains visible
    // only with LIST_NO_SORT; otherwise list_index sorts the titles.
    for (int i = window_top_index(); i >= 2 && rc == 0; --i) {
        Window *v = window_at(i);
        // window_title leaves its text in the shared ui_text buffer, so the title has to be
        // appended before the next window is asked. Modal and untitled windows are skipped.
        if ((v->flags & WF_MODAL) || !window_title(v)) continue;
        rc = list_append(d, ui_text);
    }
    d->files = d->count;
    if (rc == 0) rc = list_index(w, d);
    return rc == 0 ? 0 : fill_failed(w, d);
}

int list_fill_prepared(Window *w) {
    ListDescriptor *d = desc(w);
    if (!d) return -1;
    // Ownership is dropped before indexing, so that neither a failure here nor the later close
    // frees the caller's storage.
    d->flags &= static_cast<uint8_t>(~LIST_OWNS);
    return list_index(w, d) == 0 ? 0 : fill_failed(w, d);
}

int list_release(Window *w) {
    ListDescriptor *d = desc(w);
    if (d) names_release(d);
    w->state &= static_cast<uint8_t>(~WS_CONTENTS);
    return 0;
}

int list_title(Window *w) {
    ListDescriptor *d = desc(w);
    if (!d || !d->title) return 0;
    // The title is handed over in ui_text and announced by the result 1; a list without a title
    // returns 0 and leaves the buffer alone.
    std::snprintf(ui_text, UI_TEXT_SIZE, "%s", d->title);
    return 1;
}

// --- drawing and scrolling --------------------------------------------------------------------

static void item_draw(Window *w, int i, uint8_t attr_mode) {
    ListDescriptor *d = desc(w);
    // Indexes outside the view or the list are ignored. list_scroll_to relies on this, as its
    // loops can run past the last item.
    if (!d || i < d->first || i >= d->first + d->visible || i >= d->count || i < 0) return;
    const int cw = cell_w(), ch = cell_h();
    int k = d->columns > 0 ? d->columns : 1;
    int row = (i - d->first) / k, col = (i - d->first) % k;
    int width = d->item_width < UI_TEXT_SIZE ? d->item_width : UI_TEXT_SIZE - 1;
    std::memset(ui_text, ' ', static_cast<std::size_t>(width));
    ui_text[width] = 0;
    int at = (d->flags & LIST_INDENT) ? 1 : 0;
    const char *name = d->names[i];
    // With width 13 at most 12 characters are copied: to cells 0 to 11, leaving a blank before the
    // next column, or to cells 1 to 12 with LIST_INDENT.
    for (int c = 0; c < width - 1 && name[c] && at + c < width; ++c) ui_text[at + c] = name[c];
    uint16_t fl = d->item_flags[i];
    // 251 is the check mark in the PC character set. It overwrites the first cell, which
    // LIST_INDENT keeps free of the name.
    if ((fl & ITEM_CHECKED) && width > 0) ui_text[0] = static_cast<char>(251);
    uint8_t a;
    if (attr_mode == w->emphasis) {
        // The current item takes the emphasis background but keeps its own foreground: emphasis
        // 0x70 with normal 0x1F gives 0x7F.
        a = static_cast<uint8_t>((w->emphasis & 0xF0) | (((fl & ITEM_HIGHLIGHT) ? w->highlight : w->normal) & 0x0F));
    } else {
        // The tests build on each other, so order matters: ITEM_NORMAL overrides ITEM_HIGHLIGHT,
        // then the background is replaced, and the intensity and blink bits are added last.
        a = w->normal;
        if (fl & ITEM_HIGHLIGHT) a = w->highlight;
        if (fl & ITEM_NORMAL) a = w->normal;
        if (fl & ITEM_EMPHASIS_BG) a = static_cast<uint8_t>((a & 0x0F) | (w->emphasis & 0xF0));
        if (fl & ITEM_INTENSE) a |= 0x08;
        if (fl & ITEM_BLINK) a |= 0x80;
    }
    // The colour is lent to w->current for the output and then put back, since list_item_draw
    // reads that field to decide how the current item is drawn.
    uint8_t keep = w->current;
    w->current = a;
    text_out(w, row * d->rows_per_item * ch, col * d->item_width * cw, ui_text);
    w->current = keep;
}

static void place_thumb(Window *w, ListDescriptor *d) {
    int k = d->columns > 0 ? d->columns : 1;
    // Position and range are counted in rows, with the hidden rest rounded up: 50 items, 30
    // visible, 3 columns give (50 + 3 - 30 - 1) / 3 = 7 rows to scroll.
    vscroll_set_thumb(w, d->first / k, (d->count + k - d->visible - 1) / k);
}

int list_draw(Window *w) {
    ListDescriptor *d = desc(w);
    if (!d) return 0;
    const int cw = cell_w(), ch = cell_h();
    int iw = d->item_width > 0 ? d->item_width : 1, rpi = d->rows_per_item > 0 ? d->rows_per_item : 1;
    // The grid follows the inner size, so a resized window gets new columns and rows at its next
    // drawing. At least one column is kept because other methods divide by it.
    d->columns = static_cast<int16_t>(w->inner_width / (iw * cw));
    if (d->columns < 1) d->columns = 1;
    d->rows = static_cast<int16_t>(w->inner_height / (rpi * ch));
    d->visible = static_cast<int16_t>(d->rows * d->columns);
    for (int i = d->first; i < d->first + d->visible && i < d->count; ++i) item_draw(w, i, w->normal);
    if (d->first > 0 || d->count > d->visible)
        w->flags |= WF_VSCROLL;
    else
        w->flags &= static_cast<uint16_t>(~WF_VSCROLL);
    place_thumb(w, d);
    return 0;
}

int list_item_draw(Window *w) {
    ListDescriptor *d = desc(w);
    // Passes the window's current attribute on: when it equals w->emphasis, item_draw marks the
    // item, otherwise it draws it plain.
    if (d) item_draw(w, d->current, w->current);
    return 0;
}

void list_scroll_to(Window *w, int start) {
    ListDescriptor *d = desc(w);
    if (!d) return;
    int k = d->columns > 0 ? d->columns : 1;
    // The distance in whole rows, positive when moving towards the start of the list. A shift of
    // less than a row gives 0 and changes nothing.
    int a = (d->first - start) / k;
    if (a == 0) return;
    // Once the last item is in view the list refuses to move further down, so callers must read
    // d->first afterwards instead of assuming it equals start.
    if (start > d->first && d->first + d->visible >= d->count) return;
    int old = d->first;
    vscroll_draw(w);
    // The new first item must be set before any item_draw below, because item_draw works out both
    // visibility and screen row from it.
    d->first = static_cast<int16_t>(start);
    int rpi = d->rows_per_item > 0 ? d->rows_per_item : 1;
    if (a >= d->rows || -a >= d->rows) {
        // Everything moved out of view: blank the grid and draw it anew.
        window_scroll(w, a > 0 ? d->rows * rpi : -d->rows * rpi);
        for (int i = start; i < start + d->visible; ++i) item_draw(w, i, w->normal);
    } else {
        window_scroll(w, a * rpi);
        // Only the uncovered rows are drawn. In one column with 10 visible, going from first 0 to
        // 3 keeps items 3 to 9 on screen and draws 10 to 12.
        if (a > 0)
            for (int i = start; i < old; ++i) item_draw(w, i, w->normal);
        else
            for (int i = old + d->visible; i < start + d->visible; ++i) item_draw(w, i, w->normal);
    }
    place_thumb(w, d);
    vscroll_draw(w);
}

// --- keys and mouse -------------------------------------------------------------------------

int list_hit(Window *w, int y, int x) {
    ListDescriptor *d = desc(w);
    if (!d) return 0;
    const int cw = cell_w(), ch = cell_h();
    int k = d->columns > 0 ? d->columns : 1;
    int ih = (d->rows_per_item > 0 ? d->rows_per_item : 1) * ch, iw = (d->item_width > 0 ? d->item_width : 1) * cw;
    int p = -1;
    // Outside the grid p stays -1. With 3 columns and first item 6, a point in row 1, column 2
    // gives 6 + 3 + 2 = 11.
    if (y >= 0 && x >= 0 && y < d->rows * ih && x < k * iw) p = d->first + (y / ih) * k + x / iw;
    if (p >= d->count) p = -1;
    d->pointed = static_cast<int16_t>(p);
    // Reports whether the pointer is on something other than the current item; with a current
    // item, empty space counts as different.
    return p != d->current;
}

int list_pointer(Window *w) {
    ListDescriptor *d = desc(w);
    if (!d || d->current < d->first || d->current >= d->first + d->visible || d->current >= d->count) return 0;
    int k = d->columns > 0 ? d->columns : 1;
    int row = (d->current - d->first) / k, col = (d->current - d->first) % k;
    // Puts the pointer on the lowest pixel line of the item's first text row: row 2 with 16-pixel
    // cells and one row per item gives (2 + 1) * 16 - 1 = 47.
    w->pointer_y = static_cast<int16_t>((row * d->rows_per_item + 1) * cell_h() - 1);
    w->pointer_x = static_cast<int16_t>(col * d->item_width * cell_w());
    return 1;
}

int list_key(Window *w, int key) {
    ListDescriptor *d = desc(w);
    if (!d) return 0;
    // b is the proposed current item and c the proposed first one. The cases may push them out of
    // range; the code after the switch corrects or rejects them before anything is stored.
    int b = d->current, c = d->first;
    const int v = d->visible, k = d->columns > 0 ? d->columns : 1, n = d->count;
    bool had_current = b >= 0 && b < n;
    int y = 0, x = 0;
    mouse_position(&y, &x);
    if (is_mouse_event(key)) {
        list_hit(w, y - w->inner_top, x - w->inner_left);
        if (d->pointed >= 0) {
            b = d->pointed;
            had_current = true;
        }
    }
    switch (key) {
    case MOUSE_DRAG:
        break;
    case KEY_VTRACK_PRESS: {
        int p = vscroll_percent(w, y, x);
        // Turns the percentage into an item index rounded down to a full row: n = 100, v = 20, k =
        // 4 and p = 50 give 4150 / 100 = 41, then 41 / 4 = 10 rows, so c = 40.
        if (p != 0) c = k * ((p * (k + n - v - 1)) / 100 / k);
        break;
    }
    case KEY_HOME:
        b = 0;
        break;
    case KEY_UP:
        b -= k;
        break;
    case KEY_DOWN:
        b += k;
        break;
    case KEY_LEFT:
        b -= 1;
        break;
    case KEY_RIGHT:
        b += 1;
        break;
    case KEY_PGUP:
        // A page is one row less than the view, so one row of the old page stays visible for
        // orientation.
        b -= v - k;
        c -= v - k;
        break;
    case KEY_PGDN:
        b += v - k;
        c += v - k;
        break;
    case KEY_END:
        // End goes to the last item in view, or to the last of the list if that comes sooner;
        // Ctrl-End goes to the end of the list.
        b = c + v - 1 < n - 1 ? c + v - 1 : n - 1;
        break;
    case KEY_CTRL_HOME:
        b = 0;
        c = 0;
        break;
    case KEY_CTRL_END:
        c = k * ((n + k - v) / k);
        b = n - 1;
        break;
    case KEY_CTRL_UP:
        c -= k;
        if (had_current) b = c;
        break;
    case KEY_CTRL_DOWN:
        c += k;
        if (had_current) b = c;
        break;
    default:
        // A release chooses the item under the pointer; the strip's binding acts on it.
        // A release beside every item (right of the last column, below the
        // last row) chooses nothing, and nothing acts.
        if (key == MOUSE_RELEASE) {
            if (d->pointed < 0) return 1;
            d->current = d->pointed;
        }
        return 0;
    }
    // Without a current item the first visible one is proposed. A valid b drags the view along in
    // whole rows until it is inside; an invalid b, such as Up from the top row, leaves the current
    // item as it was.
    if (!had_current) {
        b = c;
    } else if (b >= 0 && b < n) {
        while (b < c) c -= k;
        while (b >= c + v && v > 0) c += k;
    }
    if (c >= n && n > 0) {
        // Past the end: start again at the top and come down by whole rows
        // until the last item is in view.
        c = 0;
        while (c + v < n && v > 0) c += k;
    }
    if (c < 0) c = 0;
    list_scroll_to(w, c);
    // Checked against d->first and not c, because list_scroll_to may have declined the move. An
    // item that did not come into view is not made current.
    if (b >= 0 && b < n && b >= d->first && b < d->first + v) d->current = static_cast<int16_t>(b);
    return 1;
}

// --- directories and drives -------------------------------------------------------------------

int dir_current(char *buf, int letter) {
    int drive = letter ? std::toupper(letter) - 'A' : dos_get_drive();
    char dir[80] = "";
    if (dos_get_cwd(drive, dir, sizeof dir) != 0) dir[0] = 0;
    if (dir[0] == 0)
        std::snprintf(buf, 72, "%c:\\", 'A' + drive);
    else
        std::snprintf(buf, 72, "%c:\\%.66s\\", 'A' + drive, dir);
    return 1;
}

int drive_ready(const char *path) {
    // Masking with 0x1F gives the letter's place in the alphabet in either case: 'C' and 'c' both
    // yield 3, hence drive 2.
    int drive = path && path[0] && path[1] == ':' ? (path[0] & 0x1F) - 1 : dos_get_drive();
    // The BIOS numbers diskette drives 0 and 1 and hard disks from 0x80, so drive C (2) becomes
    // 0x80 and D becomes 0x81.
    int bios = drive <= 1 ? drive : 0x80 + drive - 2;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bios_disk_reset(bios);
        int status = bios_disk_verify(bios, 0, 0, 1);
        if (status == 0) return 1;
        // Status 0x80 is the BIOS timeout, meaning nothing answered. Any other error gets one more
        // try after a reset and then still counts as ready, because the drive did respond.
        if (status == 0x80) return 0;
    }
    return 1;
}
