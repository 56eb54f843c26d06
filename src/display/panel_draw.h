// panel_draw - drawing the information panel of a trace-table window: the
// flow of 40-character cells below the trace rows (two per text line), the
// cursor read-out, the trace-statistics lines of the selected trace, the
// ruler with sample and row numbers, and the comment labels and level tags of
// the rows in the left margin. The words of every line come from the data
// layer's panel family (data/panel.h); this family places them.
//
// Placement: the window layout reserves the panel's lines below the inner
// area and its label margin left of it (panel_extent). Panel line k starts at
// pixel row inner_bottom + 1 + k x cell height; the left cell of a line starts
// one character in from the window's left edge, the right cell 40 characters
// further. Row labels and ruler numbers are glyph texts ("ESC G") at pixel
// positions; the panel lines are cell texts, padded to the cell width so that
// rewriting one replaces what was there.
//
// The positions the layout records in the panel block (PANEL_CURSOR_Y,
// PANEL_STATS_Y, PANEL_STATS_X) are the text offsets of the cell, in pixels:
// the row below the inner top and the column from the inner left edge.
#pragma once
#include <cstdint>

struct Window;
struct DataSet;

inline constexpr int PANEL_RULER_LABEL_CHARS = 3; // ruler numbers end three characters left of their tick
inline constexpr int PANEL_POSITION_NONE = -1;

// Results.
inline constexpr int PANEL_DRAW_OK = 0;
inline constexpr int PANEL_DRAW_ERR = -1; // the selected trace cannot be loaded (the rest stays drawn)

// Draws the panel of ds in w from the panel node's block: ruler, cursor line,
// origin lines, trace-statistics lines, row labels and level tags. Nothing
// when the window has no room below its rows for a panel line. PANEL_DRAW_OK,
// or PANEL_DRAW_ERR when the selected trace cannot be loaded.
int panel_draw(Window *w, DataSet *ds, int panel_node);
// The trace-statistics lines of the selected trace into the cells reserved by
// the last layout (nothing when none were). PANEL_DRAW_OK or PANEL_DRAW_ERR.
int panel_draw_trace_lines(Window *w, DataSet *ds, uint8_t *panel);
// Rewrites the cursor line for the selected trace and picked sample (blank
// when that sample is not visible); when the cursor trace differs from the
// selected trace the trace-statistics lines follow. PANEL_DRAW_OK or PANEL_DRAW_ERR.
int panel_draw_cursor(Window *w, DataSet *ds);
// Text lines below the inner area that the panel can use.
int panel_room(const Window *w);
