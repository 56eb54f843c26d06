// The import form: the four import settings of a number file (signed
// values, header bytes to skip, row length, sample limit), shown before the
// file is read; F12 stores them in the settings and opens the file.
#include "commands/file_commands.h"

#include "shell/config.h"
#include "ui/form.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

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
static Menu g_import_menu = menu_strip(g_import_items, 2);

static FormField g_import_fields[] = {
    {&g_import_menu, "%1c", &g_import_signed, nullptr, nullptr, 1, 1, 40, MSG_IMPORT_SIGNED, MSG_IMPORT_HELP},
    {&g_import_menu, "%6ld", &g_import_header, &IMPORT_HEADER_MIN, &IMPORT_HEADER_MAX, 3, 1, 40, MSG_IMPORT_HEADER,
     MSG_IMPORT_HELP},
    {&g_import_menu, "%6d", &g_import_row, &IMPORT_ROW_MIN, &IMPORT_ROW_MAX, 5, 1, 40, MSG_IMPORT_ROW, MSG_IMPORT_HELP},
    {&g_import_menu, "%6d", &g_import_limit, &IMPORT_LIMIT_MIN, &IMPORT_LIMIT_MAX, 7, 1, 40, MSG_IMPORT_LIMIT,
     MSG_IMPORT_HELP},
};
static Form g_import_form = {4, {0, 1}, MSG_IMPORT_TITLE, g_import_fields, 0, 0};

int cmd_import_form(const FileSpec *spec) {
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
    return file_open_spec(&g_import_spec);
}
