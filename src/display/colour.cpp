// colour - value scales of the displays.
//
// Heights:   linear  h = v * H / range                 (v = sample - min, 0..range)
//            log     h = trunc(ln v * k), k = (H / ln B) / (ln range / ln B)
//            with ln B and the quotient held in single precision, so the base
//            shows only through rounding; v = 0 has height 0.
// Colours:   thresholds t[0..9] from base over range, linear steps of
//            range / (n - 1) or powers B^(i * log_B(range) / (n - 1)); a value
//            takes colours[f] of the band it falls in.
#include "display/colour.h"

#include "data/dataset.h"
#include "data/trace_code.h"
#include "platform/le.h"

#include <cmath>
#include <cstdint>

static int32_t saturate32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A log base that has no powers to step by (1, or not positive) stands for e:
// the scales depend on the base only through rounding anyway.
static bool usable_log_base(int log_base) { return log_base > 1; }

// --- heights -----------------------------------------------------------------

void interpolate_columns(uint8_t *p, int step) {
    int end = p[step];
    int prev = p[0];
    for (int n = step; n > 1; n--) {
        // Signed 16-bit style division: truncates toward zero.
        prev = prev + (n / 2 + end - prev) / n;
        *++p = static_cast<uint8_t>(prev);
    }
}

void scale_heights(uint8_t *out, int max_height, int step, const int32_t *samples, int count, int32_t minimum,
                   int32_t range, int log_base) {
    if (step < 1) step = 1;
    if (count <= 0) return;
    for (int i = 0; i < step * count; i++) out[i] = 0;
    if (range <= 0 || max_height <= 0) return;
    if (max_height > 255) max_height = 255;
    double k = 0.0;
    if (log_base != 0) {
        float ln_base = usable_log_base(log_base) ? static_cast<float>(std::log(static_cast<double>(log_base))) : 1.0f;
        float quotient = static_cast<float>(std::log(static_cast<double>(range)) / ln_base);
        // A range of 1 has no logarithmic extent: any value above the minimum is the top.
        k = quotient > 0.0f ? (max_height / static_cast<double>(ln_base)) / quotient : 0.0;
    }
    for (int i = 0; i < count; i++) {
        int64_t v = static_cast<int64_t>(samples[i]) - minimum;
        if (v < 0) v = 0;
        if (v > range) v = range;
        int64_t h;
        if (log_base != 0) {
            if (v == 0)
                h = 0;
            else if (k == 0.0)
                h = max_height;
            else
                // The product is held in single precision before truncation, which
                // lets the top of the range reach the full height.
                h = static_cast<int64_t>(static_cast<float>(std::log(static_cast<double>(v)) * k));
        } else {
            // 64-bit product: large ranges would overflow 32 bits.
            h = v * max_height / range;
        }
        if (h > max_height) h = max_height;
        if (h < 0) h = 0;
        out[i * step] = static_cast<uint8_t>(h);
    }
    for (int i = 0; i + 1 < count; i++) interpolate_columns(out + i * step, step);
}

int scale_value_height(int32_t value, int max_height, int32_t range, int log_base) {
    if (range <= 0 || max_height <= 0 || value <= 0) return 0;
    if (value > range) value = range;
    double h;
    if (log_base != 0) {
        double ln_base = usable_log_base(log_base) ? std::log(static_cast<double>(log_base)) : 1.0;
        double q = std::log(static_cast<double>(range)) / ln_base;
        if (q <= 0.0) return max_height;
        h = std::log(static_cast<double>(value)) * ((max_height / ln_base) / q);
    } else {
        h = static_cast<double>(static_cast<int64_t>(value) * max_height / range);
    }
    int r = static_cast<int>(h);
    return r > max_height ? max_height : r;
}

// --- colour bands ------------------------------------------------------------

void map_colour_band(uint8_t *out, const int32_t *thresholds, const uint8_t *direct_map, const uint8_t *colours,
                     int repeat, const int32_t *samples, int count) {
    if (repeat < 1) repeat = 1;
    // Local copies: out may alias anything, and the loop should not reload them.
    int32_t t[COLOUR_BANDS];
    uint8_t band[COLOUR_BANDS];
    for (int j = 0; j < COLOUR_BANDS; j++) {
        t[j] = thresholds[j];
        band[j] = colours[j];
    }
    const int32_t top = t[COLOUR_BANDS - 1];
    const bool direct = top < 256;
    for (int i = 0; i < count; i++) {
        int32_t s = samples[i];
        uint8_t c;
        if (direct && s >= 0 && s <= 255) {
            c = direct_map[s];
        } else if (s > top) {
            c = band[COLOUR_BANDS - 1];
        } else {
            // The band search: largest f with thresholds[f] below the sample
            // (0 when none). Thresholds ascend and thresholds[9] is not below
            // the sample, so counting the entries 1..8 below it gives the f
            // of stepping by 8, 4, 2, 1, without a chain of dependent loads.
            int f = 0;
            for (int j = 1; j <= 8; j++) f += t[j] < s;
            c = band[f];
        }
        if (repeat == 1) {
            *out++ = c;
        } else {
            for (int r = 0; r < repeat; r++) *out++ = c;
        }
    }
}

void build_thresholds(int32_t *table, int32_t base, int32_t range, int n, int log_base) {
    if (n > COLOUR_THRESHOLDS) n = COLOUR_THRESHOLDS;
    if (n < 1) n = 1;
    table[0] = base;
    if (log_base != 0) {
        if (range <= 0 || n == 1) {
            // No extent to take a logarithm of: the scale sits on its base.
            for (int i = 1; i < COLOUR_THRESHOLDS; i++) table[i] = base;
            return;
        }
        double ln_base = usable_log_base(log_base) ? std::log(static_cast<double>(log_base)) : 1.0;
        double e = usable_log_base(log_base) ? static_cast<double>(log_base) : std::exp(1.0);
        double s = (std::log(static_cast<double>(range)) / ln_base) / (n - 1);
        for (int i = 1; i < n; i++) {
            double p = std::pow(e, i * s) + 0.5;
            table[i] = saturate32(static_cast<int64_t>(base) + static_cast<int64_t>(p));
        }
        for (int i = n; i < COLOUR_THRESHOLDS; i++) table[i] = table[n - 1];
        return;
    }
    // Linear: each step builds on the rounded previous entry, in single precision.
    float s = n > 1 ? static_cast<float>(range) / static_cast<float>(n - 1) : 0.0f;
    for (int i = 1; i <= n - 2; i++) {
        float v = static_cast<float>(table[i - 1]) + s + 0.5f;
        table[i] = saturate32(static_cast<int64_t>(v));
    }
    int32_t top = saturate32(static_cast<int64_t>(base) + range);
    for (int i = n - 1; i < COLOUR_THRESHOLDS; i++) table[i] = top;
}

int colour_table_build(ColourTable *table, const ColourScaleInput *in) {
    int64_t view_range = static_cast<int64_t>(in->scale_max) - in->scale_min;
    int64_t data_range = static_cast<int64_t>(in->data_max) - in->data_min;
    if (view_range == 0 && data_range == 0) return COLOUR_UNCHANGED;
    if (in->data_max <= 255)
        table->colour_mode = COLOUR_MODE_DIRECT;
    else if (in->data_max <= 65535)
        table->colour_mode = COLOUR_MODE_WORD;
    else
        table->colour_mode = COLOUR_MODE_LONG;
    int32_t base = in->scale_to_image ? in->data_min : in->scale_min;
    int64_t range = in->scale_to_image ? data_range : view_range;
    build_thresholds(table->thresholds, base, saturate32(range), COLOUR_BANDS, in->log_base);
    if (table->colour_mode != COLOUR_MODE_LONG)
        for (int i = 0; i < COLOUR_THRESHOLDS; i++)
            table->thresholds16[i] = static_cast<uint16_t>(table->thresholds[i] & 0xFFFF);
    // The band painter takes the direct map whenever the scale's top is below
    // 256, so the map is kept valid then too, not only for byte data.
    if (table->colour_mode == COLOUR_MODE_DIRECT || table->thresholds[COLOUR_BANDS - 1] < 256) {
        // Value v takes colours[j] for the last band start thresholds[j] <= v
        // (j = 1..9), colours[0] below thresholds[1]. The 32-bit thresholds are
        // compared, so a negative scale base still maps correctly.
        const int32_t *t = table->thresholds;
        int j = 0;
        for (int v = 0; v < 256; v++) {
            while (j < COLOUR_BANDS - 1 && t[j + 1] <= v) j++;
            table->direct_map[v] = in->colours[j];
        }
    }
    return COLOUR_OK;
}

int build_colour_table(DataSet *ds) {
    if (!ds || !ds->header || !ds->view) return COLOUR_ERR;
    ColourScaleInput in;
    in.data_min = le_get_s32(ds->header + DS_MINIMUM);
    in.data_max = le_get_s32(ds->header + DS_MAXIMUM);
    in.scale_min = le_get_s32(ds->view + VIEW_SCALE_MIN);
    in.scale_max = le_get_s32(ds->view + VIEW_SCALE_MAX);
    in.log_base = le_get_s16(ds->view + VIEW_LOG_PARAM);
    in.scale_to_image = le_get_s16(ds->view + VIEW_SCALE_TO_IMAGE);
    in.colours = ds->view + VIEW_COLOURS;
    return colour_table_build(&ds->colour, &in);
}

// --- row colours ---------------------------------------------------------------

uint8_t node_colour(int show, uint16_t trace_flags, const uint8_t *colours, uint8_t background) {
    if (show == 0) return background;
    int c;
    if (trace_flags & TRACE_DATA)
        c = 0;
    else if (trace_flags & TRACE_LEVEL)
        c = 1;
    else if (trace_flags & TRACE_BASIS)
        c = 2;
    else if (trace_flags & TRACE_RECONSTRUCTED)
        c = 3;
    else if (trace_flags & TRACE_PACKETS)
        c = 4;
    else
        c = 0;
    if (trace_flags & TRACE_HIGHLIGHT) c += COLOUR_SHOWN_SETS;
    return colours[c];
}

void fill_ramp_init(FillRamp *ramp) {
    ramp->length = -1;
    ramp->show = 0;
    ramp->background = 0;
    for (int i = 0; i < COLOUR_BANDS; i++) ramp->colours[i] = 0;
}

void build_fill_ramp(FillRamp *ramp, int length, int show, const uint8_t *colours, uint8_t background) {
    if (length < 0) length = 0;
    if (length > 255) length = 255;
    show = show != 0;
    bool same = ramp->length == length && ramp->show == show && ramp->background == background;
    for (int i = 0; same && i < COLOUR_BANDS; i++) same = ramp->colours[i] == colours[i];
    if (same) return;
    for (int i = 0; i <= length; i++) {
        if (!show) {
            ramp->colour[i] = background;
            continue;
        }
        // Entry `length` would name an eleventh colour; it is never painted
        // (heights stay two below the row height), so it keeps the top one.
        int c = length == 0 ? 0 : (i * COLOUR_BANDS) / length;
        ramp->colour[i] = colours[c > COLOUR_BANDS - 1 ? COLOUR_BANDS - 1 : c];
    }
    ramp->length = static_cast<int16_t>(length);
    ramp->show = static_cast<int16_t>(show);
    ramp->background = background;
    for (int i = 0; i < COLOUR_BANDS; i++) ramp->colours[i] = colours[i];
}
