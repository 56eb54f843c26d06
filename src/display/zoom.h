// zoom - the zoom of a trace-table window's view: both axes or one at a
// time, the aspect lock, reset to unit zoom, and zoom to a box chosen in
// selection mode.
//
// Zooms are the view block's x zoom (pixels per sample) and y zoom (pixels
// per colour-band trace, character heights per waveform row), each 1..100.
// The row height follows the y zoom: y zoom x character height, at most 255.
#pragma once
#include <cstdint>

struct Window;

inline constexpr int ZOOM_MIN = 1;
inline constexpr int ZOOM_MAX = 100;

// Zoom steps (zoom_step).
enum class ZoomStep : int {
    in = 0,    // M: both + 1 (aspect lock: both the larger + 1)
    out = 1,   // m: both - 1 (aspect lock: both the larger - 1)
    x_in = 2,  // X
    x_out = 3, // x
    y_in = 4,  // Y
    y_out = 5, // y
};

// Applies the step to w's view, clamped to 1..100. Returns 1 when a zoom
// changed (the window is then redrawn), 0 when both stayed (no redraw), -1
// when w shows no data set.
int zoom_step(Window *w, ZoomStep step);
// Unit zoom: cursor and top trace the first trace, cursor sample and scroll
// 0, both zooms 1. 0, or -1 without a data set.
int zoom_reset(Window *w);
// Zooms so that `rows` traces from first_trace by `samples` samples from
// first_sample fill w. 0, or -1 for an empty box or without a data set.
int zoom_to_box(Window *w, int first_trace, int first_sample, int rows, int samples);

// --- commands (menu handlers of the zoom menu) --------------------------------------
int zoom_in_command();    // M
int zoom_out_command();   // m
int zoom_x_in_command();  // X
int zoom_x_out_command(); // x
int zoom_y_in_command();  // Y
int zoom_y_out_command(); // y
int zoom_box_command();   // Z: selection of kind 1, then zoom_to_box
int zoom_reset_command(); // O
// The completion routine of Z (zoom_to_box on the current trace-table window).
int zoom_box_done(int first_trace, int first_sample, int rows, int samples);
