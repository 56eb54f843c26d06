// tf_plane - the time-frequency plane: the packets of one transformed trace
// as a tiling of a 512 x 512 square, one tile per coefficient, shaded by the
// coefficient's energy (15 greys on VGA-class screens, 11 dithers on
// EGA-class ones), with a legend, captions, energy figures, a cursor that
// reads the tile under it, and marking of single coefficients as segments.
//
// The plane is a modal window pair of its own (one at a time) over the
// trace-table window. On VGA-class screens it reprograms DAC colours 0-15
// into a grey ramp (white to dark grey) and blue, on EGA-class screens two
// palette registers; closing puts them back exactly.
#pragma once
#include <cstdint>

#include "ui/menu.h"
#include "ui/window.h"

struct DataSet;

inline constexpr int TF_OK = 0;
inline constexpr int TF_ERR = -1;

inline constexpr int TF_SIZE = 512;        // plane width and height, pixels
inline constexpr int TF_VGA_VISIBLE = 384; // rows of the plane shown at once
inline constexpr int TF_EGA_VISIBLE = 256;
inline constexpr int TF_VGA_SHADES = 15;
inline constexpr int TF_EGA_SHADES = 11;
inline constexpr int TF_THRESHOLDS = 16;

// Log base of the plane's scale (0 = linear) and the base the toggle comes
// back to; both start at 2 and last for the run of the program.
extern int16_t tf_log_base;
extern int16_t tf_configured_log_base;

struct TfPlane {
    DataSet *ds;
    int trace;          // node of the transformed trace
    int length;         // N, its coefficients
    int levels;         // L: smallest L >= 1 with 2^L >= N
    int plane_height;   // 512
    int scroll;         // 0 (lower part shown) or plane height - visible height
    int plane_top;      // 0, from the window's inner top
    int plane_left;     // window width - 512
    int visible_height; // 384 (VGA-class) or 256 (EGA-class)
    int plane_width;    // 512
    int shades;         // 15 or 11
    int current_tile;   // coefficient under the cursor, -1 none
    int status_message;
    int32_t *thresholds; // TF_THRESHOLDS energies, or null
    uint8_t red[16], green[16], blue[16];
    bool vga;
    int step_x, step_y; // cursor steps: the smallest tile met by the last paint
};

// One tile on the window: rows y .. y + rows - 1 and columns x .. x + width
// (width + 1 pixels: neighbours share their border column), inner-relative.
struct TfTile {
    int y, x, rows, width;
    int height; // the tile's full height before clipping
    bool shown; // false when it lies wholly above or below the visible part
};

// --- geometry and shades -------------------------------------------------------------------
// The tile of coefficient `position` of the packet at (level, frequency).
TfTile tf_tile(const TfPlane &p, int level, int frequency, int position);
// Energy of a coefficient: its square truncated to 32 bits (saturating).
int32_t tf_energy(double coefficient);
// The largest i < shades with thresholds[i] <= energy; shades - 1 when none.
int tf_shade(const int32_t *thresholds, int shades, int32_t energy);
// Rebuilds p's thresholds from its trace's coefficients for log_base; they
// stay zero when the coefficients cannot be loaded.
void tf_build_thresholds(TfPlane *p, int log_base);

// --- the plane -----------------------------------------------------------------------------
// Opens the plane over trace of ds with its status message and log base.
// TF_OK, or TF_ERR when the trace cannot be loaded, a plane is open already
// or no window can be had (the palette is left as it was then).
int tf_open(DataSet *ds, int trace, int status_message, int log_base);
// Rebuilds the thresholds for log_base and redraws the plane.
void tf_rescale(int log_base);
// Marks or unmarks the coefficient under the cursor; TF_OK or TF_ERR.
int tf_toggle_tile();
// The open plane, or null.
const TfPlane *tf_current();
Window *tf_window();

// --- slots and commands ------------------------------------------------------------------------
int tf_open_slot(Window *w);
int tf_close(Window *w);
int tf_paint(Window *w);
int tf_key(Window *w, int key);
int tf_cursor(Window *w);
int tf_hit(Window *w, int y, int x);
int tf_inside(Window *w);
int tf_status(Window *w);
int tf_toggle_command();   // T
int tf_log_command();      // O L
int tf_log_base_command(); // O B: the log base form
int tf_leave_command();    // F12, Esc
