// trace_paint - the painters of a trace-table window: one trace row in the
// view's display type (waveform, colour band, filled), the packet boundaries
// of transformed traces, and the paint walk over the record tree that calls
// the painter of every node by its type.
//
// Every painter takes (window, data set, node, show): show nonzero draws in
// the row's colours, 0 draws the same pixels in the window's background
// colour. Rows are painted straight into video memory with the run and curve
// primitives; only the visible samples of a row are read.
#pragma once
#include "display/trace_rows.h"

#include <cstdint>

// A node painter; 0 or a nonzero error that stops the paint walk.
using NodePainter = int (*)(Window *w, DataSet *ds, int node, int show);

// Bytes of a row buffer: a full window width (at most 640 pixels) plus one,
// with room to spare.
inline constexpr int ROW_BUFFER_SIZE = 1024;

// Results.
inline constexpr int PAINT_OK = 0;
inline constexpr int PAINT_ERR = -1; // samples could not be read (no memory), or a broken tree

// Painter of node type `type`; never null (types without a picture get a no-op).
NodePainter node_painter(int type);

// The window's background colour (high nibble of its normal attribute).
uint8_t window_background(const Window *w);

// Pixel heights of `count` samples of g's trace from sample `first`, scaled as
// the row is (trace or view range, linear or logarithmic; maximum height
// row_height - 2, step zoom_x) into out (zoom_x x count bytes). PAINT_OK, or
// PAINT_ERR when the samples cannot be read.
int row_heights(const RowGeometry *g, int first, int count, uint8_t *out);

// Packet boundaries of a waveform row located in g (transformed traces with a
// BasisBlock, when the panel's boundary switch is on), and the highlight of
// the packets chosen for a hand-built basis.
void paint_packet_boundaries(const RowGeometry *g, int show);
