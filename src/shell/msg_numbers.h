// msg_numbers - the numbers of the texts in the message files.
//
// Every visible text is fetched with msg_text by one of these numbers; the
// texts themselves live in resources/rvl.msg and resources/rvlcfg.msg, which
// keep their lines sorted by number. Add a number here when a new text is
// used, and its line to both files when both programs show it.
#pragma once

// Shell.
inline constexpr int MSG_BUSY = 28; // busy text shown while a menu command runs

// Scroll-bar decorations of the standard region table.
inline constexpr int MSG_VSCROLL_UP = 47;    // arrow at the top of the vertical bar
inline constexpr int MSG_VSCROLL_DOWN = 48;  // arrow at the bottom of the vertical bar
inline constexpr int MSG_HSCROLL_RIGHT = 49; // arrow at the right end of the horizontal bar
inline constexpr int MSG_HSCROLL_LEFT = 50;  // arrow at the left end of the horizontal bar
inline constexpr int MSG_SCROLL_THUMB = 51;  // the thumb of either bar

// Main menu.
inline constexpr int MSG_QUIT = 567; // quit item, Ctrl-F10
