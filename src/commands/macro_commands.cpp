// The macro menu's commands: the file choices around the toolkit's macro
// buffer, editor and recorder.
#include "commands/macro_commands.h"

#include <cstdio>
#include <cstring>

#include "commands/file_commands.h"
#include "platform/dos.h"
#include "shell/config.h"
#include "shell/messages.h"
#include "ui/list.h"
#include "ui/macro.h"
#include "ui/menu.h"
#include "ui/pair.h"
#include "ui/region.h"

// --- files ------------------------------------------------------------------------------------

// The spec the dialogs start from: MACROPATH, an empty directory replaced by
// the current directory of the current drive (kept empty, which names the
// same directory, when that is too long for the field).
static void macro_spec(FileSpec *spec) {
    *spec = FileSpec{};
    std::snprintf(spec->dir, sizeof spec->dir, "%s", g_config.macro_dir);
    if (!spec->dir[0]) {
        char cwd[96];
        dir_current(cwd, 'A' + dos_get_drive());
        const std::size_t n = std::strlen(cwd);
        if (n < sizeof spec->dir) std::memcpy(spec->dir, cwd, n + 1);
    }
    std::snprintf(spec->ext, sizeof spec->ext, "%s", g_config.macro_ext[0] ? g_config.macro_ext : "mac");
    spec->kind = 0;
}

static void remember(const FileSpec *spec) {
    config_set_field(g_config.macro_dir, CONFIG_DIR_MAX, spec->dir);
    config_set_field(g_config.macro_ext, CONFIG_EXT_MAX, spec->ext);
}

static bool macro_path(const FileSpec *spec, char *out, int n) {
    return std::snprintf(out, static_cast<std::size_t>(n), "%s%s.%s", spec->dir, spec->name, spec->ext) < n;
}

int macro_load(const FileSpec *spec) {
    char path[DATASET_PATH_LEN];
    if (!macro_path(spec, path, sizeof path)) return -1;
    int h = dos_open(path, DOS_READ);
    if (h < 0) return -1;
    uint8_t bytes[MACRO_FILE_BYTES];
    long n = dos_read(h, bytes, sizeof bytes);
    dos_close(h);
    if (n < 0) return -1;
    macro_from_bytes(bytes, static_cast<int>(n));
    remember(spec);
    return 0;
}

int macro_save(const FileSpec *spec) {
    char path[DATASET_PATH_LEN];
    if (!macro_path(spec, path, sizeof path)) return -1;
    uint8_t bytes[MACRO_FILE_BYTES];
    macro_to_bytes(bytes);
    // Replaced whole: a failed write leaves the macro file that was there.
    int h = dos_replace_open(path);
    if (h < 0) return -1;
    long n = dos_write(h, bytes, sizeof bytes);
    if (n != static_cast<long>(sizeof bytes)) {
        dos_replace_abort(h);
        return -1;
    }
    if (dos_replace_commit(h) != 0) return -1;
    remember(spec);
    return 0;
}

// --- the dialogs ---------------------------------------------------------------------------------

// Where the editor was opened from, for its title and for the save dialog.
static FileSpec g_macro_file;

static int save_action() {
    FileSpec spec = g_file_form.spec;
    file_form_close();
    if (macro_save(&spec) != 0) return file_name_box(MSG_SAVE_FAILED, &spec);
    g_macro_file = spec;
    return 0;
}

// The save dialog: the file form in save mode over MACROPATH (or the file
// the editor was opened on), with its overwrite prompt and read-only check.
static int save_dialog() {
    FileSpec spec;
    macro_spec(&spec);
    if (g_macro_file.name[0] && std::strcmp(g_macro_file.dir, spec.dir) == 0)
        std::snprintf(spec.name, sizeof spec.name, "%s", g_macro_file.name);
    return file_form_open(FILE_FORM_SAVE, &spec, MSG_MACRO_SAVE_TITLE, save_action);
}

static int editor_on_buffer() {
    return macro_editor_open(g_macro_buffer, g_macro_file.dir, g_macro_file.name, save_dialog);
}

// A chosen file is loaded, then `then` runs (push the keys, or the editor).
static int (*g_after_load)() = nullptr;

static int load_action() {
    FileSpec spec = g_file_form.spec;
    file_form_close();
    if (macro_load(&spec) != 0) return file_name_box(MSG_LOAD_FAILED, &spec);
    g_macro_file = spec;
    return g_after_load ? g_after_load() : 0;
}

static int choose_and_load(int (*then)()) {
    FileSpec spec;
    macro_spec(&spec);
    g_after_load = then;
    return file_form_open(FILE_FORM_LOAD, &spec, MSG_MACRO_STRIP, load_action);
}

static int push_buffer() {
    macro_play();
    return 0;
}

int cmd_macro_run() { return choose_and_load(push_buffer); }

int cmd_macro_edit() { return choose_and_load(editor_on_buffer); }

int cmd_macro_recorded() {
    const MacroEditor *r = macro_recorded();
    g_macro_file = FileSpec{};
    macro_spec(&g_macro_file);
    return macro_editor_open(std::span<const uint16_t>(r->keys, static_cast<std::size_t>(r->count)), g_macro_file.dir,
                             "", save_dialog);
}

static int start_recording() {
    macro_record_start();
    return 0;
}

static MenuItem g_create_buttons[] = {
    {.key = 'R', .flags = MSG_MACRO_BUTTON_RECORD, .handler = start_recording}, // R: record the keys typed next
    {.key = 'E', .flags = MSG_MACRO_BUTTON_EMPTY, .handler = save_dialog},      // E: save the empty macro
    {.key = KEY_ESC},                                                           // Esc: nothing
};
static Menu g_create_menu = menu_bindings(g_create_buttons);

int cmd_macro_create() {
    macro_clear();
    g_macro_file = FileSpec{};
    msgbox_prepare(MSG_MACRO_RECORD, MSG_MACRO_RECORD_1, MSG_MACRO_RECORD_2, MSG_MACRO_RECORD_3, &g_create_menu);
    return msgbox_show();
}
