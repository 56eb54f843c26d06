// file_path - the path texts of the file commands as plain procedures over
// FileSpecs: splitting a typed path, the drive check, the ".." rule of the
// file lists, the kind list and the form titles. Nothing here draws; the file
// form and the commands (commands/file_commands.h) call these.
#pragma once
#include <cstdint>

#include "data/dataset.h"

// Longest path text a user types: directory, name, full stop and extension.
inline constexpr int FILE_PATH_TEXT_MAX = 52;

// The modes of the file form: a load form lists the readable kinds only; a
// receive form makes the save checks for a native file about to be received,
// without the kind list and the read-only switch (a received file is a raw file).
inline constexpr int16_t FILE_FORM_LOAD = 0;
inline constexpr int16_t FILE_FORM_SAVE = 1;
inline constexpr int16_t FILE_FORM_RECEIVE = 2;

// Results of path_accept.
inline constexpr int PATH_REFUSED = 0;  // malformed: spec unchanged
inline constexpr int PATH_SET = 1;      // spec set
inline constexpr int PATH_NO_DRIVE = 2; // the drive named did not pass the check: spec unchanged

// Kind labels (resources/rvl.msg); characters 2 to 4 are the extension.
inline constexpr int MSG_KIND_NATIVE = 160;
inline constexpr int MSG_KIND_TEXT = 161;
inline constexpr int MSG_KIND_BYTE = 162;
inline constexpr int MSG_KIND_WORD = 163;
inline constexpr int MSG_KIND_WORKSHEET = 164;
// The drive prompt of path_accept's callers; the letter goes at its ninth character.
inline constexpr int MSG_DRIVE_PROMPT_1 = 124;
inline constexpr int MSG_DRIVE_PROMPT_2 = 125;
inline constexpr int MSG_DRIVE_PROMPT_3 = 126;
// The title comment_trace_title fills in: the row goes into characters 10 to 12.
inline constexpr int MSG_COMMENT_TRACE_TITLE = 348;

// --- paths -------------------------------------------------------------------------
// Splits a typed path into spec (drive check first, through drive_check when
// it is not null, else file_drive_test). PATH_SET, PATH_REFUSED (malformed)
// or PATH_NO_DRIVE (then *drive gets the letter); spec changes only with PATH_SET
// (and when the drive check itself moves it to the drive).
int path_accept(FileSpec *spec, const char *typed, int (*drive_check)(FileSpec *spec, int letter), int *drive);
// The drive check without prompts: A and B by the disk service (reset, verify
// one sector; 0 ready, 0x80 not ready, others once more, then ready); then the
// drive answers when "X:*.*" can be looked up, or when "X:tmp.tmp" can be
// created and deleted (spec's dir then becomes "X:"). 1 ready, 0 not.
int file_drive_test(FileSpec *spec, int letter);
// The ".." rule of the file lists: removes the last directory component of dir
// when it holds a backslash and its second-to-last character is not a full
// stop (1); otherwise dir is left alone (0) and ".." counts as a name.
int file_dir_up(char *dir);
// Appends a directory list entry ("name\") to dir when the result stays within
// FileSpec's directory field; 1 appended, 0 too long.
int file_dir_enter(char *dir, const char *entry);
// The full path of spec (dataset_path), or "" when it does not fit.
void file_spec_path(const FileSpec *spec, char *out, int n);
// 1 when spec's file exists; *attr (may be null) gets its attributes.
int file_spec_exists(const FileSpec *spec, uint8_t *attr);
// "%s.%s" (name, extension) into out.
void file_spec_name(const FileSpec *spec, char *out, int n);

// --- kinds ---------------------------------------------------------------------------------
inline constexpr int FILE_KIND_ENTRIES = 5;
// The kind list in order (kinds 0, 1, 2, 4, 3); load mode lists the first four.
// Returns the count, fills kinds (FILE_KIND_ENTRIES entries).
int file_kind_list(int mode, int16_t *kinds);
// The label message of a kind (160 .. 164), 160 for an unknown kind.
int file_kind_label(int kind);
// The default extension of a kind: characters 2 to 4 of its label text
// (blanks dropped) into ext (4 bytes).
void file_kind_ext(const char *label_text, char *ext);
// The kind a load form starts with: the worksheet kind, which is write only,
// and unknown kinds open as the native kind.
int16_t file_load_kind(int16_t kind);

// --- titles --------------------------------------------------------------------------------
// "%s %s*.%s" of the title text, spec's directory and extension.
void file_form_title(char *out, int n, const char *title_text, const FileSpec *spec);
// The trace comment title: the title text (message 348) with row written by
// "%03d" into its characters 10 to 12, leading zeros shown as spaces (the
// text is padded with blanks when it is shorter).
void comment_trace_title(char *out, int n, const char *title_text, int row);
