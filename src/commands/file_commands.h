// file_commands - the user's commands for files: open a data set (native or
// imported) in a new trace-table window, open the parent or raw file of the
// current one, save it in any file kind, delete files, and edit the image and
// trace comments.
//
// Every command works through one shared file form whose buffer is a
// FileSpec: the form shows the full path, takes a typed path (path_accept),
// and offers a file list (Alt-N), a directory and drive list (Alt-P) and a
// kind list (Alt-T); F12 accepts. The path texts are plain procedures over
// FileSpecs in the data layer (data/file_path.h); the form (file_form.cpp),
// the commands (file_commands.cpp), the import form (import_form.cpp) and
// comment mode (comments.cpp) run in the program.
#pragma once
#include <cstdint>

#include "data/dataset.h"
#include "data/file_path.h"

// The form buffer and what the form shows besides it.
struct FileForm {
    FileSpec spec;                      // the file spec being edited
    int16_t mode;                       // FILE_FORM_LOAD, FILE_FORM_SAVE, FILE_FORM_RECEIVE
    int16_t title_msg;                  // the command's title message (87 open, 88 save)
    int16_t list_title_msg;             // title of its file list; 0: the title message
    char typed[FILE_PATH_TEXT_MAX + 1]; // the path as typed (form variable)
    char shown[DATASET_PATH_LEN];       // the full path of spec, shown above it
    char kind_text[40];                 // the label of spec's kind
    char title[80];                     // "%s %s*.%s": title message, directory, extension
    uint8_t read_only;                  // save form: files written get the read-only attribute
    uint8_t close_after_save;           // the form closes once the save is done
    int (*action)();                    // runs on accept with a spec that passed the checks; 0 or -1
};

// Message numbers of the file commands (resources/rvl.msg).
inline constexpr int MSG_FILE_TITLE_OPEN = 87;    // title of the load form
inline constexpr int MSG_FILE_TITLE_SAVE = 88;    // title of the save form
inline constexpr int MSG_FILE_TITLE_DELETE = 90;  // title of the delete list
inline constexpr int MSG_FILE_TITLE_DIRS = 91;    // title of the directory list
inline constexpr int MSG_FILE_KEY_DIRS = 101;     // Alt-P
inline constexpr int MSG_FILE_KEY_FILES = 102;    // Alt-N
inline constexpr int MSG_FILE_KEY_KIND = 103;     // Alt-T
inline constexpr int MSG_OVERWRITE = 113;         // the overwrite prompt
inline constexpr int MSG_FILE_KEY_READONLY = 114; // R
inline constexpr int MSG_IMPORT_TITLE = 115;
inline constexpr int MSG_IMPORT_HELP = 116;
inline constexpr int MSG_IMPORT_SIGNED = 117;
inline constexpr int MSG_IMPORT_HEADER = 118;
inline constexpr int MSG_IMPORT_LIMIT = 119;
inline constexpr int MSG_IMPORT_ROW = 120;
inline constexpr int MSG_CLOSE_PROMPT_1 = 121; // the close prompt's three lines
inline constexpr int MSG_CLOSE_PROMPT_2 = 122;
inline constexpr int MSG_CLOSE_PROMPT_3 = 123;
inline constexpr int MSG_BUTTON_OVERWRITE = 127; // O
inline constexpr int MSG_BUTTON_CLOSE = 128;     // C
inline constexpr int MSG_BUTTON_BACK = 129;      // ? and Esc
inline constexpr int MSG_BUTTON_SAVE = 130;      // S
inline constexpr int MSG_BUTTON_GIVE_UP = 131;   // A
inline constexpr int MSG_BUTTON_RETRY = 132;     // R
inline constexpr int MSG_FILE_PATH_LABEL = 136;  // label of the full path
inline constexpr int MSG_FILE_TYPED_HELP = 137;  // help line of the typed path
inline constexpr int MSG_FILE_KIND_LABEL = 138;  // label of the kind
inline constexpr int MSG_LOAD_FAILED = 139;      // box: the file could not be read
inline constexpr int MSG_SAVE_FAILED = 140;      // box: the file could not be written
inline constexpr int MSG_LOAD_SHORT = 144;       // box: memory ran out, the first rows were imported
inline constexpr int MSG_DELETE_FAILED = 141;    // box: a marked file could not be deleted
inline constexpr int MSG_DELETE_STRIP = 142;     // strip title of the delete list
inline constexpr int MSG_COMMENT_STRIP = 143;    // strip title in comment mode
inline constexpr int MSG_FILE_MISSING = 146;     // box: parent or raw file missing
inline constexpr int MSG_FILE_READ_ONLY = 147;   // box: the file to write is read-only
inline constexpr int MSG_DELETE_READ_ONLY = 148; // box: a read-only file cannot be deleted
inline constexpr int MSG_COMMENT_LABEL = 154;    // label of the comment field
inline constexpr int MSG_COMMENT_HELP = 155;
inline constexpr int MSG_KIND_LIST_TITLE = 156;
inline constexpr int MSG_FILE_NAME = 159;       // set to the file's "%s.%s" before a box
inline constexpr int MSG_MEMORY_BUDGET = 165;   // set to MSG_BUDGET_TEMPLATE with the budget before a box
inline constexpr int MSG_LOAD_NO_MEMORY = 167;  // box: memory ran out reading the file
inline constexpr int MSG_SAVE_NO_MEMORY = 168;  // box: memory ran out writing the file
inline constexpr int MSG_BUDGET_TEMPLATE = 169; // "... %s ...": the budget goes where %s stands
inline constexpr int MSG_SHEET_TOO_WIDE = 171;  // box: more traces than a worksheet has columns
inline constexpr int MSG_COMMENT_MODE = 325;    // edit menu N
inline constexpr int MSG_COMMENT_IMAGE_TITLE = 347;
inline constexpr int MSG_COMMENT_IMAGE_KEY = 379; // S in comment mode

// --- the shared file form (file_form.cpp) ---------------------------------------------
extern FileForm g_file_form;
// Opens the file form pair in mode over spec with the command's title and
// action (run by F12 or a chosen file once the spec passed the checks). 0 or -1.
int file_form_open(int16_t mode, const FileSpec *spec, int title_msg, int (*action)());
// Form keys.
int file_form_accept();  // F12
int file_list_command(); // Alt-N
int dir_list_command();  // Alt-P
int kind_list_command(); // Alt-T
int read_only_command(); // R: read-only switch of the save form
// Opens a form pair of form under strip, with title_slot (null: the form's
// title message) as the window's title slot. 0 or -1.
struct Form;
struct Menu;
struct Window;
int file_form_pair(Form *form, Menu *strip, int (*title_slot)(Window *));
// Closes the form pair when it is the current pair; 0.
int file_form_close();
// Opens the message box "title" with message 159 holding spec's "%s.%s"; -1.
int file_name_box(int title, const FileSpec *spec);
// The box of a file that could not be read (MSG_LOAD_FAILED) or written
// (MSG_SAVE_FAILED): when allocations were refused since the allocator's
// refusal count stood at refused_before, memory ran out, and the box says so
// with the budget (MSG_LOAD_NO_MEMORY / MSG_SAVE_NO_MEMORY, the name and
// MSG_MEMORY_BUDGET); otherwise file_name_box(failed, spec). -1.
int file_failure_box(int failed, const FileSpec *spec, long refused_before);
// A box of memory running out: "title", the name (message 159) and the
// budget (MSG_MEMORY_BUDGET). -1.
int file_memory_box(int title, const FileSpec *spec);

// --- commands (file_commands.cpp) ---------------------------------------------------------
// Open menu I: the load form from the load spec.
int cmd_open();
// Open menu N (which = FILE_RELATED_PARENT) and W (FILE_RELATED_RAW).
inline constexpr int FILE_RELATED_PARENT = 0;
inline constexpr int FILE_RELATED_RAW = 1;
int cmd_open_related(int which);
int cmd_open_parent();
int cmd_open_raw();
// File menu S: the save form for the current data set.
int cmd_save();
// File menu D: the file list in marking mode; F12 deletes the marked files.
int cmd_delete_files();
// File menu C and Esc: the close prompt (save then close, close, or back).
int cmd_close_prompt();
// Opens ds (its spec set, no tree yet) and shows it in a new trace-table
// window; ds is released on failure. 0, or -1 after a message box.
int file_open_dataset(DataSet *ds);
// A new data set on spec, opened in a window as above (a box also when there
// is no memory for the data set itself). 0 or -1.
int file_open_spec(const FileSpec *spec);
// Where the data sets opened here get their context (the program's settings);
// null or unset: data_context_default().
using FileContextSource = const DataContext *(*)();
void file_set_context_source(FileContextSource source);
// The context a data set made by a command gets, from that source.
const DataContext *file_data_context();

// --- import form (import_form.cpp) ------------------------------------------------------
// Opens the import form for the number file spec; F12 stores the settings and
// opens the file (file_open_spec). 0 or -1.
int cmd_import_form(const FileSpec *spec);
// The load spec from LOADPATH, and back.
void file_load_spec(FileSpec *spec);
void file_store_load_spec(const FileSpec *spec);
// Writes ds by its spec's kind (native, number file, worksheet), with the
// read-only attribute when read_only. 0, -1, or FILE_ERR_SHEET_WIDE when a
// counts worksheet would need more columns than a worksheet has (nothing is
// written then).
inline constexpr int FILE_ERR_SHEET_WIDE = -2;
int file_write_dataset(DataSet *ds, int read_only);
// The way out while a trace-table window is current (the host window
// closes): closes every trace-table window through its close prompt, one
// after the other, then quits from the base window. Returns the status of
// the step run.
int file_quit_request();

// --- comment mode (file_comment.cpp) -------------------------------------------------------
// Edit menu N: the strip of the current pair gets the comment-mode menu.
int cmd_comment_mode();
int comment_mode_leave();    // F12, Esc
int comment_image_command(); // S: the image comment
int comment_trace_command(); // Enter, click: the comment of the trace at the cursor
// True while the current pair's strip shows the comment-mode menu.
bool comment_mode_active();
