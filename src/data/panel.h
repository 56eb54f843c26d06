// panel - the information panel's settings block and the text of every panel
// line, row label and ruler label. Drawing belongs to the trace-table window;
// this family says what is shown, in which cells, with which words.
//
// The panel is a flow of cells 40 characters wide, two per line, filled left
// then right; the ruler takes a whole line. Texts come out zero-terminated in
// caller buffers of at least PANEL_TEXT_LEN bytes.
#pragma once
#include "data/dataset.h"

// NODE_PANEL block (38 bytes): switches 0..31, then three positions.
inline constexpr int PANEL_RAW = 0, PANEL_PARENT = 1, PANEL_IMAGE_COMMENT = 2;
inline constexpr int PANEL_SIZE = 15, PANEL_MIN = 16, PANEL_MAX = 17, PANEL_AVERAGE = 18;
inline constexpr int PANEL_ENERGY = 19, PANEL_ENTROPY = 20, PANEL_COMPRESSION = 21, PANEL_BOUNDARIES = 22;
inline constexpr int PANEL_LEVEL = 23, PANEL_SCALE = 24, PANEL_TRACE_COMMENT = 25;
inline constexpr int PANEL_CURSOR = 30, PANEL_RULER = 31;
inline constexpr int PANEL_SWITCHES = 32;
inline constexpr int PANEL_CURSOR_Y = 32; // 16: vertical position of the cursor line, -1 not drawn
inline constexpr int PANEL_STATS_Y = 34;  // 16: first trace-statistics line, -1 none
inline constexpr int PANEL_STATS_X = 36;  // 16: its horizontal offset
inline constexpr int PANEL_CELL_CHARS = 40;
inline constexpr int PANEL_TEXT_LEN = 96;
inline constexpr char PANEL_LABEL_ESCAPE = 27; // row and ruler labels start with ESC "G"

// One cell of the flow: which switch (part 1 = the second cell of switch 19),
// on which line and in which half (0 left, 1 right; the ruler has 0 and
// spans the line).
struct PanelCell {
    int8_t sw;
    int8_t part;
    int16_t line;
    int8_t column;
};
inline constexpr int PANEL_MAX_CELLS = 16;

// Node index of the panel child of the root, created (from DEFAULTANNOT) when
// missing and the directory has more than 2 entries. Index, or -1.
int panel_node(DataSet *ds);
// Lines the panel takes and the characters of left margin the row labels need.
void panel_extent(DataSet *ds, int *lines, int *margin);
// Cells in flow order for the switches of panel (the origin lines only when
// has_origin). Returns the number of cells written to out (at most max).
int panel_flow(const uint8_t *panel, bool has_origin, PanelCell *out, int max);
// Copies the switches into the default panel settings (after a panel command).
void panel_store_defaults(DataSet *ds);

// --- lines ----------------------------------------------------------------------
// Text of an origin line (switch 0, 1 or 2). 0, or -1 when it has none (no origin).
int panel_origin_text(DataSet *ds, int sw, char *out, int n);
// Text of a trace-statistics cell of trace for switch sw (15..25; part 1 is the
// subset-energy cell of 19). ratio is the trace's compression ratio (line 21).
// 0, or -1 when the trace cannot be loaded.
int panel_trace_text(DataSet *ds, int trace, int sw, int part, double ratio, char *out, int n);
// The cursor line for sample of trace: 0 with the text, 1 when nothing is
// shown for it, -1 when the trace cannot be loaded.
int panel_cursor_text(DataSet *ds, int trace, int sample, char *out, int n);

// --- row labels and ruler ----------------------------------------------------------
// The comment label of a row (switch 25), without prefix.
int panel_comment_label(DataSet *ds, int trace, char *out, int n);
// The level tag of a row (switch 23), "" when the trace has none. 0 or -1.
int panel_level_tag(DataSet *ds, int trace, char *out, int n);
// Tick of ruler position pos at zoom: its length in pixels; *numbered says
// whether a number is drawn there.
int panel_ruler_tick(int zoom, int pos, bool *numbered);
// Ruler label "%cG%3d" (mode 1: pos, mode 3: pos x step) or, mode 2, the
// percent of the reference range [ref_start, ref_end] ("%cG" when empty).
void panel_ruler_label(int mode, int pos, int step, int ref_start, int ref_end, char *out, int n);
