// colour - value scales of the displays: sample values to pixel heights
// (waveform and filled rows) and to one of ten display colours (colour bands,
// the time-frequency plane), and the colours of trace rows.
//
// Values are 32-bit signed samples. A colour scale is a table of ten
// ascending thresholds built linearly or logarithmically over a base and a
// range; the ten colours come from the view block (TWODCOLORS by default:
// 0 1 9 3 11 2 10 4 12 6).
#pragma once
#include <cstdint>

#include "data/colour_table.h"

struct DataSet;

// A data set's value-to-colour mapping (the record lives with the data set).

// colour_mode: the data's maximum picks the fastest valid lookup.
inline constexpr int16_t COLOUR_MODE_DIRECT = 0; // maximum <= 255: direct_map valid
inline constexpr int16_t COLOUR_MODE_WORD = 1;   // maximum <= 65535: thresholds16 valid
inline constexpr int16_t COLOUR_MODE_LONG = 2;   // larger: thresholds only

inline constexpr int COLOUR_THRESHOLDS = 16; // entries of a threshold table
inline constexpr int COLOUR_BANDS = 10;      // thresholds (and colours) in use
inline constexpr int COLOUR_SHOWN_SETS = 5;  // colours[c] plain, colours[c + 5] highlighted

// Results of the table builders.
inline constexpr int COLOUR_OK = 0;
inline constexpr int COLOUR_UNCHANGED = 1; // both ranges zero: the table was left alone
inline constexpr int COLOUR_ERR = -1;      // the data set has no set header or view block

// What a colour table is built from: the view block's scale and the set
// header's overall minimum and maximum.
struct ColourScaleInput {
    int32_t data_min, data_max;   // set header
    int32_t scale_min, scale_max; // view block
    int16_t log_base;             // 0 linear
    int16_t scale_to_image;       // nonzero: scale over data_min .. data_max
    const uint8_t *colours;       // the view's 10 colours
};

// Filled-row colour ramp, rebuilt only when what it depends on changes.
struct FillRamp {
    uint8_t colour[256]; // entries 0..length
    int16_t length;      // row height it was built for; -1 never built
    int16_t show;
    uint8_t background;
    uint8_t colours[COLOUR_BANDS];
};

// --- heights ---------------------------------------------------------------
// Pixel height (0..max_height) per sample into out[k * step], the step - 1
// bytes between neighbours interpolated; out holds step * count bytes and is
// cleared first. range <= 0 leaves all zero. log_base 0 is linear.
void scale_heights(uint8_t *out, int max_height, int step, const int32_t *samples, int count, int32_t minimum,
                   int32_t range, int log_base);
// Fills the step - 1 bytes after p[0] on a straight line towards p[step].
void interpolate_columns(uint8_t *p, int step);
// Height of one offset value (already minus the minimum, 0..range) with the
// logarithm evaluated wholly in double precision, as the cursor tick shows it.
int scale_value_height(int32_t value, int max_height, int32_t range, int log_base);

// --- colour bands ----------------------------------------------------------
// Colour per sample, each repeated `repeat` times into out (count * repeat
// bytes): the direct map when the scale's top is below 256 and the sample is
// 0..255, else colours[f] of the threshold band the sample falls in.
void map_colour_band(uint8_t *out, const int32_t *thresholds, const uint8_t *direct_map, const uint8_t *colours,
                     int repeat, const int32_t *samples, int count);
// Threshold table of n entries (at most 16) from base over range: linear for
// log_base 0, else at powers of log_base; entries from n on repeat the last.
void build_thresholds(int32_t *table, int32_t base, int32_t range, int n, int log_base);
// Recomputes table from in. Returns COLOUR_OK, or COLOUR_UNCHANGED when both
// the scale's and the data's range are zero (then nothing changes).
int colour_table_build(ColourTable *table, const ColourScaleInput *in);
// Recomputes the data set's colour state from its view block (scale, colours,
// log base, scale-to-image) and set header (minimum, maximum); run when a data
// set is bound and whenever its scale changes. COLOUR_OK, COLOUR_UNCHANGED,
// or COLOUR_ERR without a header or view block.
int build_colour_table(DataSet *ds);

// --- row colours -----------------------------------------------------------
// Colour of a trace row: background when show is 0, else colours[class] of
// the trace kind, colours[class + 5] for highlighted traces.
uint8_t node_colour(int show, uint16_t trace_flags, const uint8_t *colours, uint8_t background);
// Brings ramp up to date for row height length and the show flag (entry i
// is colours[i * 10 / length], or the background when not showing).
void build_fill_ramp(FillRamp *ramp, int length, int show, const uint8_t *colours, uint8_t background);
// A ramp that has never been built.
void fill_ramp_init(FillRamp *ramp);
