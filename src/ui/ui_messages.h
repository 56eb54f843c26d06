// ui_messages - the numbers of the texts the toolkit shows (resources/rvl.msg).
//
// UI_MESSAGE_NUMBERS lists every one of them, so that a test can check that
// the shipped message file has a text for each.
#pragma once

#include "shell/msg_numbers.h"

// Dialog strips.
inline constexpr int MSG_ACCEPT = 21; // F12 item of every dialog strip
// Base window menu strip and its pull-downs.
inline constexpr int MSG_BASE_TITLE = 39;    // title item of the base strip
inline constexpr int MSG_MENU_FILE = 64;     // Alt-F
inline constexpr int MSG_MENU_OPEN = 65;     // the open submenu holder
inline constexpr int MSG_FILE_SAVE = 68;     // S
inline constexpr int MSG_FILE_DELETE = 73;   // D
inline constexpr int MSG_FILE_CLOSE = 74;    // Esc / C
inline constexpr int MSG_OPEN_IMPORT = 75;   // I
inline constexpr int MSG_OPEN_PARENT = 76;   // N
inline constexpr int MSG_OPEN_RAW = 77;      // W
inline constexpr int MSG_FILE_RECEIVE = 590; // R
inline constexpr int MSG_MENU_SYSTEM = 561;  // Alt-S
inline constexpr int MSG_SYSTEM_ABOUT = 566; // A
// Message boxes.
inline constexpr int MSG_BUTTON_CONTINUE = 128; // the standard button, C
inline constexpr int MSG_NOT_AVAILABLE = 133;   // box title: a command still to come
inline constexpr int MSG_NOT_AVAILABLE_LINE1 = 134;
inline constexpr int MSG_NOT_AVAILABLE_LINE2 = 135;
// File selector.
inline constexpr int MSG_FILE_LIST_TITLE = 87; // title before the pattern of the load form
// Window list.
inline constexpr int MSG_WINDOW_LIST_TITLE = 181;
inline constexpr int MSG_WINDOW_LIST_STRIP = 182;
// Window manager: the strips of the move and resize overlays, and the line
// of the receiver's report box (set before each box).
inline constexpr int MSG_WM_MOVE_STRIP = 186;
inline constexpr int MSG_WM_RESIZE_STRIP = 187;
inline constexpr int MSG_WM_REPORT_TEXT = 159;
// Program information form.
inline constexpr int MSG_INFO_MEMORY = 569; // label of the free-memory field
inline constexpr int MSG_INFO_VERSION_HELP = 570;
inline constexpr int MSG_INFO_MEMORY_HELP = 571;
inline constexpr int MSG_INFO_VERSION = 572;    // label of the version field
inline constexpr int MSG_INFO_TEXT_LABEL = 573; // label of the text field
inline constexpr int MSG_INFO_TEXT = 574;       // the text shown in it
inline constexpr int MSG_INFO_TEXT_HELP = 575;
inline constexpr int MSG_INFO_TITLE = 577; // form title
inline constexpr int MSG_INFO_STRIP = 578; // its strip's title

inline constexpr int UI_MESSAGE_NUMBERS[] = {
    MSG_BUSY,
    MSG_VSCROLL_UP,
    MSG_VSCROLL_DOWN,
    MSG_HSCROLL_RIGHT,
    MSG_HSCROLL_LEFT,
    MSG_SCROLL_THUMB,
    MSG_ACCEPT,
    MSG_BASE_TITLE,
    MSG_MENU_FILE,
    MSG_MENU_OPEN,
    MSG_FILE_SAVE,
    MSG_FILE_DELETE,
    MSG_FILE_CLOSE,
    MSG_OPEN_IMPORT,
    MSG_OPEN_PARENT,
    MSG_OPEN_RAW,
    MSG_FILE_RECEIVE,
    MSG_MENU_SYSTEM,
    MSG_SYSTEM_ABOUT,
    MSG_QUIT,
    MSG_BUTTON_CONTINUE,
    MSG_NOT_AVAILABLE,
    MSG_NOT_AVAILABLE_LINE1,
    MSG_NOT_AVAILABLE_LINE2,
    MSG_FILE_LIST_TITLE,
    MSG_WINDOW_LIST_TITLE,
    MSG_WINDOW_LIST_STRIP,
    MSG_WM_MOVE_STRIP,
    MSG_WM_RESIZE_STRIP,
    MSG_INFO_MEMORY,
    MSG_INFO_VERSION_HELP,
    MSG_INFO_MEMORY_HELP,
    MSG_INFO_VERSION,
    MSG_INFO_TEXT_LABEL,
    MSG_INFO_TEXT,
    MSG_INFO_TEXT_HELP,
    MSG_INFO_TITLE,
    MSG_INFO_STRIP,
};
