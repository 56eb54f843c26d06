// The file commands of the open and file menus: open (native, or a number
// file through the import form), open parent and raw, save in every kind,
// the close prompt, delete files in marking mode, the way out when the host
// window closes, and the binding of these commands into the menu trees.
//
// Sections: data sets and the load spec; open; import form; open
// related; save; close prompt and quitting; delete files; bindings.
#include "data/file_commands.h"

#include <cstdio>
#include <cstring>

#include "data/data_config.h"
#include "data/native.h"
#include "data/numfile.h"
#include "display/trace_window.h"
#include "platform/dos.h"
#include "platform/mem.h"
#include "shell/config.h"
#include "shell/input.h"
#include "shell/messages.h"
#include "ui/form.h"
#include "ui/list.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"
#include "ui/ui_start.h"

// --- data sets and the load spec --------------------------------------------

// The context every data set opened here carries; IMPORTPARAM is copied in
// again before each open, since the import form changes the settings.
static DataContext g_context;
static ImportParams g_import;

static const DataContext *file_context() {
    data_context_from_config(&g_context, &g_import);
    return &g_context;
}

void file_load_spec(FileSpec *spec) {
    std::memset(spec, 0, sizeof *spec);
    spec->tag = 1;
    std::snprintf(spec->dir, sizeof spec->dir, "%s", g_config.load_dir);
    std::snprintf(spec->ext, sizeof spec->ext, "%s", g_config.load_ext);
    spec->kind = g_config.load_kind;
}

void file_store_load_spec(const FileSpec *spec) {
    config_set_field(g_config.load_dir, CONFIG_DIR_MAX, spec->dir);
    config_set_field(g_config.load_ext, CONFIG_EXT_MAX, spec->ext);
    g_config.load_kind = spec->kind;
}

int file_open_dataset(DataSet *ds) {
    if (!ds) return -1;
    FileSpec spec = ds->spec;
    const long refused = mem_refused_count();
    int opened = dataset_open_native(ds);
    if (opened != DATASET_OK && opened != DATASET_SHORT) {
        dataset_close(ds);
        return file_failure_box(MSG_LOAD_FAILED, &spec, refused);
    }
    if (trace_window_open(ds) != TRACE_WINDOW_OK) {
        dataset_close(ds); // no room for the window: the data set goes with it
        return -1;
    }
    // An import cut short by memory still shows what came in, and says so.
    if (opened == DATASET_SHORT) return file_name_box(MSG_LOAD_SHORT, &spec);
    return 0;
}

// A new data set on spec, opened in a window; -1 when memory is short.
static int open_spec(const FileSpec *spec) {
    DataSet *ds = dataset_alloc(file_context());
    if (!ds) return -1;
    ds->spec = *spec;
    return file_open_dataset(ds);
}

// --- import form ---------------------------------------------------------------------------

static FileSpec g_import_spec; // the number file waiting for its parameters
static char g_import_signed = 'Y';
static int32_t g_import_header = 0;
static int16_t g_import_row = -1;
static int16_t g_import_limit = -1;
static constexpr int32_t IMPORT_HEADER_MIN = 0, IMPORT_HEADER_MAX = 65535;
static constexpr int16_t IMPORT_ROW_MIN = -1, IMPORT_ROW_MAX = 4096;
static constexpr int16_t IMPORT_LIMIT_MIN = -1, IMPORT_LIMIT_MAX = 16384;

static int import_accept();
static int import_close() { return close_window_pair(); }

static MenuItem g_import_items[] = {
    {0, MSG_IMPORT_TITLE, nullptr, nullptr},       // title
    {KEY_F12, MSG_ACCEPT, import_accept, nullptr}, // F12: import
    {KEY_ESC, 0, import_close, nullptr},           // Esc: close
    {MENU_ANY_KEY, 0, form_type, nullptr},         // every other key: typing
};
static Menu g_import_menu = {4, 2, 0, 1, 0, -1, nullptr, g_import_items};

static FormField g_import_fields[] = {
    {&g_import_menu, "%1c", &g_import_signed, nullptr, nullptr, 1, 1, 40, MSG_IMPORT_SIGNED, MSG_IMPORT_HELP},
    {&g_import_menu, "%6ld", &g_import_header, &IMPORT_HEADER_MIN, &IMPORT_HEADER_MAX, 3, 1, 40, MSG_IMPORT_HEADER,
     MSG_IMPORT_HELP},
    {&g_import_menu, "%6d", &g_import_row, &IMPORT_ROW_MIN, &IMPORT_ROW_MAX, 5, 1, 40, MSG_IMPORT_ROW, MSG_IMPORT_HELP},
    {&g_import_menu, "%6d", &g_import_limit, &IMPORT_LIMIT_MIN, &IMPORT_LIMIT_MAX, 7, 1, 40, MSG_IMPORT_LIMIT,
     MSG_IMPORT_HELP},
};
static Form g_import_form = {4, {0, 1}, MSG_IMPORT_TITLE, g_import_fields, 0, 0};

static int import_form_open(const FileSpec *spec) {
    g_import_spec = *spec;
    g_import_signed = g_config.import_param1 == 1 ? 'Y' : 'N';
    g_import_header = g_config.import_param2;
    g_import_row = g_config.import_param3;
    g_import_limit = g_config.import_param4;
    return file_form_pair(&g_import_form, &g_import_menu, nullptr);
}

static int import_accept() {
    g_config.import_param1 = (g_import_signed == 'Y' || g_import_signed == 'y') ? 1 : 0;
    g_config.import_param2 = g_import_header;
    g_config.import_param3 = g_import_row <= 0 ? 4096 : g_import_row;
    g_config.import_param4 = g_import_limit;
    close_window_pair();
    return open_spec(&g_import_spec);
}

// Native files open at once; number files ask for their parameters first.
static int open_by_kind(const FileSpec *spec) {
    if (spec->kind == FILE_KIND_NATIVE) return open_spec(spec);
    return import_form_open(spec);
}

// --- open ------------------------------------------------------------------------------------

static int open_action() {
    FileSpec spec = g_file_form.spec;
    file_form_close();
    file_store_load_spec(&spec);
    return open_by_kind(&spec);
}

int cmd_open() {
    FileSpec spec;
    file_load_spec(&spec);
    return file_form_open(FILE_FORM_LOAD, &spec, MSG_FILE_TITLE_OPEN, open_action);
}

// --- open related ------------------------------------------------------------------------------

int cmd_open_related(int which) {
    DataSet *ds = trace_dataset_current();
    if (!ds) return -1;
    FileSpec spec = ds->spec;
    char name[FILESPEC_NAME_LEN] = "";
    if (ds->origin) {
        const uint8_t *field = ds->origin + (which == FILE_RELATED_PARENT ? ORIGIN_PARENT_NAME : ORIGIN_RAW_NAME);
        for (int i = 0; i < FILESPEC_NAME_LEN - 1 && field[i]; ++i) {
            name[i] = static_cast<char>(field[i]);
            name[i + 1] = 0;
        }
    }
    if (name[0]) std::snprintf(spec.name, sizeof spec.name, "%s", name);
    if (!name[0] || !file_spec_exists(&spec, nullptr)) {
        if (!name[0]) spec.name[0] = 0; // the box names only the extension
        return file_name_box(MSG_FILE_MISSING, &spec);
    }
    spec.kind = file_load_kind(spec.kind);
    file_store_load_spec(&spec);
    return open_by_kind(&spec);
}

int cmd_open_parent() { return cmd_open_related(FILE_RELATED_PARENT); }
int cmd_open_raw() { return cmd_open_related(FILE_RELATED_RAW); }

// --- save ----------------------------------------------------------------------------------------

static Window *g_save_window = nullptr; // the trace-table window being saved
static bool g_close_after = false;      // the close prompt's S: the window closes after the save
static bool g_quitting = false;         // the host window is closing: one prompt after the other

static void quit_next();

int file_write_dataset(DataSet *ds, int read_only) {
    int rc;
    switch (ds->spec.kind) {
    case FILE_KIND_NATIVE:
        rc = dataset_save_native(ds);
        break;
    case FILE_KIND_WORKSHEET:
        rc = counts_sheet_write(ds);
        if (rc == NUMFILE_ERR_WIDE) return FILE_ERR_SHEET_WIDE;
        break;
    case FILE_KIND_TEXT:
    case FILE_KIND_BYTE:
    case FILE_KIND_WORD:
        rc = number_file_write(ds);
        break;
    default:
        rc = -1;
        break;
    }
    if (rc != 0) return -1;
    if (read_only) {
        char path[DATASET_PATH_LEN];
        if (dataset_path(&ds->spec, path, sizeof path) == DATASET_OK) dos_set_attr(path, DOS_ATTR_READONLY);
    }
    return 0;
}

static DataSet *save_target() {
    Window *w = g_save_window;
    return w && window_index(w) >= 0 ? trace_window_dataset(w) : nullptr;
}

static int save_action() {
    FileForm &f = g_file_form;
    DataSet *ds = save_target();
    if (!ds) {
        file_form_close();
        return -1;
    }
    FileSpec old = ds->spec;
    ds->spec = f.spec;
    const long refused = mem_refused_count();
    const int written = file_write_dataset(ds, f.read_only);
    if (written != 0) {
        // Nothing was replaced: the data set keeps the file it came from.
        ds->spec = old;
        g_quitting = false;
        if (written == FILE_ERR_SHEET_WIDE) return file_name_box(MSG_SHEET_TOO_WIDE, &f.spec);
        return file_failure_box(MSG_SAVE_FAILED, &f.spec, refused);
    }
    trace_window_redraw_all(g_save_window);
    if (f.close_after_save) {
        file_form_close();
        if (g_close_after && trace_window_current() == g_save_window) {
            g_close_after = false;
            trace_window_close_command();
            if (g_quitting) quit_next();
        }
    }
    return 0;
}

int cmd_save() {
    DataSet *ds = trace_dataset_current();
    if (!ds) return -1;
    g_save_window = trace_window_current();
    dataset_stamp_parent(ds);
    FileSpec spec = ds->spec;
    spec.kind = FILE_KIND_NATIVE;
    file_kind_ext(msg_text(MSG_KIND_NATIVE), spec.ext);
    return file_form_open(FILE_FORM_SAVE, &spec, MSG_FILE_TITLE_SAVE, save_action);
}

// --- close prompt and quitting -----------------------------------------------------------------

static int close_with_save() {
    g_close_after = true;
    int rc = cmd_save();
    if (rc == 0) g_file_form.close_after_save = 1;
    return rc;
}

static int close_without_save() {
    if (!trace_window_current()) return -1;
    trace_window_close_command();
    if (g_quitting) quit_next();
    return 0;
}

static int close_cancelled() {
    g_quitting = false; // the window stays, and so does the program
    return 0;
}

static MenuItem g_close_buttons[] = {
    {'S', MSG_BUTTON_SAVE, close_with_save, nullptr},     // S: save, then close
    {'C', MSG_BUTTON_CLOSE, close_without_save, nullptr}, // C: close without saving
    {'?', MSG_BUTTON_BACK, close_cancelled, nullptr},     // ?: back to the window
    {KEY_ESC, 0, close_cancelled, nullptr},               // Esc: the close box, back
};
static Menu g_close_menu = {4, 0, 0, 0, 0, -1, nullptr, g_close_buttons};

int cmd_close_prompt() {
    if (!trace_window_current()) return -1;
    msgbox_prepare(MSG_CLOSE_PROMPT_1, MSG_CLOSE_PROMPT_2, MSG_CLOSE_PROMPT_3, 0, &g_close_menu);
    return msgbox_show();
}

// After a window closed on the way out: the next one's prompt, or the quit
// key once the last trace-table window is gone.
static void quit_next() {
    for (int i = window_top_index(); i >= 0; --i)
        if (trace_window_dataset(window_at(i))) {
            key_queue_push(QUIT_CODE, 1);
            return;
        }
    g_quitting = false;
    key_queue_push(QUIT_CODE, 1);
}

int file_quit_request() {
    if (!trace_window_current()) return -1;
    g_quitting = true;
    return cmd_close_prompt();
}

// --- delete files ----------------------------------------------------------------------------------

static ListDescriptor g_delete_list = {};
static FileSpec g_delete_spec;
static char g_delete_pattern[FILESPEC_DIR_LEN + 16];
static char g_delete_title[96];

static void delete_pattern() {
    std::snprintf(g_delete_pattern, sizeof g_delete_pattern, "%s*.%s", g_delete_spec.dir, g_delete_spec.ext);
    std::snprintf(g_delete_title, sizeof g_delete_title, "%s %s", msg_text(MSG_FILE_TITLE_DELETE), g_delete_pattern);
    g_delete_list.pattern = g_delete_pattern;
    g_delete_list.title = g_delete_title;
}

static Window *delete_window() {
    Window *c = window_current();
    return c && c->context == &g_delete_list ? c : nullptr;
}

// The DOS path of a list entry (a name with its extension) into out.
static void entry_path(const char *entry, char *out, int n) {
    std::snprintf(out, static_cast<std::size_t>(n), "%s%s", g_delete_spec.dir, entry);
}

static int delete_mark() {
    ListDescriptor &d = g_delete_list;
    Window *w = delete_window();
    if (!w || !d.names || d.current < 0 || d.current >= d.count) return -1;
    const char *name = d.names[d.current];
    std::size_t len = std::strlen(name);
    if (len > 0 && name[len - 1] == '\\') {
        // Directories navigate as in the file list; the marks start again.
        if (!(std::strcmp(name, "..\\") == 0 && file_dir_up(g_delete_spec.dir)) &&
            !file_dir_enter(g_delete_spec.dir, name))
            return -1;
        delete_pattern();
        if (list_fill_files(w) != 0) {
            close_window_pair();
            return -1;
        }
        w->redraw |= WR_ALL;
        return 0;
    }
    char path[DATASET_PATH_LEN + 16];
    entry_path(name, path, sizeof path);
    uint8_t attr = 0;
    if (dos_get_attr(path, &attr) == 0 && (attr & DOS_ATTR_READONLY)) {
        msg_set_text(MSG_FILE_NAME, name);
        return error_box(MSG_DELETE_READ_ONLY, MSG_FILE_NAME, 0, 0);
    }
    d.item_flags[d.current] ^= ITEM_CHECKED;
    list_item_draw(w);
    return 0;
}

static int delete_marked() {
    ListDescriptor &d = g_delete_list;
    int failed = 0;
    char first_failed[16] = "";
    for (int i = 0; i < d.count && d.item_flags; ++i) {
        if (!(d.item_flags[i] & ITEM_CHECKED)) continue;
        char path[DATASET_PATH_LEN + 16];
        entry_path(d.names[i], path, sizeof path);
        if (dos_delete(path) != 0) {
            if (!failed) std::snprintf(first_failed, sizeof first_failed, "%s", d.names[i]);
            ++failed;
        }
    }
    close_window_pair();
    if (failed) {
        msg_set_text(MSG_FILE_NAME, first_failed);
        return error_box(MSG_DELETE_FAILED, MSG_FILE_NAME, 0, 0);
    }
    return 0;
}

static MenuItem g_delete_items[] = {
    {0, MSG_DELETE_STRIP, nullptr, nullptr},       // title
    {KEY_F12, MSG_ACCEPT, delete_marked, nullptr}, // F12: delete the marked files
    {KEY_ENTER, 0, delete_mark, nullptr},          // Enter: mark or unmark, or move
    {MOUSE_RELEASE, 0, delete_mark, nullptr},      // release: the same
    {KEY_ESC, 0, close_pair_command, nullptr},     // Esc: close, nothing deleted
};
static Menu g_delete_menu = {5, 2, 0, 1, 0, -1, nullptr, g_delete_items};

int cmd_delete_files() {
    file_load_spec(&g_delete_spec);
    delete_pattern();
    ListDescriptor &d = g_delete_list;
    d.flags = LIST_KEEP_EXT | LIST_INDENT;
    d.rows_per_item = 1;
    d.item_width = 15;
    d.columns = 4;
    d.rows = 10;
    list_open(&d);
    WindowProc keep = g_list_template.open_slot;
    g_list_template.open_slot = list_fill_files;
    g_menu_strip_template.menu = &g_delete_menu;
    int rc = open_window_pair(&g_list_template);
    g_list_template.open_slot = keep;
    if (rc < 0) {
        if (delete_window()) close_window_pair();
        return -1;
    }
    return 0;
}

// --- bindings ----------------------------------------------------------------------------------------

const FileCommandBinding FILE_COMMAND_BINDINGS[] = {
    {MSG_OPEN_IMPORT, cmd_open},          // I: open or import
    {MSG_OPEN_PARENT, cmd_open_parent},   // N: open parent file
    {MSG_OPEN_RAW, cmd_open_raw},         // W: open raw file
    {MSG_FILE_SAVE, cmd_save},            // S: save
    {MSG_FILE_DELETE, cmd_delete_files},  // D: delete files
    {MSG_FILE_CLOSE, cmd_close_prompt},   // C and Esc: the close prompt
    {MSG_COMMENT_MODE, cmd_comment_mode}, // edit menu N: comment mode
};
const int FILE_COMMAND_BINDING_COUNT = sizeof FILE_COMMAND_BINDINGS / sizeof FILE_COMMAND_BINDINGS[0];

static const FileCommandBinding *binding_for(int label) {
    for (int i = 0; i < FILE_COMMAND_BINDING_COUNT; ++i)
        if (FILE_COMMAND_BINDINGS[i].label == label) return &FILE_COMMAND_BINDINGS[i];
    return nullptr;
}

// Binds the commands into menu m and its submenus. In a trace-table strip
// (enable) they are made available; the base strip keeps the items that need
// a data set disabled. Esc in the file menu and the quit key of a trace-table
// strip lead to the close prompt.
static void bind_menu(Menu *m, bool enable, bool file_menu, int depth) {
    if (!m || depth > 4) return;
    for (int i = 0; i < m->search_count; ++i) {
        MenuItem &it = m->items[i];
        int label = it.flags & MI_LABEL;
        bool in_file = file_menu || label == MSG_MENU_FILE;
        CommandHandler h = nullptr;
        if (const FileCommandBinding *b = binding_for(label); b && it.key != 0) h = b->handler;
        if (file_menu && it.key == KEY_ESC) h = cmd_close_prompt;
        if (enable && it.key == QUIT_CODE) h = file_quit_request;
        if (h) {
            it.handler = h;
            if (enable) it.flags &= static_cast<uint16_t>(~MI_DISABLED);
        }
        bind_menu(it.submenu, enable, in_file, depth + 1);
    }
}

void file_commands_install() {
    bind_menu(&g_base_menu, false, false, 0);
    bind_menu(&g_trace_menu, true, false, 0);
}
