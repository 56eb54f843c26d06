// overlay - what the record tree marks on top of the trace rows: segments (a
// sample range of one trace, highlighted on waveform rows and labelled with
// their place), the rectangle of a NODE_REGIONS_9 list and the outline of the
// runs of a NODE_REGIONS_12 list (both on colour-band images). Lists of type
// 11 have no picture.
//
// Segments and region lists share the 38-byte statistics header (data/stats.h)
// followed by 8-byte items {row, trace node, first sample, last sample}; a
// segment has exactly one item, whose last field is its exclusive end.
//
// Every painter takes a show flag: nonzero draws in the overlay colours, 0 the
// same pixels in the window's background colour. Screen points handed to the
// zoom-cell routines are absolute pixels; cells are clipped to the window's
// inner area.
#pragma once
#include <cstdint>

struct Window;
struct DataSet;

// Region outline colours: selected, plain, and where either equals the
// window's background, the view's colours[REGION_COLOUR_FALLBACK].
inline constexpr uint8_t REGION_COLOUR_SELECTED = 14;
inline constexpr uint8_t REGION_COLOUR_PLAIN = 6;
inline constexpr int REGION_COLOUR_FALLBACK = 8;

// Mark display flags (the header word at MARK_DISPLAY).
inline constexpr uint16_t MARK_SELECTED = 0x0001;
inline constexpr uint16_t MARK_LABELLED = 0x0002;

// Highlights samples first .. last of a waveform trace row: the curve of the
// row over them filled down to the baseline (the selected colours when
// selected). Nothing for other display types, hidden traces, rows outside the
// window or ranges outside the visible samples. 0, or -1 when the samples
// cannot be read.
int paint_segment(Window *w, DataSet *ds, int segment_node, int show);
int paint_segment_samples(Window *w, DataSet *ds, int trace_node, int first, int last, int show, int selected);
// The rectangle of a NODE_REGIONS_9 list with its label (colour bands only). 0.
int paint_region_box(Window *w, DataSet *ds, int region_node, int show);
// The outline of the runs of a NODE_REGIONS_12 list with its label (colour bands only). 0.
int paint_region_runs(Window *w, DataSet *ds, int region_node, int show);
// Colour of a region's outline; the background colour when erasing.
uint8_t region_colour(const Window *w, const uint8_t *colours, int show, bool selected);

// One zoom_x by zoom_y cell (the zooms of ds's view) with its top-left corner
// at absolute (y, x), clipped to the window's inner area.
void zoom_cell(Window *w, DataSet *ds, int colour, int page, int y, int x);
// A line of zoom cells between two absolute screen points, both ends included;
// nothing when they coincide.
void zoom_cell_line(Window *w, DataSet *ds, int colour, int page, int y1, int x1, int y2, int x2);
// The outline of the rectangle spanned by traces a, b and samples s1, s2,
// clipped to the window (corners outside are moved to the window's edge).
void zoom_cell_box(Window *w, DataSet *ds, int colour, int page, int trace_a, int s1, int trace_b, int s2);
