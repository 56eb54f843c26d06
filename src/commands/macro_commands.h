// macro_commands - the macro menu: create, run and edit keystroke macros,
// choosing their files through the file form.
//
// Macro files live in the MACROPATH directory with its extension; a file
// chosen or saved becomes the new MACROPATH. The buffer, the editor window
// and the recorder are the toolkit's (ui/macro.h).
#pragma once

// Create (C): clears the buffer and offers to record the keys typed next
// (R, ended with Ctrl-F12) or to save the empty macro (E).
int cmd_macro_create();
// Run (R): chooses a macro file, loads it and pushes its keys. -1 when the
// file cannot be read.
int cmd_macro_run();
// Edit (E): chooses a macro file, loads it and opens the editor on it.
int cmd_macro_edit();
// What runs when a recording ends: the editor on the recorded keys, saving
// through the save dialog. Installed as macro_recorded_hook.
int cmd_macro_recorded();

// Loads the macro file of spec's path into the buffer (MACRO_FILL first,
// then up to 240 bytes); 0, or -1 when it cannot be opened. MACROPATH takes
// its directory and extension.
struct FileSpec;
int macro_load(const FileSpec *spec);
// Writes the buffer's 240 bytes to spec's path; 0 or -1. MACROPATH takes
// its directory and extension.
int macro_save(const FileSpec *spec);
