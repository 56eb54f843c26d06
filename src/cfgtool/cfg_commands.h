// cfg_commands - the commands of rvlcfg: load a named configuration, save
// the settings under a name (and as "cap.cfg"), the display form (video
// preset, resource directory, receive port) and the three colour editors
// with their colour list.
//
// Every command edits g_config; nothing else is touched, so a setting the
// program does not edit is written back as it was read.
#pragma once
#include <cstdint>

// Message numbers of rvlcfg's own texts (resources/rvlcfg.msg).
inline constexpr int MSG_CFG_MISSING_1 = 27; // the load prompt: the file is not there
inline constexpr int MSG_CFG_MISSING_2 = 28;
inline constexpr int MSG_CFG_MISSING_3 = 29;
inline constexpr int MSG_CFG_OVERWRITE = 30; // the save's overwrite prompt
inline constexpr int MSG_CFG_BUTTON_OVERWRITE = 31;
inline constexpr int MSG_CFG_BUTTON_BACK = 33;
inline constexpr int MSG_CFG_BUTTON_GIVE_UP = 35;
inline constexpr int MSG_CFG_BUTTON_RETRY = 36;
inline constexpr int MSG_CFG_COLOURS = 64;          // C: the colours submenu
inline constexpr int MSG_CFG_LOAD = 65;             // L
inline constexpr int MSG_CFG_LOAD_TITLE = 67;       // title of the file list, before the pattern
inline constexpr int MSG_CFG_SAVE = 71;             // S
inline constexpr int MSG_CFG_DISPLAY = 73;          // P, and the display form's title
inline constexpr int MSG_CFG_CAPDIR = 74;           // label of the resource directory
inline constexpr int MSG_CFG_LETTER = 77;           // label of the display letter
inline constexpr int MSG_CFG_MENU_COLOURS = 79;     // M
inline constexpr int MSG_CFG_WINDOW_COLOURS = 80;   // W
inline constexpr int MSG_CFG_FG_UP = 89;            // f
inline constexpr int MSG_CFG_FG_DOWN = 90;          // F
inline constexpr int MSG_CFG_BG_UP = 91;            // b
inline constexpr int MSG_CFG_BG_DOWN = 92;          // B
inline constexpr int MSG_CFG_TWOD_COLOURS = 93;     // S in the colours submenu
inline constexpr int MSG_CFG_COLOUR_LIST_KEY = 105; // S in the two-dimensional editor
inline constexpr int MSG_CFG_COLOUR_ENTRY = 107;    // text of every colour list entry
inline constexpr int MSG_CFG_COLOUR_LIST_TITLE = 109;
// Texts of our own.
inline constexpr int MSG_CFG_TITLE = 110;       // title item of the strip
inline constexpr int MSG_CFG_QUIT = 111;        // Ctrl-F10
inline constexpr int MSG_CFG_PORT = 112;        // label of the receive port
inline constexpr int MSG_CFG_SAVE_TITLE = 113;  // the save form's title
inline constexpr int MSG_CFG_NAME = 114;        // its field's label
inline constexpr int MSG_CFG_FORM_HELP = 115;   // help line of the forms
inline constexpr int MSG_CFG_EDITOR_HELP = 116; // help line of the colour editors
inline constexpr int MSG_CFG_COLUMN_HIGH = 117; // column heads of the triples
inline constexpr int MSG_CFG_COLUMN_NORMAL = 118;
inline constexpr int MSG_CFG_COLUMN_EMPHASIS = 119;
inline constexpr int MSG_CFG_ROW_MENU = 120; // row labels: the menu triple, ATTRIB1 .. ATTRIB4
inline constexpr int MSG_CFG_ROW_WINDOW = 121;
inline constexpr int MSG_CFG_ROW_COLOUR = 122; // two-dimensional colours
inline constexpr int MSG_CFG_LETTER_HELP = 123;
inline constexpr int MSG_CFG_PORT_HELP = 124;
inline constexpr int MSG_CFG_CAPDIR_HELP = 125;
inline constexpr int MSG_CFG_NAME_HELP = 126;
inline constexpr int MSG_CFG_SAVE_FAILED = 127; // box: a file could not be written

// Where load and save work: the configuration directory (empty = the current
// one; the load command sets it to the resource directory) and the base name.
extern char g_cfg_dir[];
extern char g_cfg_name[9];

// --- commands ------------------------------------------------------------------------------
int cfg_load();           // L: the file list of "*.cfg" in the resource directory
int cfg_save();           // S: the name form; writes NAME.cfg and cap.cfg
int cfg_display();        // P: display letter, resource directory and port
int cfg_menu_colours();   // C M
int cfg_window_colours(); // C W
int cfg_twod_colours();   // C S

// --- rules the editors follow (also used by the tests) --------------------------------------
// The display letter of a video mode: 'V' for 18, 'E' for 16, '?' otherwise.
char cfg_display_letter(int mode);
// Applies the preset of letter ('E' or 'V', either case) to g_config; 1
// applied, 0 no such preset (nothing changes).
int cfg_apply_preset(char letter);
// Attribute byte after a key of the menu and window editors: 'f' foreground
// up, 'F' down (wrapping within 0-15, the background kept), 'b' +16, 'B' -16
// (the byte wraps at 256); a result of 0 becomes 1 after a foreground change
// and 16 after a background change. Other keys leave it.
uint8_t cfg_attribute_key(uint8_t attr, int key);
// Two-dimensional editor: 'f' raises, 'F' lowers the background colour of
// the item (wrapping within 0-15); the item's attribute is 16 x colour + 1.
uint8_t cfg_twod_key(uint8_t attr, int key);
