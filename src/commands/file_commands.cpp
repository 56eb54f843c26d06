// The file commands of the open and file menus: open (native, or a number
// file through the import form), open parent and raw, save in every kind,
// the close prompt, delete files in marking mode, and the way out when the
// host window closes.
//
// Sections: data sets and the load spec; open; open related; save; close
// prompt and quitting; delete files.
#include "commands/file_commands.h"

#include <cstdio>
#include <cstring>

#include "data/native.h"
#include "data/numfile.h"
#include "display/trace_window.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "shell/config.h"
#include "shell/input.h"
#include "shell/messages.h"
#include "ui/form.h"
#include "ui/list.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

// --- data sets and the load spec --------------------------------------------

// Where the context of every data set opened here comes from: the program
// binds it to its settings (asked again before each open, since the import
// form changes them); without a source the built-in defaults serve.
static FileContextSource g_context_source = nullptr;

void file_set_context_source(FileContextSource source) { g_context_source = source; }

const DataContext *file_data_context() { return g_context_source ? g_context_source() : data_context_default(); }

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
    if (opened == DATASET_SHORT) return file_memory_box(MSG_LOAD_SHORT, &spec);
    return 0;
}

int file_open_spec(const FileSpec *spec) {
    DataSet *ds = dataset_alloc(file_data_context());
    if (!ds) return file_name_box(MSG_LOAD_FAILED, spec); // no memory even for the data set
    ds->spec = *spec;
    return file_open_dataset(ds);
}

// Native files open at once; number files ask for their parameters first.
static int open_by_kind(const FileSpec *spec) {
    if (spec->kind == FILE_KIND_NATIVE) return file_open_spec(spec);
    return cmd_import_form(spec);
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
static Menu g_close_menu = menu_bindings(g_close_buttons);

int cmd_close_prompt() {
    if (!trace_window_current()) return -1;
    msgbox_prepare(MSG_CLOSE_PROMPT_1, MSG_CLOSE_PROMPT_2, MSG_CLOSE_PROMPT_3, 0, &g_close_menu);
    return msgbox_show();
}

// After a window closed on the way out: the way-out key again, which asks
// for the next trace-table window, or, once the last is gone, is the base
// window's quit.
static void quit_next() {
    bool more = false;
    for (int i = window_top_index(); i >= 0 && !more; --i) more = trace_window_dataset(window_at(i)) != nullptr;
    if (!more) g_quitting = false;
    key_queue_push(HOST_CLOSE_KEY, 1);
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
static Menu g_delete_menu = menu_strip(g_delete_items, 2);

int cmd_delete_files() {
    file_load_spec(&g_delete_spec);
    delete_pattern();
    ListDescriptor &d = g_delete_list;
    d.flags = LIST_KEEP_EXT | LIST_INDENT;
    d.rows_per_item = 1;
    d.item_width = 15;
    d.columns = 4;
    d.rows = 10;
    return list_pair_open(&d, &g_delete_menu, list_fill_files);
}
