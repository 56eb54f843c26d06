// display_messages - the numbers of the texts the displays show
// (resources/rvl.msg). The labels of the trace-table strip belong to its
// menu tree (app/trace_menu.cpp).
#pragma once

// The zoom-to-box selection.
inline constexpr int MSG_ZOOM_BOX_TITLE = 217;  // strip title
inline constexpr int MSG_ZOOM_BOX_ANCHOR = 218; // prompt for the first corner
inline constexpr int MSG_ZOOM_BOX_CORNER = 219; // prompt for the second corner
// Selection mode.
inline constexpr int MSG_SELECT_ALL = 58; // A: the whole data set

inline constexpr int DISPLAY_MESSAGE_NUMBERS[] = {
    MSG_ZOOM_BOX_TITLE,
    MSG_ZOOM_BOX_ANCHOR,
    MSG_ZOOM_BOX_CORNER,
    MSG_SELECT_ALL,
};
