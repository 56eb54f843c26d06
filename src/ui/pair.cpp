// Window pairs and message boxes.
#include "ui/pair.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shell/config.h"
#include "shell/messages.h"
#include "ui/desktop.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

// The hook must leave w fully placed: open_window_pair calls window_layout itself in its other two
// branches, but not after the hook.
void (*pair_arrange_hook)(Window *w, Window *prev) = nullptr;

// --- pairs -------------------------------------------------------------------------

void window_set_active(Window *w, bool on) {
    // Accepts null, so callers can pass window_current() or a window lookup without a test of
    // their own.
    if (!w || (w->flags & WF_MODAL)) return;
    if (on)
        w->state |= WS_ACTIVE;
    else
        w->state &= static_cast<uint8_t>(~WS_ACTIVE);
    window_frame(w);
}

// Builds the pair from the bottom up: the old window loses its active style, then the strip is
// pushed and opened, then the content window is made and pushed on top. close_window_pair relies
// on this order.
int open_window_pair(const PairSpec &spec) {
    window_set_active(window_current(), false);
    Window *strip = window_new(&g_menu_strip_template);
    if (!strip) return -1;
    strip->menu = spec.strip;
    if (window_push(strip) < 0) {
        // A window that could not be pushed is not on the stack, so it is released directly; one
        // that was pushed is removed with window_close, as the later failures do for the strip.
        window_release(strip);
        return -1;
    }
    window_layout(strip);
    window_open(strip);
    Window *w = window_new(spec.content);
    if (!w) {
        window_close(1);
        return -1;
    }
    // Applied before the test of w->top, so a given place with a top of 0 or more bypasses the
    // hook and the desktop default.
    if (spec.place) {
        w->top = spec.place->top;
        w->left = spec.place->left;
        w->height = spec.place->height;
        w->width = spec.place->width;
    }
    if (spec.open_slot) w->open_slot = spec.open_slot;
    if (spec.title_slot) w->title_slot = spec.title_slot;
    if (spec.context) w->context = spec.context;
    if (w->top < 0) {
        // w is not pushed yet: the top of the stack is the new strip, and one below it is the
        // window that was current before the call.
        Window *prev = window_at(window_top_index() - 1);
        if (pair_arrange_hook) {
            pair_arrange_hook(w, prev);
        } else {
            w->top = g_desktop_template.top;
            w->left = g_desktop_template.left;
            w->height = g_desktop_template.height;
            w->width = g_desktop_template.width;
            window_layout(w);
        }
    } else {
        window_layout(w);
    }
    // A highlight of 0 marks a template without colours. The index counts the strip but not w, and
    // grows by two per pair, so nested pairs take successive sets: 3 / 2 gives 1 and 5 / 2 gives
    // 2, wrapping at CONFIG_ATTRIB_SETS.
    if (w->highlight == 0) {
        const AttribTriple &a = g_config.attrib[(window_top_index() / 2) % CONFIG_ATTRIB_SETS];
        w->highlight = a.highlight;
        w->normal = a.normal;
        w->emphasis = a.emphasis;
    }
    if (window_push(w) < 0) {
        window_release(w);
        window_close(1);
        return -1;
    }
    // Works on the current window, so it has to follow the push.
    window_hotkey_assign();
    w->saved_top = w->top;
    w->saved_left = w->left;
    w->saved_height = w->height;
    w->saved_width = w->width;
    // Set directly, because window_set_active would skip a modal window and would draw the frame
    // before the window is opened.
    w->state |= WS_ACTIVE;
    return window_open(w);
}

// The first call removes the content window and the second its strip. The window that becomes
// current gets its active frame back, and its own strip is marked for a full redraw.
int close_window_pair() {
    window_close(1);
    window_close(1);
    Window *c = window_current();
    Window *below = window_at(window_top_index() - 1);
    if (below) below->redraw |= WR_ALL;
    window_set_active(c, true);
    return 0;
}

int close_pair_command() { return close_window_pair(); }

void window_hotkey_assign() {
    Window *c = window_current();
    if (!c || (c->flags & WF_MODAL) || window_top_index() < 2) return;
    // Codes are 0x100 apart. With 0x7800 and 0x7A00 taken the window gets 0x7900; with all nine
    // taken its hotkey stays as it was.
    for (int code = KEY_ALT_1; code <= KEY_ALT_9; code += 0x100) {
        bool taken = false;
        for (int i = 2; i <= window_top_index(); ++i)
            if (window_at(i)->hotkey == code) taken = true;
        if (!taken) {
            c->hotkey = static_cast<uint16_t>(code);
            return;
        }
    }
}

// --- message boxes ----------------------------------------------------------------------

static int g_lines[4];
static WindowPlace g_box_place; // where msgbox_prepare put the box
// The real handlers are kept here, since the strip items all call msgbox_key. This state is shared
// by all boxes: preparing another one replaces the lines, buttons and regions of the last.
static struct {
    uint16_t key;
    CommandHandler handler;
} g_buttons[MSGBOX_BUTTONS];
static int g_button_count = 0;
static HotRegion g_box_regions[MSGBOX_BUTTONS + 1];
static MenuItem g_box_items[MSGBOX_BUTTONS] = {
    {.handler = msgbox_key}, {.handler = msgbox_key}, {.handler = msgbox_key}, {.handler = msgbox_key},
    {.handler = msgbox_key}, {.handler = msgbox_key}, {.handler = msgbox_key},
};
// Its counts are set from the buttons of each box.
static Menu g_box_menu = {.horizontal = 1, .current = 0, .pointed = -1, .items = g_box_items};

static int msgbox_open_slot(Window *w) {
    w->state |= WS_CONTENTS;
    return 0;
}
static int msgbox_hit(Window *, int, int) { return 0; }
static int msgbox_pointer(Window *) { return 1; }

// Points at g_box_regions, which msgbox_prepare fills, so the box must be prepared before it is
// shown.
const WindowTemplate g_msgbox_template = {
    .flags = WF_DIALOG,
    .redraw = WR_ALL,
    .state = WS_IN_USE,
    .regions = g_box_regions,
    .current = 23,
    .open_slot = msgbox_open_slot,
    .draw_slot = msgbox_draw,
    .hit_slot = msgbox_hit,
    .pointer_slot = msgbox_pointer,
};

Menu *msgbox_strip_menu() { return &g_box_menu; }
WindowPlace msgbox_place() { return g_box_place; }
int msgbox_line(int i) { return i >= 0 && i < 4 ? g_lines[i] : 0; }
const HotRegion *msgbox_regions() { return g_box_regions; }

void msgbox_prepare(int title, int line1, int line2, int line3, const Menu *buttons) {
    const int cw = cell_w(), ch = cell_h();
    Window *c = window_current();
    // 40 cells wide, or wider when a line would not fit inside (up to the
    // screen's width), so that every line shows whole.
    Window t = g_msgbox_template;
    t.top = 0;
    t.left = 0;
    t.height = static_cast<int16_t>(11 * ch);
    t.width = static_cast<int16_t>(40 * cw);
    // A trial layout of a local copy, made to learn how much of 40 cells is left inside the frame.
    window_layout(&t);
    int longest = 0;
    for (int line : {title, line1, line2, line3})
        if (line > 0) longest = std::max(longest, text_visible_length(msg_text(line)));
    // The 2 extra cells leave a margin around the text. With cells 8 wide, an inner width of 304
    // and a longest line of 45, 47 * 8 - 304 = 72 pixels are missing and the box becomes 392 wide.
    // Shorter lines give a negative value, which the next step treats as 0.
    const int missing = (longest + 2) * cw - t.inner_width;
    const int width = std::min(40 * cw + std::max(missing, 0), screen_w() / cw * cw);
    int top = (c ? c->top : 0) + 2 * ch;
    if (top + 11 * ch > screen_h()) top = screen_h() - 11 * ch;
    int left = c ? (c->right - c->left - width) / 2 : 0;
    if (left < 0) left = 0;
    if (left + width > screen_w()) left = screen_w() - width;
    if (left < 0) left = 0;
    // Comes last because the clamp to the bottom edge goes negative on a screen lower than 11
    // rows; the title then stays in view.
    if (top < 0) top = 0;
    g_box_place = window_place(&g_msgbox_template, top, left, 11 * ch, width);
    g_lines[0] = title;
    g_lines[1] = line1;
    g_lines[2] = line2;
    g_lines[3] = line3;

    int n = buttons ? buttons->search_count : 0;
    if (n > MSGBOX_BUTTONS) n = MSGBOX_BUTTONS;
    int next_left = 2 * cw, r = 0;
    for (int i = 0; i < n; ++i) {
        const MenuItem &b = buttons->items[i];
        g_box_items[i].key = b.key;
        g_buttons[i].key = b.key;
        g_buttons[i].handler = b.handler;
        int label = b.flags & MI_LABEL;
        // Esc becomes the close box and takes no room in the button row. A button with neither Esc
        // nor a label gets no region and works from the keyboard alone.
        if (b.key == KEY_ESC) {
            g_box_regions[r++] = {0x7800, 0x281, KEY_ESC, 4, int16_t(3 * cw), int16_t(4 * cw), 0, int16_t(ch)};
        } else if (label > 0) {
            // Buttons are laid out from the left with 2 cells between them: with cells 8 wide, a
            // label of 8 characters spans 16 to 80 and the next starts at 96. The label is stored
            // negated, which marks it as a message text.
            int right = next_left + text_visible_length(msg_text(label)) * cw;
            g_box_regions[r++] = {0x7800,         0x280,           b.key,          int16_t(-label), int16_t(next_left),
                                  int16_t(right), int16_t(7 * ch), int16_t(8 * ch)};
            next_left = right + 2 * cw;
        }
    }
    // Ends the table after the rows used this time, cutting off any left from an earlier box.
    // There is at most one row per button, so this fits.
    g_box_regions[r] = {0, 0, 0, 0, 0, 0, 0, 0};
    g_button_count = n;
    g_box_menu.search_count = static_cast<int16_t>(n);
    g_box_menu.shown_count = 0;
}

int msgbox_draw(Window *w) {
    const int cw = cell_w(), ch = cell_h();
    // The lines are in the box's own colours, whatever colours the box was
    // given for where it opened.
    const uint8_t keep = w->current;
    w->current = w->normal;
    for (int i = 0; i < 4; ++i) {
        // An empty line is skipped but keeps its row, since the row comes from i.
        if (g_lines[i] <= 0) continue;
        std::snprintf(ui_text, UI_TEXT_SIZE, "%s", msg_text(g_lines[i]));
        int col = (w->inner_width - text_visible_length(ui_text) * cw) / 2;
        if (col < 0) col = 0;
        text_out(w, (i + 2) * ch, col, ui_text);
    }
    w->current = keep;
    return 0;
}

// The handler is looked up first and run after the box is closed, so it acts on the window below
// and may itself prepare a new box, which overwrites g_buttons. A key without a match just closes
// the box.
int msgbox_key() {
    uint16_t key = main_loop_current_key();
    CommandHandler handler = nullptr;
    for (int i = 0; i < g_button_count; ++i)
        if (g_buttons[i].key == key) {
            handler = g_buttons[i].handler;
            break;
        }
    close_window_pair();
    if (handler) handler();
    return 0;
}

// Reduces the open slot's result to 0 or -1.
int msgbox_show() {
    return open_window_pair({.content = &g_msgbox_template, .strip = &g_box_menu, .place = &g_box_place}) < 0 ? -1 : 0;
}

static int standard_button_command() {
    window_mark_all();
    return 0;
}

static MenuItem g_standard_button_items[] = {
    {.key = 'C', .flags = MSG_BUTTON_CONTINUE, .handler = standard_button_command}, // C: continue
    {.key = KEY_ESC, .handler = standard_button_command},                           // Esc: the close box
    {.key = 'c', .handler = standard_button_command},                               // c
};
static Menu g_standard_buttons = menu_bindings(g_standard_button_items);

// Returns as soon as the box is open, without waiting for a key. The result is -1 even if the box
// could not open, so a failing caller can return this call directly.
int error_box(int title, int line1, int line2, int line3) {
    msgbox_prepare(title, line1, line2, line3, &g_standard_buttons);
    msgbox_show();
    return -1;
}
