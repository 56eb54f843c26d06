// The shared file form of the file commands: the form with its key table
// (F12, Alt-N, Alt-P, Alt-T, R), the file, directory and kind lists over it,
// the overwrite and drive prompts, and the texts set into the message table
// before a box opens.
//
// Sections: message texts; the form; accepting; the lists; prompts.
#include <cstdio>
#include <cstring>

#include "commands/file_commands.h"
#include "platform/dos.h"
#include "platform/mem.h"
#include "shell/main_loop.h"
#include "shell/messages.h"
#include "ui/form.h"
#include "ui/list.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

// --- message texts ------------------------------------------------------------------------

// A few messages carry a text the commands put together (the file name of a
// box, the drive letter of the drive prompt). The table's entry is pointed at
// a copy kept here; the table owns only its pool, so nothing is freed twice.
int file_name_box(int title, const FileSpec *spec) {
    char name[FILESPEC_NAME_LEN + FILESPEC_EXT_LEN + 2];
    file_spec_name(spec, name, sizeof name);
    msg_set_text(MSG_FILE_NAME, name);
    return error_box(title, MSG_FILE_NAME, 0, 0);
}

int file_memory_box(int title, const FileSpec *spec) {
    // The template is the message file's text: its "%s" is replaced here, it
    // is never used as a format.
    char budget[32], line[MSG_RUNTIME_LEN];
    mem_budget_text(budget, sizeof budget);
    const char *t = msg_text(MSG_BUDGET_TEMPLATE);
    const char *at = std::strstr(t, "%s");
    if (at)
        std::snprintf(line, sizeof line, "%.*s%s%s", static_cast<int>(at - t), t, budget, at + 2);
    else
        std::snprintf(line, sizeof line, "%s %s", t, budget);
    msg_set_text(MSG_MEMORY_BUDGET, line);
    char name[FILESPEC_NAME_LEN + FILESPEC_EXT_LEN + 2];
    file_spec_name(spec, name, sizeof name);
    msg_set_text(MSG_FILE_NAME, name);
    return error_box(title, MSG_FILE_NAME, MSG_MEMORY_BUDGET, 0);
}

int file_failure_box(int failed, const FileSpec *spec, long refused_before) {
    if (mem_refused_count() == refused_before) return file_name_box(failed, spec);
    return file_memory_box(failed == MSG_LOAD_FAILED ? MSG_LOAD_NO_MEMORY : MSG_SAVE_NO_MEMORY, spec);
}

// --- the form ---------------------------------------------------------------------------------

FileForm g_file_form = {};

static MenuItem g_load_items[] = {
    {0, MSG_FILE_TITLE_OPEN, nullptr, nullptr},               // title
    {KEY_F12, MSG_ACCEPT, file_form_accept, nullptr},         // F12: accept
    {0x3100, MSG_FILE_KEY_FILES, file_list_command, nullptr}, // Alt-N: file list
    {0x1900, MSG_FILE_KEY_DIRS, dir_list_command, nullptr},   // Alt-P: directory list
    {0x1400, MSG_FILE_KEY_KIND, kind_list_command, nullptr},  // Alt-T: kind list
    {KEY_ESC, 0, file_form_close, nullptr},                   // Esc: close
    {MENU_ANY_KEY, 0, form_type, nullptr},                    // every other key: typing
};
static Menu g_load_menu = menu_strip(g_load_items, 5);

static MenuItem g_save_items[] = {
    {0, MSG_FILE_TITLE_SAVE, nullptr, nullptr},               // title
    {KEY_F12, MSG_ACCEPT, file_form_accept, nullptr},         // F12: accept
    {0x3100, MSG_FILE_KEY_FILES, file_list_command, nullptr}, // Alt-N: file list
    {0x1900, MSG_FILE_KEY_DIRS, dir_list_command, nullptr},   // Alt-P: directory list
    {0x1400, MSG_FILE_KEY_KIND, kind_list_command, nullptr},  // Alt-T: kind list
    {'R', MSG_FILE_KEY_READONLY, read_only_command, nullptr}, // R: read-only switch
    {KEY_ESC, 0, file_form_close, nullptr},                   // Esc: close
    {MENU_ANY_KEY, 0, form_type, nullptr},                    // every other key: typing
};
static Menu g_save_menu = menu_strip(g_save_items, 6);

static MenuItem g_receive_items[] = {
    {0, 0, nullptr, nullptr},                                 // title
    {KEY_F12, MSG_ACCEPT, file_form_accept, nullptr},         // F12: accept
    {0x3100, MSG_FILE_KEY_FILES, file_list_command, nullptr}, // Alt-N: file list
    {0x1900, MSG_FILE_KEY_DIRS, dir_list_command, nullptr},   // Alt-P: directory list
    {KEY_ESC, 0, file_form_close, nullptr},                   // Esc: close
    {MENU_ANY_KEY, 0, form_type, nullptr},                    // every other key: typing
};
static Menu g_receive_menu = menu_strip(g_receive_items, 4);

// The typed path is field 0, so that it is the current field when the form
// opens; its edit area starts at the left edge of its row. The full path and
// the kind are shown above and below it.
static FormField g_file_fields[] = {
    {&g_load_menu, "%52s", g_file_form.typed, nullptr, nullptr, 3, 0, -1, 0, MSG_FILE_TYPED_HELP},
    {nullptr, "%52s", g_file_form.shown, nullptr, nullptr, 1, 1, 58, MSG_FILE_PATH_LABEL, 0},
    {nullptr, "%30s", g_file_form.kind_text, nullptr, nullptr, 5, 1, 36, MSG_FILE_KIND_LABEL, 0},
};
static Form g_file_form_desc = {3, {0, 1}, 0, g_file_fields, 0, 0};

// The highest stacked window whose owner record is ctx, or null.
static Window *window_with(const void *ctx) {
    for (int i = window_top_index(); i >= 0; --i)
        if (window_at(i)->context == ctx) return window_at(i);
    return nullptr;
}

static int file_form_title_slot(Window *) {
    std::snprintf(ui_text, UI_TEXT_SIZE, "%s", g_file_form.title);
    return 1;
}

// Shown path, kind and title from the spec; the form is drawn again.
static void form_refresh() {
    FileForm &f = g_file_form;
    file_spec_path(&f.spec, f.shown, sizeof f.shown);
    std::snprintf(f.kind_text, sizeof f.kind_text, "%s", msg_text(file_kind_label(f.spec.kind)));
    file_form_title(f.title, sizeof f.title, msg_text(f.title_msg), &f.spec);
    if (Window *w = window_with(&g_file_form_desc)) w->redraw |= WR_ALL;
}

int file_form_open(int16_t mode, const FileSpec *spec, int title_msg, int (*action)()) {
    FileForm &f = g_file_form;
    f.spec = *spec;
    f.mode = mode;
    if (mode == FILE_FORM_LOAD) f.spec.kind = file_load_kind(f.spec.kind);
    f.title_msg = static_cast<int16_t>(title_msg);
    f.typed[0] = 0;
    f.close_after_save = 0;
    f.action = action;
    f.list_title_msg = 0;
    Menu *strip = mode == FILE_FORM_SAVE ? &g_save_menu : mode == FILE_FORM_RECEIVE ? &g_receive_menu : &g_load_menu;
    strip->items[0].flags = static_cast<uint16_t>(title_msg);
    menu_set_checked(g_save_items, g_save_menu.search_count, MSG_FILE_KEY_READONLY, f.read_only);
    g_file_fields[0].menu = strip;
    form_refresh();
    return file_form_pair(&g_file_form_desc, strip, file_form_title_slot);
}

int file_form_pair(Form *form, Menu *strip, WindowProc title_slot) {
    form_open(form);
    const int rc =
        open_window_pair({.content = &g_form_template, .strip = strip, .title_slot = title_slot, .context = form});
    return rc < 0 ? -1 : 0;
}

int file_form_close() {
    Window *c = window_current();
    if (c && c->context == &g_file_form_desc) close_window_pair();
    return 0;
}

int read_only_command() {
    // With a path being typed the letter is part of it.
    if (form_edit_text()[0]) return form_type();
    g_file_form.read_only = !g_file_form.read_only;
    menu_set_checked(g_save_items, g_save_menu.search_count, MSG_FILE_KEY_READONLY, g_file_form.read_only);
    Window *w = window_with(&g_file_form_desc);
    if (w && window_index(w) > 0) window_at(window_index(w) - 1)->redraw |= WR_ALL;
    return 0;
}

// --- accepting --------------------------------------------------------------------------------

static int drive_prompt(int letter, CommandHandler retry);
static int overwrite_prompt();
static int dir_list_choose();

// The checks after the spec was set: load needs the file, save asks before
// writing over one and refuses a read-only one.
static int run_checked(bool from_list) {
    FileForm &f = g_file_form;
    uint8_t attr = 0;
    int exists = file_spec_exists(&f.spec, &attr);
    if (f.mode == FILE_FORM_LOAD) {
        if (!exists)
            return from_list
                       ? drive_prompt(f.spec.dir[1] == ':' ? f.spec.dir[0] : 'A' + dos_get_drive(), file_form_accept)
                       : -1;
        return f.action ? f.action() : 0;
    }
    if (exists && (attr & DOS_ATTR_READONLY)) return file_name_box(MSG_FILE_READ_ONLY, &f.spec);
    if (exists) return overwrite_prompt();
    return f.action ? f.action() : 0;
}

int file_form_accept() {
    FileForm &f = g_file_form;
    if (form_edit_text()[0]) std::snprintf(f.typed, sizeof f.typed, "%s", form_edit_text());
    FileSpec before = f.spec;
    if (f.typed[0]) {
        int letter = 0;
        int rc = path_accept(&f.spec, f.typed, file_drive_test, &letter);
        if (rc == PATH_NO_DRIVE) return drive_prompt(letter, file_form_accept);
        if (rc != PATH_SET) {
            f.spec = before;
            return -1; // malformed: the form stays, the spec as it was
        }
    }
    if (f.mode == FILE_FORM_LOAD && !file_spec_exists(&f.spec, nullptr)) {
        // The box names the file looked for, with the extension of the kind
        // in force, so that a kind left from an earlier open shows.
        const FileSpec missing = f.spec;
        f.spec = before; // the path text is given back
        form_refresh();
        return file_name_box(MSG_FILE_MISSING, &missing);
    }
    f.typed[0] = 0;
    form_refresh();
    return run_checked(false);
}

// --- the lists ----------------------------------------------------------------------------------

static ListDescriptor g_file_list = {};
static ListDescriptor g_dir_list = {};
static ListDescriptor g_kind_list = {};
static char g_list_pattern[FILESPEC_DIR_LEN + 16];
static char g_list_title[96];

static void file_pattern(ListDescriptor *d, const FileSpec *spec, bool all) {
    std::snprintf(g_list_pattern, sizeof g_list_pattern, "%s*.%s", spec->dir, all ? "*" : spec->ext);
    d->pattern = g_list_pattern;
    std::snprintf(g_list_title, sizeof g_list_title, "%s %s",
                  msg_text(all                          ? MSG_FILE_TITLE_DIRS
                           : g_file_form.list_title_msg ? g_file_form.list_title_msg
                                                        : g_file_form.title_msg),
                  g_list_pattern);
    d->title = g_list_title;
    // An extension with wildcards keeps every name's extension in the list.
    if (!all && (std::strchr(spec->ext, '*') || std::strchr(spec->ext, '?')))
        d->flags |= LIST_KEEP_EXT;
    else
        d->flags &= static_cast<uint8_t>(~LIST_KEEP_EXT);
}

// Opens list d over the current window with fill routine `fill` and strip menu.
static int list_pair(ListDescriptor *d, WindowProc fill, Menu *strip, int rows, int width, int columns) {
    d->rows_per_item = 1;
    d->item_width = static_cast<int16_t>(width);
    d->columns = static_cast<int16_t>(columns);
    d->rows = static_cast<int16_t>(rows);
    return list_pair_open(d, strip, fill);
}

// Refills list d from the spec's directory after a directory move.
static void list_refill(ListDescriptor *d, const FileSpec *spec, bool all, WindowProc fill) {
    file_pattern(d, spec, all);
    Window *w = window_with(d);
    if (!w) return;
    if (fill(w) != 0) {
        close_window_pair();
        return;
    }
    w->redraw |= WR_ALL;
    form_refresh();
}

// A directory entry ("name\") of list d was chosen: move spec's directory.
// Returns 0, or -1 (bell) when the directory text would grow too long.
static int enter_dir(FileSpec *spec, const char *entry) {
    if (std::strcmp(entry, "..\\") == 0 && file_dir_up(spec->dir)) return 0;
    return file_dir_enter(spec->dir, entry) ? 0 : -1;
}

static bool is_dir_entry(const char *name) {
    std::size_t n = std::strlen(name);
    return n > 0 && name[n - 1] == '\\';
}

static const char *current_name(const ListDescriptor *d) {
    return d->names && d->current >= 0 && d->current < d->count ? d->names[d->current] : nullptr;
}

// Sets the spec's name (and the extension when the list keeps them).
static void take_file_name(FileSpec *spec, const char *name, bool keeps_ext) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s", name);
    if (keeps_ext) {
        if (char *dot = std::strchr(buf, '.')) {
            *dot = 0;
            std::snprintf(spec->ext, sizeof spec->ext, "%.3s", dot + 1);
        } else {
            spec->ext[0] = 0;
        }
    }
    std::snprintf(spec->name, sizeof spec->name, "%.8s", buf);
}

static int file_list_choose() {
    ListDescriptor &d = g_file_list;
    const char *name = current_name(&d);
    if (!name) return -1;
    FileForm &f = g_file_form;
    if (is_dir_entry(name)) {
        if (enter_dir(&f.spec, name) != 0) return -1;
        list_refill(&d, &f.spec, false, list_fill_files);
        return 0;
    }
    take_file_name(&f.spec, name, (d.flags & LIST_KEEP_EXT) != 0);
    close_window_pair();
    form_refresh();
    return run_checked(true);
}

static MenuItem g_file_list_items[] = {
    {0, MSG_FILE_KEY_FILES, nullptr, nullptr},        // title
    {KEY_F12, MSG_ACCEPT, file_list_choose, nullptr}, // F12: choose
    {KEY_ENTER, 0, file_list_choose, nullptr},        // Enter: choose
    {MOUSE_RELEASE, 0, file_list_choose, nullptr},    // release: choose
    {KEY_ESC, 0, close_pair_command, nullptr},        // Esc: back to the form
};
static Menu g_file_list_menu = menu_strip(g_file_list_items, 2);

int file_list_command() {
    file_pattern(&g_file_list, &g_file_form.spec, false);
    return list_pair(&g_file_list, list_fill_files, &g_file_list_menu, 10, 14, 4);
}

static int dir_list_choose() {
    ListDescriptor &d = g_dir_list;
    const char *name = current_name(&d);
    if (!name) return -1;
    FileForm &f = g_file_form;
    char drive[8] = "";
    if (name[0] == '<') {
        // "<X:>": the drive must answer; the list moves to its current directory.
        FileSpec probe = f.spec;
        if (!file_drive_test(&probe, name[1])) return drive_prompt(name[1], dir_list_choose);
        char dir[80];
        dir_current(dir, name[1]);
        if (std::strlen(dir) > FILESPEC_DIR_LEN - 1) return -1;
        std::snprintf(f.spec.dir, sizeof f.spec.dir, "%s", dir);
        std::snprintf(drive, sizeof drive, "%s", name); // the refill below frees the name
    } else if (enter_dir(&f.spec, name) != 0) {
        return -1;
    }
    list_refill(&d, &f.spec, true, list_fill_dirs_drives);
    // The highlight stays on the drive now listed, so Enter acts on that one.
    for (int i = 0; drive[0] && d.names && i < d.count; ++i)
        if (std::strcmp(d.names[i], drive) == 0) {
            const int k = d.columns > 0 ? d.columns : 1, rows = d.visible / k;
            d.current = static_cast<int16_t>(i);
            if (rows > 0 && i >= d.first + d.visible) d.first = static_cast<int16_t>((i / k - rows + 1) * k);
        }
    return 0;
}

static int dir_list_done() {
    close_window_pair();
    form_refresh();
    return 0;
}

static MenuItem g_dir_list_items[] = {
    {0, MSG_FILE_KEY_DIRS, nullptr, nullptr},      // title
    {KEY_F12, MSG_ACCEPT, dir_list_done, nullptr}, // F12: take the directory
    {KEY_ENTER, 0, dir_list_choose, nullptr},      // Enter: move into the entry
    {MOUSE_RELEASE, 0, dir_list_choose, nullptr},  // release: move into the entry
    {KEY_ESC, 0, dir_list_done, nullptr},          // Esc: back to the form
};
static Menu g_dir_list_menu = menu_strip(g_dir_list_items, 2);

int dir_list_command() {
    file_pattern(&g_dir_list, &g_file_form.spec, true);
    return list_pair(&g_dir_list, list_fill_dirs_drives, &g_dir_list_menu, 10, 14, 4);
}

static char g_kind_names[FILE_KIND_ENTRIES * 40];
static int16_t g_kind_order[FILE_KIND_ENTRIES];

static int kind_list_choose() {
    ListDescriptor &d = g_kind_list;
    if (d.current < 0 || d.current >= d.count) return -1;
    FileForm &f = g_file_form;
    f.spec.kind = g_kind_order[d.current];
    file_kind_ext(msg_text(file_kind_label(f.spec.kind)), f.spec.ext);
    close_window_pair();
    form_refresh();
    return 0;
}

static MenuItem g_kind_list_items[] = {
    {0, MSG_FILE_KEY_KIND, nullptr, nullptr},         // title
    {KEY_F12, MSG_ACCEPT, kind_list_choose, nullptr}, // F12: pick
    {KEY_ENTER, 0, kind_list_choose, nullptr},        // Enter: pick
    {MOUSE_RELEASE, 0, kind_list_choose, nullptr},    // release: pick
    {KEY_ESC, 0, close_pair_command, nullptr},        // Esc: back to the form
};
static Menu g_kind_list_menu = menu_strip(g_kind_list_items, 2);

int kind_list_command() {
    ListDescriptor &d = g_kind_list;
    int count = file_kind_list(g_file_form.mode, g_kind_order);
    long used = 0;
    for (int i = 0; i < count; ++i) {
        int n = std::snprintf(g_kind_names + used, 40, "%.38s", msg_text(file_kind_label(g_kind_order[i])));
        used += (n < 39 ? n : 38) + 1;
    }
    d.storage = g_kind_names;
    d.storage_used = used;
    d.files = static_cast<int16_t>(count);
    d.title = msg_text(MSG_KIND_LIST_TITLE);
    d.flags = LIST_NO_SORT;
    if (list_pair(&d, list_fill_prepared, &g_kind_list_menu, count, 30, 1) != 0) return -1;
    // The current kind is marked among the first four (the worksheet is never current on load).
    for (int i = 0; i < d.count && i < FILE_KIND_ENTRIES - 1; ++i)
        if (g_kind_order[i] == g_file_form.spec.kind) d.item_flags[i] |= ITEM_CHECKED;
    return 0;
}

// --- prompts ----------------------------------------------------------------------------------------

static int overwrite_confirmed() {
    g_file_form.close_after_save = 1;
    return g_file_form.action ? g_file_form.action() : 0;
}

static MenuItem g_overwrite_buttons[] = {
    {'O', MSG_BUTTON_OVERWRITE, overwrite_confirmed, nullptr}, // O: overwrite, then close the form
    {'?', MSG_BUTTON_BACK, nullptr, nullptr},                  // ?: back to the form
    {KEY_ESC, 0, nullptr, nullptr},                            // Esc: the close box, back to the form
};
static Menu g_overwrite_menu = menu_bindings(g_overwrite_buttons);

static int overwrite_prompt() {
    char name[FILESPEC_NAME_LEN + FILESPEC_EXT_LEN + 2];
    file_spec_name(&g_file_form.spec, name, sizeof name);
    msg_set_text(MSG_FILE_NAME, name);
    msgbox_prepare(MSG_OVERWRITE, MSG_FILE_NAME, 0, 0, &g_overwrite_menu);
    return msgbox_show();
}

static MenuItem g_drive_buttons[] = {
    {'R', MSG_BUTTON_RETRY, file_form_accept, nullptr}, // R: check again
    {'A', MSG_BUTTON_GIVE_UP, nullptr, nullptr},        // A: give up
    {KEY_ESC, 0, nullptr, nullptr},                     // Esc: give up
};
static Menu g_drive_menu = menu_bindings(g_drive_buttons);

// The drive prompt; R runs retry (the command that met the drive), A and Esc give up.
static int drive_prompt(int letter, CommandHandler retry) {
    g_drive_buttons[0].handler = retry;
    char line[96];
    std::snprintf(line, sizeof line, "%s", msg_text(MSG_DRIVE_PROMPT_1));
    if (std::strlen(line) > 8) line[8] = static_cast<char>(letter);
    msg_set_text(MSG_DRIVE_PROMPT_1, line);
    msgbox_prepare(MSG_DRIVE_PROMPT_1, MSG_DRIVE_PROMPT_2, MSG_DRIVE_PROMPT_3, 0, &g_drive_menu);
    return msgbox_show();
}
