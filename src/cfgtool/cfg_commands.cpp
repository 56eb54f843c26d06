// The commands of rvlcfg.
//
// Sections: rules; applying settings to the screen; load; save; the display
// form; the colour editors; the colour list.
#include "cfgtool/cfg_commands.h"

#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "shell/config.h"
#include "shell/font.h"
#include "shell/main_loop.h"
#include "shell/messages.h"
#include "ui/desktop.h"
#include "ui/form.h"
#include "ui/list.h"
#include "ui/menu.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"
#include "ui/ui_start.h"

// Runs the configuration program's commands, each of which opens a window pair over static working
// data and leaves g_config alone until its accept handler runs. Loading goes from cfg_load's file
// list through load_choose to config_read and then apply_settings; the display form ends in
// apply_settings too. Saving goes from the name form through save_accept, with a prompt when the
// file exists, to save_write. The three colour editors share g_editor, which editor_open fills
// from g_config and editor_store copies back. Code that may change the screen shape has to take
// shape_now before it touches g_config, because apply_settings compares the two shapes.
char g_cfg_dir[CONFIG_CAPDIR_MAX + 1] = "";
char g_cfg_name[9] = "rvl";

static constexpr const char *CFG_EXT = "cfg";

// --- rules ---------------------------------------------------------------------------------------

struct DisplayPreset {
    char letter;
    uint8_t mode;
    int16_t width, height;
    uint8_t cell_height, cell_width;
};

// Searched from the top by letter and by mode, with the first match winning, so both must be
// unique in the table.
static constexpr DisplayPreset PRESETS[] = {
    {'E', 16, 640, 350, 14, 8}, // EGA: 640 x 350, cell 14 x 8
    {'V', 18, 640, 480, 16, 8}, // VGA: 640 x 480, cell 16 x 8
};

// The '?' for a mode outside the table matches no preset, so handing it back to cfg_apply_preset
// changes nothing.
char cfg_display_letter(int mode) {
    for (const DisplayPreset &p : PRESETS)
        if (p.mode == mode) return p.letter;
    return '?';
}

int cfg_apply_preset(char letter) {
    // Lower and upper case letters lie 32 apart in ASCII: 'v' is 118 and becomes 86, 'V'.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    for (const DisplayPreset &p : PRESETS) {
        if (p.letter != letter) continue;
        // Mode, screen size and cell size are set together because they belong together: 480 lines
        // at cell height 16 give 30 text rows, 350 lines at 14 give 25.
        g_config.video_mode = p.mode;
        g_config.screen_width = p.width;
        g_config.screen_height = p.height;
        g_config.cell_height = p.cell_height;
        g_config.cell_width = p.cell_width;
        return 1;
    }
    return 0;
}

// The low four bits are the foreground and the high four the background; each key steps one of
// them.
uint8_t cfg_attribute_key(uint8_t attr, int key) {
    int a = attr;
    bool fg = false;
    switch (key) {
    case 'f':
        // The mask drops the carry, so the background stays as it was: 0x1F becomes 0x10, not
        // 0x20.
        a = (a & 0xF0) | ((a + 1) & 0x0F);
        fg = true;
        break;
    case 'F':
        // Adding 15 and keeping four bits steps down by one without going negative: 0x10 becomes
        // 0x1F.
        a = (a & 0xF0) | ((a + 15) & 0x0F);
        fg = true;
        break;
    case 'b':
        // The foreground bits are untouched by a step of 16, and the mask wraps the background:
        // 0xF5 becomes 0x05.
        a = (a + 16) & 0xFF;
        break;
    case 'B':
        // 240 is 256 - 16, so this is one background step down: 0x05 becomes 0xF5.
        a = (a + 240) & 0xFF;
        break;
    default:
        return attr;
    }
    // The result is never 0. 'f' on 0x0F gives 0x00 and so 1; 'b' on 0xF0 gives 0x00 and so 16.
    if (a == 0) a = fg ? 1 : 16;
    return static_cast<uint8_t>(a);
}

uint8_t cfg_twod_key(uint8_t attr, int key) {
    int colour = attr >> 4;
    if (key == 'f')
        colour = (colour + 1) & 0x0F;
    else if (key == 'F')
        colour = (colour + 15) & 0x0F;
    else
        return attr;
    // The low bits are set to 1 whatever they were, which keeps the attribute nonzero for colour 0
    // as well: 'f' on 0xF1 wraps to colour 0 and gives 0x01.
    return static_cast<uint8_t>(colour * 16 + 1);
}

// --- applying settings to the screen ----------------------------------------------------------------

// What the screen was laid out for; a change of any of it lays the screen out anew.
struct ScreenShape {
    uint8_t mode, cell_w, cell_h;
    int16_t width, height;
};

// Returns a copy, so a shape taken before a change still holds the old values afterwards.
static ScreenShape shape_now() {
    return {g_config.video_mode, g_config.cell_width, g_config.cell_height, g_config.screen_width,
            g_config.screen_height};
}

// Compared field by field, since the three bytes ahead of the 16-bit fields can leave padding
// whose content means nothing.
static bool same_shape(const ScreenShape &a, const ScreenShape &b) {
    return a.mode == b.mode && a.cell_w == b.cell_w && a.cell_h == b.cell_h && a.width == b.width &&
           a.height == b.height;
}

// Every menu window takes the menu triple, the templates too, and every
// window is drawn again.
static void apply_menu_colours() {
    // The strip template is changed first and then serves as the source for the open windows, so
    // strips made from it later match those on the screen.
    Window &t = g_menu_strip_template;
    t.highlight = g_config.menu.highlight;
    t.normal = g_config.menu.normal;
    t.emphasis = g_config.menu.emphasis;
    t.current = g_config.menu.normal;
    g_config.menu_current = g_config.menu.normal;
    // window_top_index is itself a valid index, hence the <=.
    for (int i = 0; i <= window_top_index(); ++i) {
        Window *w = window_at(i);
        // Windows without the menu flag keep their own colours and are only drawn again.
        if (!(w->flags & WF_MENU)) continue;
        w->highlight = t.highlight;
        w->normal = t.normal;
        w->emphasis = t.emphasis;
        w->current = t.normal;
    }
    window_mark_all();
}

// After a change of the display settings or a loaded file: a new screen
// shape is laid out from the start (font, base pair); otherwise the colours
// are taken over and everything is drawn again.
static int apply_settings(const ScreenShape &before) {
    // Only mode, cell size and screen size count here. A changed resource directory alone leaves
    // the shape equal, so the font is not loaded again.
    if (!same_shape(before, shape_now())) {
        // The font comes before the layout, the same order rvlcfg_main uses at start-up.
        font_load(g_config.cell_width, g_config.cell_height, g_config.capdir);
        return ui_start();
    }
    apply_menu_colours();
    return 0;
}

// snprintf returns the length it needed, so a result of n or more means the path was cut and -1 is
// returned; out must not be used then. The directory is joined without a separator and has to end
// in one itself. In a 64-byte buffer an eight-letter name with ".cfg" leaves 51 characters for the
// directory.
static int config_path(char *out, int n, const char *name) {
    return std::snprintf(out, static_cast<std::size_t>(n), "%s%s.%s", g_cfg_dir, name, CFG_EXT) < n ? 0 : -1;
}

// Only the success of the attribute call matters, the attribute itself is dropped; any error
// counts as "not there".
static bool file_exists(const char *path) {
    uint8_t attr = 0;
    return dos_get_attr(path, &attr) == 0;
}

// --- load ------------------------------------------------------------------------------------------

static ListDescriptor g_load_list = {};
// Static, because g_load_list is handed the pattern and the title and stays in use after cfg_load
// has returned.
static char g_load_pattern[48];
static char g_load_title[96];

static int load_choose();

static MenuItem g_load_items[] = {
    {.flags = MSG_CFG_LOAD_TITLE},                                 // title
    {.key = KEY_F12, .flags = MSG_ACCEPT, .handler = load_choose}, // F12: load
    {.key = KEY_ENTER, .handler = load_choose},                    // Enter: load
    {.key = MOUSE_RELEASE, .handler = load_choose},                // release: load
    {.key = KEY_ESC, .handler = close_pair_command},               // Esc: close
};
// The 2 counts the items with a text, title and F12. They stand first; the items behind them only
// bind keys. The other strips here are built the same way.
static Menu g_load_menu = menu_strip(g_load_items, 2);

// The prompt when the chosen file is not there: R would repeat a stored
// action (loading stores none), A and Esc give up.
static MenuItem g_missing_buttons[] = {
    {.key = 'R', .flags = MSG_CFG_BUTTON_RETRY},   // R: repeat (nothing stored)
    {.key = 'A', .flags = MSG_CFG_BUTTON_GIVE_UP}, // A: give up
    {.key = KEY_ESC},                              // Esc: give up
};
static Menu g_missing_menu = menu_bindings(g_missing_buttons);

// Handler for F12, Enter and a click in the file list. When the file is missing the list stays
// open below the message box; otherwise the list is closed and the settings are read and applied.
static int load_choose() {
    ListDescriptor &d = g_load_list;
    // Refuses a list without names and an index outside it, so an empty list has nothing to
    // choose.
    if (!d.names || d.current < 0 || d.current >= d.count) return -1;
    // At most eight characters are taken, which with the terminator fill the nine bytes of
    // g_cfg_name exactly.
    std::snprintf(g_cfg_name, sizeof g_cfg_name, "%.8s", d.names[d.current]);
    char path[64];
    if (config_path(path, sizeof path, g_cfg_name) != 0) return -1;
    if (!file_exists(path)) {
        msgbox_prepare(MSG_CFG_MISSING_1, MSG_CFG_MISSING_2, MSG_CFG_MISSING_3, 0, &g_missing_menu);
        return msgbox_show();
    }
    // The list goes before the settings are applied, as apply_settings may lay out the whole
    // screen anew.
    close_window_pair();
    // Has to stay ahead of config_read: taken later, it would equal the new shape and a changed
    // video mode would never be laid out.
    const ScreenShape before = shape_now();
    config_read(path); // over the settings in force: keys it lacks keep their values
    return apply_settings(before);
}

// Points g_cfg_dir at the resource directory before the list opens. config_path uses it from then
// on, so later saves go there too.
int cfg_load() {
    std::snprintf(g_cfg_dir, sizeof g_cfg_dir, "%s", g_config.capdir);
    std::snprintf(g_load_pattern, sizeof g_load_pattern, "%s*.%s", g_cfg_dir, CFG_EXT);
    std::snprintf(g_load_title, sizeof g_load_title, "%s %s", msg_text(MSG_CFG_LOAD_TITLE), g_load_pattern);
    ListDescriptor &d = g_load_list;
    d.pattern = g_load_pattern;
    d.title = g_load_title;
    d.flags = 0;
    d.rows_per_item = 1;
    d.item_width = 14;
    d.columns = 4;
    // Four columns of eight rows show 32 names at a time.
    d.rows = 8;
    return list_pair_open(&d, &g_load_menu, list_fill_files);
}

// --- save ------------------------------------------------------------------------------------------

static char g_save_name[9];

// Writes the settings to NAME.cfg and to cap.cfg of the configuration directory.
static int save_write() {
    // This runs straight from save_accept or from the O button of the overwrite box. The pair is
    // closed only if the current window is a form, so no other window is closed by mistake.
    Window *c = window_current();
    if (c && c->key_slot == form_key) close_window_pair();
    // The typed name becomes the configuration's name only here; giving up at the form or the
    // prompt leaves g_cfg_name as it was.
    std::snprintf(g_cfg_name, sizeof g_cfg_name, "%s", g_save_name);
    char path[64], cap[64];
    if (config_path(path, sizeof path, g_cfg_name) != 0) return -1;
    std::snprintf(cap, sizeof cap, "%scap.%s", g_cfg_dir, CFG_EXT);
    int rc = config_write(path);
    // cap.cfg is written only after the named file succeeded, and the first failure is what the
    // caller gets.
    if (rc == 0) rc = config_write(cap);
    return rc;
}

static MenuItem g_overwrite_buttons[] = {
    {.key = 'O', .flags = MSG_CFG_BUTTON_OVERWRITE, .handler = save_write}, // O: overwrite
    {.key = '?', .flags = MSG_CFG_BUTTON_BACK},                             // ?: back to the form
    {.key = KEY_ESC},                                                       // Esc: back to the form
};
static Menu g_overwrite_menu = menu_bindings(g_overwrite_buttons);

// F12 of the name form. An existing file is not written from here: the prompt opens and its O
// button calls save_write.
static int save_accept() {
    // The commit must come first, since it moves the text being typed into g_save_name, which the
    // second test then checks for being empty.
    if (form_commit_edit() != 0 || !g_save_name[0]) return -1;
    char path[64];
    if (config_path(path, sizeof path, g_save_name) != 0) return -1;
    if (file_exists(path)) {
        msgbox_prepare(MSG_CFG_OVERWRITE, 0, 0, 0, &g_overwrite_menu);
        return msgbox_show();
    }
    return save_write();
}

// MENU_ANY_KEY stands last, behind the keys with a fixed meaning, as in the other form tables.
static MenuItem g_form_items[] = {
    {.flags = MSG_CFG_SAVE_TITLE},                                 // title
    {.key = KEY_F12, .flags = MSG_ACCEPT, .handler = save_accept}, // F12: save
    {.key = KEY_ESC, .handler = close_pair_command},               // Esc: close
    {.key = MENU_ANY_KEY, .handler = form_type},                   // typing
};
static Menu g_save_menu = menu_strip(g_form_items, 2);

// The width in the format must stay below the buffer size: eight characters and a terminator fill
// g_save_name.
static FormField g_save_fields[] = {
    {.menu = &g_save_menu,
     .format = "%8s",
     .value = g_save_name,
     .row = 2,
     .column = 1,
     .end = 30,
     .label = MSG_CFG_NAME,
     .help = MSG_CFG_NAME_HELP},
};
static Form g_save_form = {.field_count = 1, .words = {0, 1}, .title = MSG_CFG_SAVE_TITLE, .fields = g_save_fields};

// Edits a copy of the name, so typing does not disturb g_cfg_name; with no name to start from it
// returns -1 and opens nothing.
int cfg_save() {
    if (!g_cfg_name[0]) return -1;
    std::snprintf(g_save_name, sizeof g_save_name, "%s", g_cfg_name);
    form_open(&g_save_form);
    return open_window_pair({.content = &g_form_template, .strip = &g_save_menu, .context = &g_save_form}) < 0 ? -1 : 0;
}

// --- the display form ------------------------------------------------------------------------------

static char g_display_capdir[31];
// The values as the form first showed them. display_accept compares against them to tell an edited
// field from an untouched one.
static char g_display_capdir_shown[31];
static char g_display_letter;
static char g_display_letter_shown;
// Counted from 1 on the form, from 0 in g_config.receive_port.
static int16_t g_display_port;
// Used twice: the form field points to them as its limits, and display_accept tests against them
// before storing.
static const int16_t PORT_MIN = 1, PORT_MAX = 4;

// F12 of the display form: each field is stored only if it was edited or is in range, then the
// form closes and the screen follows the new settings.
static int display_accept() {
    if (form_commit_edit() != 0) return -1;
    const ScreenShape before = shape_now();
    char letter = g_display_letter;
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    // An untouched letter must not apply its preset, or sizes read from a file that differ from
    // the preset would be overwritten. A letter without a preset changes nothing.
    if (letter != g_display_letter_shown) cfg_apply_preset(letter);
    if (std::strcmp(g_display_capdir, g_display_capdir_shown) != 0) config_set_capdir(g_display_capdir);
    // A port of 0, shown when none is chosen, fails the test and leaves receive_port alone; 3 is
    // stored as 2.
    if (g_display_port >= PORT_MIN && g_display_port <= PORT_MAX)
        g_config.receive_port = static_cast<uint16_t>(g_display_port - 1);
    close_window_pair();
    return apply_settings(before);
}

static MenuItem g_display_items[] = {
    {.flags = MSG_CFG_DISPLAY},                                       // title
    {.key = KEY_F12, .flags = MSG_ACCEPT, .handler = display_accept}, // F12: store
    {.key = KEY_ESC, .handler = close_pair_command},                  // Esc: close, nothing stored
    {.key = MENU_ANY_KEY, .handler = form_type},                      // typing
};
static Menu g_display_menu = menu_strip(g_display_items, 2);

// The formats follow the variables: "%30s" fits the 31-byte directory buffer, while "%1c" fills a
// single char that has no room for a terminator.
static FormField g_display_fields[] = {
    {.menu = &g_display_menu,
     .format = "%30s",
     .value = g_display_capdir,
     .row = 1,
     .column = 1,
     .end = 41,
     .label = MSG_CFG_CAPDIR,
     .help = MSG_CFG_CAPDIR_HELP},
    {.menu = &g_display_menu,
     .format = "%1c",
     .value = &g_display_letter,
     .row = 3,
     .column = 1,
     .end = 41,
     .label = MSG_CFG_LETTER,
     .help = MSG_CFG_LETTER_HELP},
    {.menu = &g_display_menu,
     .format = "%1d",
     .value = &g_display_port,
     .minimum = &PORT_MIN,
     .maximum = &PORT_MAX,
     .row = 5,
     .column = 1,
     .end = 41,
     .label = MSG_CFG_PORT,
     .help = MSG_CFG_PORT_HELP},
};
static Form g_display_form = {.field_count = 3, .words = {0, 1}, .title = MSG_CFG_DISPLAY, .fields = g_display_fields};

// Fills the working variables from g_config and opens the form on them, so Esc can drop the edits
// by just closing.
int cfg_display() {
    // The field shows 30 characters: a longer directory is kept unless the field is edited.
    std::snprintf(g_display_capdir, sizeof g_display_capdir, "%.30s", g_config.capdir);
    std::memcpy(g_display_capdir_shown, g_display_capdir, sizeof g_display_capdir);
    g_display_letter = g_display_letter_shown = cfg_display_letter(g_config.video_mode);
    // The port as its number 1 to 4; no port chosen shows as 0.
    g_display_port = static_cast<int16_t>(g_config.receive_port <= 3 ? g_config.receive_port + 1 : 0);
    // The form is static and would otherwise open on the field left current the last time.
    g_display_form.current = 0;
    form_open(&g_display_form);
    return open_window_pair({.content = &g_form_template, .strip = &g_display_menu, .context = &g_display_form}) < 0
               ? -1
               : 0;
}

// --- the colour editors ---------------------------------------------------------------------------

enum class EditorKind { Menu, Window, TwoD };

// The working copy behind whichever editor is open. Colour triples lie flat in attr as highlight,
// normal, emphasis, so the normal colour of the second set is attr[4].
struct ColourEditor {
    EditorKind kind;
    int16_t count;   // items
    int16_t columns; // items per row
    int16_t current; // the item being edited
    // The two-dimensional editor uses the same array, so it must also have room for
    // CONFIG_TWOD_COLOURS entries.
    uint8_t attr[CONFIG_ATTRIB_SETS * 3];
};

// There is one instance, so one editor at a time; its address as window context is how
// editor_window recognises the editor.
static ColourEditor g_editor;

// The sample every item shows in its attribute.
static constexpr const char *SAMPLE = " ABC123 ";
// An item takes one cell for the marker and eight for SAMPLE, which leaves one cell of space
// before the next item.
static constexpr int LABEL_CELLS = 12, ITEM_CELLS = 10;

// Draws the whole grid from g_editor: column heads for the triples, a label at the start of each
// row, the samples and the help line.
static int editor_draw(Window *w) {
    const ColourEditor &e = g_editor;
    const int cw = cell_w(), ch = cell_h();
    int row = 1;
    if (e.kind != EditorKind::TwoD) {
        const int heads[] = {MSG_CFG_COLUMN_HIGH, MSG_CFG_COLUMN_NORMAL, MSG_CFG_COLUMN_EMPHASIS};
        // The extra cell skips the marker, so a head starts where the samples start: the second
        // head at cell 23 above an item at 22.
        for (int c = 0; c < 3; ++c) text_out(w, row * ch, (LABEL_CELLS + c * ITEM_CELLS + 1) * cw, msg_text(heads[c]));
        ++row;
    }
    for (int i = 0; i < e.count; ++i) {
        // Every row of items takes two text rows.
        const int y = (row + i / e.columns * 2) * ch, c = i % e.columns;
        if (c == 0) {
            char label[32];
            const char *name = msg_text(e.kind == EditorKind::Menu     ? MSG_CFG_ROW_MENU
                                        : e.kind == EditorKind::Window ? MSG_CFG_ROW_WINDOW
                                                                       : MSG_CFG_ROW_COLOUR);
            // Sets are numbered from 1: item 3 starts the second triple and gives 2. The
            // two-dimensional rows show index ranges instead, item 5 of five columns giving 5-9.
            if (e.kind == EditorKind::Window)
                std::snprintf(label, sizeof label, "%s%d", name, i / 3 + 1);
            else if (e.kind == EditorKind::TwoD)
                std::snprintf(label, sizeof label, "%s%d-%d", name, i, i + e.columns - 1);
            else
                std::snprintf(label, sizeof label, "%s", name);
            text_out(w, y, cw, label);
        }
        // The marker of the item being edited, then the sample in its attribute
        // (0 cannot stand in a text: it is set as 1 and masked to 0).
        const uint8_t a = e.attr[i];
        // The text needs 18 bytes: nine for codes and marker, eight for SAMPLE and the terminator.
        // A longer sample needs a larger buffer.
        char item[24];
        std::snprintf(item, sizeof item, "%c%c%c%c=%c%c&%c%s", TEXT_ESC, 'R', i == e.current ? 16 : ' ', TEXT_ESC,
                      static_cast<char>(a ? a : 1), TEXT_ESC, static_cast<char>(a ? 0xFF : 0xFE), SAMPLE);
        text_out(w, y, (LABEL_CELLS + c * ITEM_CELLS) * cw, item);
    }
    // Placed one text row above the lower edge, so the window height set in editor_open must leave
    // that row free.
    text_out(w, w->inner_height - ch, cw, msg_text(MSG_CFG_EDITOR_HELP));
    return 0;
}

// Left and Right run through all items and wrap at the ends; Up and Down stay put at the edge.
// Returns 1 for a key it used and 0 for the rest.
static int editor_key(Window *w, int key) {
    ColourEditor &e = g_editor;
    int n = e.current;
    switch (key) {
    case KEY_LEFT:
        n = n > 0 ? n - 1 : e.count - 1;
        break;
    case KEY_RIGHT:
        n = n + 1 < e.count ? n + 1 : 0;
        break;
    case KEY_UP:
        // In three columns Up takes item 5 to 2, but item 2 stays, as 2 - 3 is negative.
        n = n - e.columns >= 0 ? n - e.columns : n;
        break;
    case KEY_DOWN:
        n = n + e.columns < e.count ? n + e.columns : n;
        break;
    default:
        return 0;
    }
    e.current = static_cast<int16_t>(n);
    w->redraw |= WR_CONTENTS;
    return 1;
}

// Not constant: editor_open hands it to form_place with the height of the editor about to open.
static WindowTemplate g_editor_template = {
    .flags = WF_DIALOG,
    .redraw = WR_ALL,
    .state = WS_IN_USE,
    .left = 16,
    .regions = g_standard_regions,
    .current = 30,
    .default_keys = {MOUSE_PRESS, MOUSE_RELEASE},
    .open_slot = window_open_contents,
    .draw_slot = editor_draw,
    .key_slot = editor_key,
};

// Null unless the editor itself is the current window, so the handlers below do nothing while
// another window lies over it.
static Window *editor_window() {
    Window *w = window_current();
    return w && w->context == &g_editor ? w : nullptr;
}

// f, F, b, B: the letter as typed decides up or down.
static int editor_change() {
    Window *w = editor_window();
    if (!w) return -1;
    // The menu binds only 'F' and 'B', so the raw key is needed to tell 'f' from 'F'; the mask
    // keeps its character byte.
    int typed = main_loop_last_raw_key() & 0xFF;
    uint8_t &a = g_editor.attr[g_editor.current];
    a = g_editor.kind == EditorKind::TwoD ? cfg_twod_key(a, typed) : cfg_attribute_key(a, typed);
    w->redraw |= WR_CONTENTS;
    return 0;
}

// F12 of all three editors: closes the window and copies the working colours into g_config.
static int editor_store() {
    ColourEditor &e = g_editor;
    if (!editor_window()) return -1;
    // g_editor is static and outlives its window, so the colours can still be read. Closing first
    // also makes the window below current, which the Window case relies on.
    close_window_pair();
    switch (e.kind) {
    case EditorKind::Menu:
        g_config.menu = {e.attr[0], e.attr[1], e.attr[2]};
        apply_menu_colours();
        break;
    case EditorKind::Window:
        for (int i = 0; i < CONFIG_ATTRIB_SETS; ++i)
            g_config.attrib[i] = {e.attr[3 * i], e.attr[3 * i + 1], e.attr[3 * i + 2]};
        // The window now on top takes the first triple at once; the other sets are only stored.
        if (Window *c = window_current()) {
            c->highlight = e.attr[0];
            c->normal = e.attr[1];
            c->emphasis = e.attr[2];
            c->redraw |= WR_ALL;
        }
        break;
    case EditorKind::TwoD:
        // Drops the low bits that editor_open added: 0x51 is stored as colour 5.
        for (int i = 0; i < CONFIG_TWOD_COLOURS; ++i) g_config.twod_colours[i] = static_cast<uint8_t>(e.attr[i] >> 4);
        break;
    }
    return 0;
}

// Declared ahead because the strip of the two-dimensional editor names it as a handler.
static int colour_list();

// Shared by the menu and window editors; editor_open writes the title into item 0, which therefore
// has to stay first.
static MenuItem g_attr_items[] = {
    {.flags = MSG_CFG_MENU_COLOURS},                                // title (set per editor)
    {.key = 'F', .flags = MSG_CFG_FG_UP, .handler = editor_change}, // f, F: foreground
    {.key = 'B', .flags = MSG_CFG_BG_UP, .handler = editor_change}, // b, B: background
    {.key = KEY_F12, .flags = MSG_ACCEPT, .handler = editor_store}, // F12: store
    {.key = KEY_ESC, .handler = close_pair_command},                // Esc: close, nothing stored
};
static Menu g_attr_menu = menu_strip(g_attr_items, 4);

static MenuItem g_twod_items[] = {
    {.flags = MSG_CFG_TWOD_COLOURS},                                        // title
    {.key = 'F', .flags = MSG_CFG_FG_UP, .handler = editor_change},         // f, F: the colour
    {.key = 'S', .flags = MSG_CFG_COLOUR_LIST_KEY, .handler = colour_list}, // S: the colour list
    {.key = KEY_F12, .flags = MSG_ACCEPT, .handler = editor_store},         // F12: store
    {.key = KEY_ESC, .handler = close_pair_command},                        // Esc: close, nothing stored
};
static Menu g_twod_menu = menu_strip(g_twod_items, 4);

// Loads the colours of one kind into g_editor, chooses strip and height, and opens the window.
static int editor_open(EditorKind kind) {
    ColourEditor &e = g_editor;
    // Clears what the last editor left, so the first item is current again.
    e = ColourEditor{};
    e.kind = kind;
    Menu *strip = &g_attr_menu;
    int rows;
    switch (kind) {
    case EditorKind::Menu:
        e.count = 3;
        e.columns = 3;
        e.attr[0] = g_config.menu.highlight;
        e.attr[1] = g_config.menu.normal;
        e.attr[2] = g_config.menu.emphasis;
        g_attr_items[0].flags = MSG_CFG_MENU_COLOURS;
        rows = 7;
        break;
    case EditorKind::Window:
        e.count = CONFIG_ATTRIB_SETS * 3;
        e.columns = 3;
        for (int i = 0; i < CONFIG_ATTRIB_SETS; ++i) {
            e.attr[3 * i] = g_config.attrib[i].highlight;
            e.attr[3 * i + 1] = g_config.attrib[i].normal;
            e.attr[3 * i + 2] = g_config.attrib[i].emphasis;
        }
        g_attr_items[0].flags = MSG_CFG_WINDOW_COLOURS;
        // The heads and the help line take fixed rows and each set takes two, so a further
        // attribute set needs two more rows here.
        rows = 13;
        break;
    default:
        e.count = CONFIG_TWOD_COLOURS;
        e.columns = 5;
        // Each colour becomes a background with foreground 1, so 5 turns into 0x51, the form
        // cfg_twod_key works on.
        for (int i = 0; i < CONFIG_TWOD_COLOURS; ++i)
            e.attr[i] = static_cast<uint8_t>(16 * (g_config.twod_colours[i] & 0x0F) + 1);
        strip = &g_twod_menu;
        rows = 8;
        break;
    }
    form_place(&g_editor_template, rows * cell_h());
    return open_window_pair({.content = &g_editor_template, .strip = strip, .context = &g_editor}) < 0 ? -1 : 0;
}

int cfg_menu_colours() { return editor_open(EditorKind::Menu); }
int cfg_window_colours() { return editor_open(EditorKind::Window); }
int cfg_twod_colours() { return editor_open(EditorKind::TwoD); }

// --- the colour list -------------------------------------------------------------------------------

static ListDescriptor g_colour_list = {};
// An entry is at most 16 characters, a space and two digits, 20 bytes with its terminator, so 16
// entries fit and none is cut.
static char g_colour_names[16 * 24];

// Puts the chosen colour into the editor's current item only; g_config changes when the editor
// itself is accepted.
static int colour_pick() {
    ListDescriptor &d = g_colour_list;
    if (d.current < 0 || d.current >= d.count) return -1;
    const int colour = d.current;
    // The list has to close before editor_window is asked, because that looks at the current
    // window only.
    close_window_pair();
    Window *w = editor_window();
    if (!w) return -1;
    g_editor.attr[g_editor.current] = static_cast<uint8_t>(16 * colour + 1);
    w->redraw |= WR_CONTENTS;
    return 0;
}

static MenuItem g_colour_list_items[] = {
    {.flags = MSG_CFG_COLOUR_LIST_TITLE},                          // title
    {.key = KEY_F12, .flags = MSG_ACCEPT, .handler = colour_pick}, // F12: pick
    {.key = KEY_ENTER, .handler = colour_pick},                    // Enter: pick
    {.key = MOUSE_RELEASE, .handler = colour_pick},                // release: pick
    {.key = KEY_ESC, .handler = close_pair_command},               // Esc: back
};
static Menu g_colour_list_menu = menu_strip(g_colour_list_items, 2);

static int colour_list() {
    if (!editor_window()) return -1;
    ListDescriptor &d = g_colour_list;
    long used = 0;
    // The names are packed one behind the other; the added 1 steps over each terminator, so used
    // ends as the total number of bytes.
    for (int i = 0; i < 16; ++i)
        used += std::snprintf(g_colour_names + used, 24, "%.16s %2d", msg_text(MSG_CFG_COLOUR_ENTRY), i) + 1;
    d.storage = g_colour_names;
    d.storage_used = used;
    d.files = 16;
    d.title = msg_text(MSG_CFG_COLOUR_LIST_TITLE);
    // The position in the list is the colour number, so sorting would make colour_pick store the
    // wrong colour.
    d.flags = LIST_NO_SORT;
    d.rows_per_item = 1;
    d.item_width = 20;
    d.columns = 1;
    d.rows = 16;
    list_open(&d);
    // Centred on the screen.
    const Window &t = g_list_template;
    // Dividing by the cell size and multiplying again rounds down to a whole cell: a height of 300
    // on 480 lines gives 90, which becomes 80 with 16-line cells.
    const WindowPlace at = window_place(&t, (screen_h() - t.height) / 2 / cell_h() * cell_h(),
                                        (screen_w() - t.width) / 2 / cell_w() * cell_w(), t.height, t.width);
    int rc = open_window_pair({.content = &g_list_template, .strip = &g_colour_list_menu, .context = &d, .place = &at});
    // A failed opening can leave the list's window behind; it is closed only when its context
    // shows that it is this list.
    if (rc < 0) {
        Window *c = window_current();
        if (c && c->context == &d) close_window_pair();
        return -1;
    }
    // Set once the pair is open, so the list stands on the colour the item has now: 0x51 selects
    // entry 5.
    d.current = static_cast<int16_t>(g_editor.attr[g_editor.current] >> 4);
    return 0;
}
