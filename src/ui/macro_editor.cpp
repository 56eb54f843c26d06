// The macro editor window: a pair whose strip sends every key to the
// editor, and whose content shows the first 40 entries by name.
#include <cstdio>
#include <cstring>

#include "shell/main_loop.h"
#include "shell/messages.h"
#include "ui/form.h"
#include "ui/macro.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

static MacroEditor g_editor;
static int (*g_editor_save)() = nullptr;
static char g_editor_title[96];

// The first text row and column of the list, in cells, and the width of a
// line in visible characters.
static constexpr int LIST_ROW = 1, LIST_COLUMN = 10, LINE_CHARS = 41, LINES_BLANKED = 3;

static int editor_title(Window *) {
    std::snprintf(ui_text, UI_TEXT_SIZE, "%s", g_editor_title);
    return 1;
}

// Length of the escape sequence at p (p[0] == ESC): ESC | b takes three
// characters, the attribute letters two.
static int escape_length(const char *p) { return p[1] == '|' && p[2] ? 3 : (p[1] ? 2 : 1); }

int macro_editor_draw(Window *w) {
    char text[MACRO_SHOWN * 20];
    macro_editor_text(&g_editor, text, sizeof text);
    const char *p = text;
    const int rows = w->inner_height / cell_h();
    for (int line = 0; LIST_ROW + line < rows && (*p || line < LINES_BLANKED); ++line) {
        // One line: up to LINE_CHARS characters that take room, escapes kept
        // with them, then blanks to the full width.
        char out[LINE_CHARS * 4 + 8];
        int used = 0, shown = 0;
        while (*p && shown < LINE_CHARS) {
            if (*p == TEXT_ESC) {
                int n = escape_length(p);
                std::memcpy(out + used, p, static_cast<std::size_t>(n));
                used += n;
                p += n;
                continue;
            }
            out[used++] = *p++;
            ++shown;
        }
        // Blanks in the window's own attribute.
        out[used++] = TEXT_ESC;
        out[used++] = 'R';
        while (shown++ < LINE_CHARS) out[used++] = ' ';
        out[used] = 0;
        text_out(w, (LIST_ROW + line) * cell_h(), LIST_COLUMN * cell_w(), out);
    }
    return 0;
}

static WindowTemplate g_editor_template = {
    .flags = WF_DIALOG,
    .redraw = WR_ALL,
    .state = WS_IN_USE,
    .left = 16,
    .regions = g_standard_regions,
    .current = 30,
    .default_keys = {MOUSE_PRESS, MOUSE_RELEASE},
    .open_slot = window_open_contents,
    .draw_slot = macro_editor_draw,
    .title_slot = editor_title,
};

static MenuItem g_editor_items[] = {
    {.flags = MSG_MACRO_EDITOR},                                         // title
    {.key = ',', .flags = MSG_MACRO_COMMA, .handler = macro_editor_key}, // the literal-key hint
    {.key = KEY_F12, .flags = MSG_ACCEPT, .handler = macro_editor_key},  // F12: save
    {.key = MENU_ANY_KEY, .handler = macro_editor_key},                  // every other key
};
static Menu g_editor_menu = menu_strip(g_editor_items, 3);

int macro_editor_open(std::span<const uint16_t> codes, const char *dir, const char *name, int (*save)()) {
    macro_editor_load(&g_editor, codes);
    g_editor_save = save;
    std::snprintf(g_editor_title, sizeof g_editor_title, "%s - %s%s.mac", msg_text(MSG_MACRO_EDITOR), dir, name);
    form_place(&g_editor_template, (MACRO_KEYS / MACRO_SHOWN + 9) * cell_h());
    return open_window_pair({.content = &g_editor_template, .strip = &g_editor_menu, .context = &g_editor}) < 0 ? -1
                                                                                                                : 0;
}

int macro_editor_key() {
    Window *w = window_current();
    if (!w || w->context != &g_editor) return -1;
    switch (macro_editor_apply(&g_editor, main_loop_current_key(), main_loop_last_raw_key())) {
    case MACRO_EDIT_SAVE: {
        macro_editor_store(&g_editor);
        close_window_pair();
        return g_editor_save ? g_editor_save() : 0;
    }
    case MACRO_EDIT_LEAVE:
        close_window_pair();
        return 0;
    default:
        w->redraw |= WR_CONTENTS;
        return 0;
    }
}

const MacroEditor *macro_editor_state() { return &g_editor; }
