// config - the user settings shared by rvl and rvlcfg, and the file "rvl.cfg"
// that keeps them between runs.
//
// The settings are one program-wide record, set to the rvl defaults before
// the program starts, overwritten once by config_read at start-up and written
// back by config_write at exit. The file is a sequence of keyword lines; every
// value has a default, so a missing file, line or value never stops a program.
#pragma once
#include <cstdint>

// Highlight, normal and emphasis attribute bytes of one colour set.
struct AttribTriple {
    uint8_t highlight;
    uint8_t normal;
    uint8_t emphasis;
};

// Field sizes, with room for the terminating zero.
inline constexpr int CONFIG_CAPDIR_MAX = 34; // characters, trailing backslash included
inline constexpr int CONFIG_DIR_MAX = 40;    // directory fields
inline constexpr int CONFIG_EXT_MAX = 3;     // extension fields
inline constexpr int CONFIG_ATTRIB_SETS = 4; // ATTRIB1 .. ATTRIB4
inline constexpr int CONFIG_TWOD_COLOURS = 10;
inline constexpr int CONFIG_ANNOT_BYTES = 32;
// Port index that names no port: no RECEIVEPORT line is written.
inline constexpr uint16_t CONFIG_NO_PORT = 5;

struct Config {
    char capdir[CONFIG_CAPDIR_MAX + 1]; // resource directory, ends in a backslash
    // MODE: BIOS video mode, screen size in pixels, character cell in pixels.
    uint8_t video_mode;
    int16_t screen_width;
    int16_t screen_height;
    uint8_t cell_height;
    uint8_t cell_width;
    AttribTriple attrib[CONFIG_ATTRIB_SETS];   // content windows without colours of their own
    AttribTriple menu;                         // menu-strip template colours
    uint8_t menu_current;                      // menu template's current attribute (starts = normal)
    uint8_t twod_colours[CONFIG_TWOD_COLOURS]; // colour bands of two-dimensional displays
    uint16_t receive_port;                     // 0-3 = COM1-COM4; other values: none chosen
    char load_dir[CONFIG_DIR_MAX + 1];         // load form defaults; "" = current directory
    char load_ext[CONFIG_EXT_MAX + 1];         // "*" = any extension
    int16_t load_kind;                         // file kind of the load form
    char receive_dir[CONFIG_DIR_MAX + 1];      // where received files are stored
    char receive_ext[CONFIG_EXT_MAX + 1];
    char macro_dir[CONFIG_DIR_MAX + 1]; // keystroke macro files
    char macro_ext[CONFIG_EXT_MAX + 1];
    // IMPORTPARAM: parameters of the number-table import.
    int16_t import_param1;
    int32_t import_param2;
    int16_t import_param3;
    int16_t import_param4;
    uint8_t default_annot[CONFIG_ANNOT_BYTES]; // first bytes of every new panel settings block
};

// The settings of the running program.
extern Config g_config;

// File name both programs use, relative to the current directory.
inline constexpr const char *CONFIG_FILE_NAME = "rvl.cfg";

// Resets every setting to the rvl defaults.
void config_set_defaults();
// Resets every setting to the rvlcfg defaults: no receive port, empty
// directories; the rest (the resource directory and the extensions too) as
// for rvl.
void config_set_defaults_cfgtool();

// Reads the settings from the file at `path` (a DOS path). Returns 0 when the
// file cannot be opened (settings unchanged), otherwise the result of closing
// it (0, or -1 on a read failure). Unknown words and values that do not
// convert leave their settings unchanged.
int config_read(const char *path);
// Writes every setting to `path`. The new text goes to a scratch file beside
// it that replaces the old file only once complete. Returns 0 when written;
// 0 after one bell when the file cannot be created (or is read-only); -1
// after one bell when writing failed part-way. In both failures the old file
// stays as it was.
int config_write(const char *path);

// Sets a text field from `value`, keeping at most `max` characters (longer
// values are cut there). Used by the reader and by forms that edit paths.
void config_set_field(char *field, int max, const char *value);
// Sets the resource directory, appending a backslash when missing and cutting
// longer values so that the result (backslash included) fits 34 characters.
void config_set_capdir(const char *value);
