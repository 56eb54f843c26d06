// The time-frequency plane: geometry, shades, opening and closing with the
// palette, painting, the cursor, keys, marking tiles and the plane's menu.
#include "display/tf_plane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/basis.h"
#include "analysis/select.h"
#include "data/basis_block.h"
#include "data/dataset.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "display/colour.h"
#include "display/trace_cursor.h"
#include "gfx/gfx.h"
#include "platform/le.h"
#include "platform/mem.h"
#include "shell/messages.h"
#include "ui/form.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

// Draws one trace's BasisBlock as a plane of tiles, shaded by squared coefficient, in a modal
// window with its own palette, and lets the user mark tiles as segments. tf_open prepares the
// state, thresholds and palette, then opens the window, whose slots do the rest. tf_paint shades
// the tiles and derives the key steps, tf_key moves the pointer by those steps, and tf_cursor
// records the tile that tf_toggle_tile marks or unmarks. All of them share g_plane and g_window,
// so one plane can be open at a time, and tf_close must run to free the thresholds and give the
// palette back.
int16_t tf_log_base = 2;
// The base the form edits. It reaches tf_log_base when the form is accepted or the log scale is
// switched on again; tf_log_base itself is 0 while the scale is off.
int16_t tf_configured_log_base = 2;

namespace {

constexpr int MSG_TITLE = 438, MSG_TOGGLE = 441, MSG_OPTIONS = 27, MSG_LOG = 442, MSG_LOG_BASE = 443,
              MSG_BASE_TITLE = 444, MSG_BASE_LABEL = 445;
constexpr int KEY_CTRL_PGUP = 0x8400, KEY_CTRL_PGDN = 0x7600;
constexpr int KEY_GREY_HOME = 0x47E0, KEY_GREY_END = 0x4FE0, KEY_GREY_PGUP = 0x49E0, KEY_GREY_PGDN = 0x51E0;
constexpr char CHAR_RIGHT_ARROW = 26, CHAR_UP_ARROW = 24;

// EGA-class shades: two pattern passes, (mask a, mask b) in colour a, the
// inverted masks in colour b.
struct Dither {
    uint8_t colour_a, colour_b, mask_a, mask_b;
};
// The index is the shade number. Shade 1 puts colour 7 through masks 0x88/0x22 and colour 12
// through the inverses 0x77/0xDD; entries with 0xFF masks are solid, as their second pass has
// empty masks.
constexpr Dither DITHERS[TF_EGA_SHADES] = {
    {12, 7, 0xFF, 0xFF},  {7, 12, 0x88, 0x22}, {7, 12, 0xAA, 0x55}, {14, 9, 0xAA, 0x55},
    {13, 10, 0xAA, 0x55}, {7, 12, 0xFF, 0xFF}, {8, 7, 0x88, 0x22},  {8, 7, 0xAA, 0x55},
    {5, 2, 0xAA, 0x55},   {3, 4, 0xAA, 0x55},  {0, 8, 0xFF, 0xFF},
};

// Window attributes by adapter class (the palette makes colour 0 white).
constexpr uint8_t VGA_NORMAL = 15, VGA_EMPHASIS = 239, VGA_HIGHLIGHT = 31;
constexpr uint8_t EGA_NORMAL = 192, EGA_EMPHASIS = 1, EGA_HIGHLIGHT = 207;

// Owns the thresholds array and holds the palette tables needed for restoring, so both must be
// dealt with before the struct is reset.
TfPlane g_plane;
Window *g_window = nullptr; // the plane's window while it is open

// Entry points test this first, so a call without a stacked plane window or a data set does
// nothing or reports an error.
bool plane_open() { return g_window && window_index(g_window) >= 0 && g_plane.ds; }

// The transformed trace's coefficients, or null (mem_free them).
double *load_coefficients(const TfPlane &p) {
    // A missing block or an empty trace gives null, which callers must allow for: painting then
    // treats energies as 0.
    const uint8_t *b = dataset_block(p.ds, p.trace);
    const int n = b ? trace_count(b) : 0;
    return n > 0 ? coef_load(b, nullptr, 0, n, n) : nullptr;
}

// Calls visit(entry, j) for every coefficient j of every packet of the
// trace's BasisBlock, in painting order, while visit returns true.
template <typename Visit> void each_tile(const TfPlane &p, Visit visit) {
    // A trace without a basis visits nothing. Packet ranges include their last index, and the test
    // against p.length keeps j inside the coefficient array that callers index with it.
    BasisRef ref;
    if (basis_find(p.ds, p.trace, &ref) < 0) return;
    for (int i = 0; i < ref.packets; ++i) {
        const BasisEntry e = basis_entry_get(ref.block, i);
        for (int j = e.first; j <= e.last && j < p.length; ++j)
            if (!visit(e, j)) return;
    }
}

// Whether a segment of the trace covers sample j.
bool covered(const TfPlane &p, int j) {
    // Walks the trace's child segments. The entries pointer is fetched again after each
    // dataset_block call, so the walk does not depend on a pointer taken before that call.
    NodeEntry *t = p.ds->directory.entries;
    for (int s = node_scan_next(t, t[p.trace].child, NODE_SEGMENT); s >= 0;) {
        const uint8_t *b = dataset_block(p.ds, s);
        t = p.ds->directory.entries;
        // Segments are half-open: one with first 10 and end 20 covers samples 10 to 19.
        if (b && le_get_s16(b + SEG_FIRST) <= j && j < le_get_s16(b + SEG_END)) return true;
        s = node_scan_next(t, t[s].next, NODE_SEGMENT);
    }
    return false;
}

// A shade over an absolute rectangle (width + 1 columns).
void shade_rect(const TfPlane &p, int y, int x, int shade, int rows, int width) {
    // On VGA the shade number is itself the colour index, because tf_open loads the grey ramp into
    // those entries.
    if (p.vga) {
        gfx_fill_rect(y, x, shade, rows, width);
        return;
    }
    const Dither &d = DITHERS[std::clamp(shade, 0, TF_EGA_SHADES - 1)];
    // The two passes use complementary masks, so together they set every pixel and nothing of the
    // earlier picture shows through.
    gfx_pattern_rect(y, x, d.mask_a, d.mask_b, d.colour_a, rows, width);
    gfx_pattern_rect(y, x, static_cast<uint8_t>(~d.mask_a), static_cast<uint8_t>(~d.mask_b), d.colour_b, rows, width);
}

// The tile's columns cut at the window's right edge.
int tile_width(const Window *w, const TfTile &t) { return std::min(t.width, w->inner_width - 1 - t.x); }

// The outline of a marked tile, doubled inwards on tiles of more than 7 pixels.
void outline_tile(const Window *w, const TfTile &t) {
    // The low four bits are the foreground colour: 239 gives 15, which tf_open makes blue, and the
    // EGA value 1 gives 1.
    const int colour = w->emphasis & 0x0F;
    const int top = w->inner_top + t.y, left = w->inner_left + t.x;
    const int width = tile_width(w, t), rows = t.rows;
    // The width goes negative when a tile starts beyond the window's last column. Zero is still
    // drawable, since a width of n covers n + 1 columns.
    if (width < 0 || rows < 1) return;
    const int right = left + width, bottom = top + rows - 1;
    for (int k = 0; k < (rows > 7 ? 2 : 1); ++k) {
        gfx_vline(colour, w->page, top, left + k, rows);
        gfx_vline(colour, w->page, top, right - k, rows);
    }
    for (int k = 0; k < (width > 7 ? 2 : 1); ++k) {
        gfx_hline(colour, w->page, top + k, left, width + 1);
        gfx_hline(colour, w->page, bottom - k, left, width + 1);
    }
}

// Writes text at a cell position in the window's normal attribute.
void write_at(Window *w, int row, int column, const char *text) {
    // The caller's attribute must be put back, because tf_cursor decides what to do by comparing
    // w->current with w->emphasis.
    const uint8_t keep = w->current;
    w->current = w->normal;
    text_out(w, row, column, text);
    w->current = keep;
}

// Row of the line `lines_up` character heights above the window's bottom.
int line_above_bottom(const Window *w, int lines_up) { return w->inner_height - lines_up * cell_h(); }

// A threshold in the six columns before its swatch: energies of a full
// scale (10000 squared) have nine digits, so larger ones are given in
// thousands or millions rather than cut by the swatch.
void legend_figure(char *out, std::size_t n, int32_t v) {
    // Each form fills six characters: 1234567 becomes " 1234K" and 250000000 becomes "  250M". The
    // division truncates.
    if (v <= 999999)
        std::snprintf(out, n, "%6ld", static_cast<long>(v));
    else if (v <= 99999999)
        std::snprintf(out, n, "%5ldK", static_cast<long>(v / 1000));
    else
        std::snprintf(out, n, "%5ldM", static_cast<long>(v / 1000000));
}

void paint_legend(Window *w, const TfPlane &p) {
    const int ch = cell_h(), cw = cell_w();
    char text[80];
    write_at(w, 2 * ch, 0, "COLOR SCALE");
    // Without thresholds the swatches are left out but the captions are still drawn. The highest
    // shade is at the top.
    if (p.thresholds)
        for (int i = p.shades - 1, row = 5 * ch; i >= 0; --i, row += ch) {
            legend_figure(text, sizeof text, p.thresholds[i]);
            write_at(w, row, 0, text);
            shade_rect(p, w->inner_top + row, w->inner_left + 6 * cw, i, ch, 2 * cw);
        }
    std::snprintf(text, sizeof text, "POSITION %c", CHAR_RIGHT_ARROW);
    const int centre = p.plane_left + p.plane_width / 2 - text_visible_length(text) * cw / 2;
    write_at(w, line_above_bottom(w, 3), centre, text);
    std::snprintf(text, sizeof text, "%c FREQUENCY", CHAR_UP_ARROW);
    const int n = static_cast<int>(std::strlen(text));
    // The caption runs downwards, one character per row, so half its height is n * ch / 2;
    // subtracting that centres it on the visible part of the plane.
    const int first_row = p.plane_top + p.visible_height / 2 - n * ch / 2;
    for (int i = 0; i < n; ++i) {
        const char one[2] = {text[i], 0};
        write_at(w, first_row + i * ch, 10 * cw, one);
    }
}

void paint_energies(Window *w, const TfPlane &p) {
    BasisRef ref;
    float total = 0.0f, subset = 0.0f;
    // A trace without a basis shows both energies as 0.
    if (basis_find(p.ds, p.trace, &ref) >= 0) {
        total = le_get_f32(ref.block + BASIS_ENERGY);
        subset = le_get_f32(ref.block + BASIS_SUBSET_ENERGY);
    }
    const int cw = cell_w();
    char text[80];
    std::snprintf(text, sizeof text, " Trc Energy: [%6.f]", static_cast<double>(total));
    write_at(w, line_above_bottom(w, 2), 40 * cw, text);
    // The test avoids dividing by zero. A subset of 2500 in a total of 10000 gives 25.00%.
    const float share = total != 0.0f ? static_cast<float>(subset / total * 100.0f) : 0.0f;
    std::snprintf(text, sizeof text, " Subset Energy: [%6.f] %4.2f%%", static_cast<double>(subset),
                  static_cast<double>(share));
    write_at(w, line_above_bottom(w, 1), 0, text);
    std::snprintf(text, sizeof text, " Compression Ratio: %4.f:1",
                  static_cast<double>(compression_ratio(p.ds, p.trace)));
    write_at(w, line_above_bottom(w, 1), 40 * cw, text);
}

// Blanks the status line (the left 40 columns of the line above the figures).
void clear_status(Window *w) {
    char blank[41];
    std::memset(blank, ' ', 40);
    blank[40] = 0;
    write_at(w, line_above_bottom(w, 2), 0, blank);
}

// The tile under the window-relative point, first in painting order; false when none.
bool tile_at(const TfPlane &p, const Window *w, int y, int x, TfTile *found, BasisEntry *entry, int *index) {
    // The visitor's result is reversed from what one might expect: true means keep looking, false
    // ends the walk at the first match.
    bool hit = false;
    each_tile(p, [&](const BasisEntry &e, int j) {
        const TfTile t = tf_tile(p, e.level, e.frequency, j - e.first);
        // The shared border column belongs to the right-hand neighbour, so
        // that a step of one tile width moves to the next tile.
        const int right = std::max(t.x, t.x + std::min(t.width, w->inner_width - t.x) - 1);
        // A tile at x 100 and 8 wide answers for columns 100 to 107, and 108 goes to its
        // neighbour. The max above keeps a tile whose width was shifted down to 0 reachable at its
        // one column.
        if (!t.shown || y < t.y || y >= t.y + t.rows || x < t.x || x > right) return true;
        *found = t;
        *entry = e;
        *index = j;
        hit = true;
        return false;
    });
    return hit;
}

// Must run while the plane's tables are still intact. On VGA a second swap with the same tables
// undoes the one in tf_open; otherwise the two registers tf_open changed are set back.
void palette_restore(TfPlane &p) {
    if (p.vga) {
        gfx_swap_dac(p.red, p.green, p.blue);
    } else {
        gfx_set_palette_reg(15, 63);
        gfx_set_palette_reg(12, 60);
    }
}

// Holds what is the same for each opening; tf_open fills in the size and the attributes, which
// depend on the video mode.
Window make_template() {
    Window t{};
    t.flags = WF_MODAL;
    t.redraw = WR_ALL;
    t.state = WS_IN_USE;
    t.default_keys[0] = MOUSE_PRESS;
    t.default_keys[1] = MOUSE_RELEASE;
    t.open_slot = tf_open_slot;
    t.close_slot = tf_close;
    t.draw_slot = tf_paint;
    t.key_slot = tf_key;
    t.item_draw_slot = tf_cursor;
    t.hit_slot = tf_hit;
    t.pointer_slot = tf_inside;
    t.title_slot = tf_status;
    return t;
}
WindowTemplate g_template = make_template();

// --- the log base form --------------------------------------------------------------------

constexpr int16_t BASE_MIN = 2, BASE_MAX = 10;
int base_accept();
int base_close();
MenuItem g_base_items[] = {
    {0, MSG_BASE_TITLE, nullptr, nullptr},
    {KEY_F12, MSG_ACCEPT, base_accept, nullptr},
    {KEY_ESC, 0, base_close, nullptr},
    {MENU_ANY_KEY, 0, form_type, nullptr},
};
Menu g_base_menu = menu_strip(g_base_items, 2);
// The field is bound to the configured base, not the active one, so editing does not disturb the
// scale in use. Values are limited to 2 to 10.
FormField g_base_field = {&g_base_menu,   "%2d", &tf_configured_log_base, &BASE_MIN, &BASE_MAX, 1, 2, 30,
                          MSG_BASE_LABEL, 0};
Form g_base_form = {1, {0, 1}, MSG_BASE_TITLE, &g_base_field, 0, 0};

// The form's window is recognised by the context address that tf_log_base_command passes when
// opening it.
bool base_form_current() {
    Window *c = window_current();
    return c && c->context == &g_base_form;
}

int base_accept() {
    if (!base_form_current()) return -1;
    // The commit comes before the close, so a refused value leaves the form open and both the
    // active base and the plane as they were.
    if (form_commit_edit() != 0) return -1; // refused: stays for correction
    close_window_pair();
    // Accepting also turns the log scale on if it was off, since the configured base is at least
    // 2.
    tf_log_base = tf_configured_log_base;
    tf_rescale(tf_log_base);
    return 0;
}

// Leaves without copying the configured base, so the plane keeps its current scale.
int base_close() { return base_form_current() ? close_window_pair() : -1; }

// --- the plane's menu ------------------------------------------------------------------------

void options_state(Menu *m) { menu_set_checked(m->items, m->shown_count, MSG_LOG, tf_log_base != 0); }

MenuItem g_option_items[] = {
    {'L', MSG_LOG, tf_log_command, nullptr},
    {'B', MSG_LOG_BASE, tf_log_base_command, nullptr},
};
Menu g_option_menu = menu_pulldown(g_option_items, 2, options_state);

MenuItem g_menu_items[] = {
    {0, MSG_TITLE, nullptr, nullptr},
    {'T', MSG_TOGGLE, tf_toggle_command, nullptr},
    {'O', MSG_OPTIONS, menu_enter_command, &g_option_menu},
    {KEY_F12, MSG_ACCEPT, tf_leave_command, nullptr},
    {KEY_ESC, 0, tf_leave_command, nullptr},
};
// The first four items are shown; Esc stays a hidden binding to the same command as F12.
Menu g_menu = menu_strip(g_menu_items, 4);

} // namespace

// --- geometry and shades ----------------------------------------------------------------------

TfTile tf_tile(const TfPlane &p, int level, int frequency, int position) {
    // Each level halves the height and doubles the width. With a 512-pixel plane and 9 levels,
    // level 3 gives tiles 64 high and 8 wide, and level 4 gives 32 by 16.
    TfTile t{};
    const int h = p.plane_height >> std::clamp(level, 0, 15);
    const int w = p.plane_width >> std::clamp(p.levels - level, 0, 15);
    t.height = h;
    t.width = w;
    t.x = p.plane_left + position * w;
    // Frequency 0 lies at the bottom and scroll pushes tiles down. With 400 visible rows, height
    // 64 and no scroll, frequency 0 starts at row 336 and frequency 6 at -48, which is cut to rows
    // 0 to 15.
    int y = p.plane_top + p.visible_height + p.scroll - h * (frequency + 1);
    // A tile wholly out of view keeps its size and x but has shown false and rows 0, so callers
    // must test shown before drawing.
    if (y + h <= 0 || y >= p.visible_height) return t;
    int rows = h;
    if (y < 0) {
        rows = h + y;
        y = 0;
    } else if (y + rows > p.visible_height) {
        rows = p.visible_height - y;
    }
    t.y = y;
    t.rows = rows;
    t.shown = true;
    return t;
}

int32_t tf_energy(double coefficient) {
    const double e = coefficient * coefficient;
    // Caps the result at the int32_t maximum, because converting a larger double would be
    // undefined. A coefficient of 46341 already reaches the cap.
    return e >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(e);
}

int tf_shade(const int32_t *thresholds, int shades, int32_t energy) {
    // Searches down from the top for the highest threshold not above the energy: with thresholds
    // 0, 10 and 100, energy 50 gets shade 1.
    for (int i = shades - 1; i >= 0; --i)
        if (thresholds[i] <= energy) return i;
    return shades - 1;
}

void tf_build_thresholds(TfPlane *p, int log_base) {
    if (!p->thresholds) return;
    // Cleared first, so that a failed coefficient load leaves defined values. With all thresholds
    // 0, any energy matches the top shade at once.
    std::memset(p->thresholds, 0, sizeof(int32_t) * TF_THRESHOLDS);
    double *c = load_coefficients(*p);
    if (!c) return;
    // The largest value (signed); of equal ones, the first met from the end.
    int best = p->length - 1;
    for (int i = p->length - 1; i >= 0; --i)
        if (c[i] > c[best]) best = i;
    const int32_t e = tf_energy(c[best]);
    mem_free(c);
    build_thresholds(p->thresholds, 0, e, p->shades, log_base);
}

// --- the plane ------------------------------------------------------------------------------------

int tf_open(DataSet *ds, int trace, int status_message, int log_base) {
    if (plane_open() || !ds || video_text_mode()) return TF_ERR; // tiles need a graphics mode
    const uint8_t *b = dataset_block(ds, trace);
    if (!b) return TF_ERR;
    // Built in a local copy, so a refused opening leaves g_plane alone and plane_open stays false
    // until everything is ready.
    TfPlane p{};
    p.ds = ds;
    p.trace = trace;
    p.status_message = status_message;
    p.length = trace_count(b);
    // Finds the smallest power of two that holds the trace, between 1 and 15: 300 samples need 9
    // levels, as 256 is too few and 512 enough.
    p.levels = 1;
    while ((1 << p.levels) < p.length && p.levels < 15) ++p.levels;
    p.plane_height = p.plane_width = TF_SIZE;
    // No tile is chosen until tf_cursor finds one, and tf_toggle_tile refuses a negative index.
    p.current_tile = -1;
    p.vga = gfx_is_vga_class(video_current_mode());
    p.shades = p.vga ? TF_VGA_SHADES : TF_EGA_SHADES;
    p.visible_height = p.vga ? TF_VGA_VISIBLE : TF_EGA_VISIBLE;
    p.step_x = p.step_y = TF_SIZE;
    // A failed allocation does not stop the opening: building thresholds is skipped, and so are
    // the tiles and swatches when painting.
    p.thresholds = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * TF_THRESHOLDS));
    tf_build_thresholds(&p, log_base);

    // The window: one character height down, the screen's size.
    Window &t = g_template;
    t.top = static_cast<int16_t>(cell_h());
    t.left = 0;
    t.height = static_cast<int16_t>(screen_h() - cell_h());
    t.width = static_cast<int16_t>(screen_w());
    t.normal = t.current = p.vga ? VGA_NORMAL : EGA_NORMAL;
    t.emphasis = p.vga ? VGA_EMPHASIS : EGA_EMPHASIS;
    t.highlight = p.vga ? VGA_HIGHLIGHT : EGA_HIGHLIGHT;

    if (p.vga) {
        uint8_t ramp[TF_VGA_SHADES];
        gfx_make_ramp(ramp, TF_VGA_SHADES, 35, 24);
        // The ramp is stored in reverse, so shade 0 takes its last entry.
        for (int i = 0; i < TF_VGA_SHADES; ++i) p.red[i] = p.green[i] = p.blue[i] = ramp[TF_VGA_SHADES - 1 - i];
        // Set after the loop so that the ramp cannot overwrite it. Entry 15 becomes full blue, 63
        // being the largest value of a VGA DAC component.
        p.red[15] = p.green[15] = 0;
        p.blue[15] = 63;
        gfx_swap_dac(p.red, p.green, p.blue);
    } else {
        gfx_set_palette_reg(15, 9);
        gfx_set_palette_reg(12, 63);
    }
    // Must precede the opening, since the slots work on g_plane and plane_open needs its data set.
    g_plane = p;
    // tf_open_slot sets g_window, so a null pointer here also counts as a failure. The palette is
    // restored before the reset wipes the tables it needs.
    if (open_window_pair({.content = &g_template, .strip = &g_menu}) < 0 || !g_window) {
        palette_restore(g_plane);
        mem_free(g_plane.thresholds);
        g_plane = TfPlane{};
        g_window = nullptr;
        window_mark_all();
        return TF_ERR;
    }
    Window *w = g_window;
    // The inner width is known only once the window is open. The plane is set against the right
    // edge, leaving the left columns to the legend.
    g_plane.plane_left = w->inner_width - TF_SIZE;
    w->pointer_x = static_cast<int16_t>(g_plane.plane_left);
    // Starts at the bottom left of the plane, where position 0 of frequency 0 lies.
    w->pointer_y = static_cast<int16_t>(g_plane.visible_height - 1);
    w->redraw = WR_ALL;
    return TF_OK;
}

void tf_rescale(int log_base) {
    if (!plane_open()) return;
    tf_build_thresholds(&g_plane, log_base);
    g_window->redraw |= WR_ALL;
}

int tf_toggle_tile() {
    if (!plane_open() || g_plane.current_tile < 0) return TF_ERR;
    DataSet *ds = g_plane.ds;
    // The tile is the one last recorded by tf_cursor, and its coefficient index j also serves as
    // the sample index in segments.
    const int trace = g_plane.trace, j = g_plane.current_tile;
    int first = -1, end = -1;
    NodeEntry *t = ds->directory.entries;
    // Looks for the segment holding j. If none does, first stays -1 and the tile is marked with a
    // new one-sample segment.
    for (int s = node_scan_next(t, t[trace].child, NODE_SEGMENT); s >= 0;) {
        const uint8_t *b = dataset_block(ds, s);
        t = ds->directory.entries;
        if (b && le_get_s16(b + SEG_FIRST) <= j && j < le_get_s16(b + SEG_END)) {
            first = le_get_s16(b + SEG_FIRST);
            end = le_get_s16(b + SEG_END);
            break;
        }
        s = node_scan_next(t, t[s].next, NODE_SEGMENT);
    }
    int rc = TF_OK;
    if (first < 0) {
        if (selection_add_segment(ds, trace, j, 1) <= 0) rc = TF_ERR;
    } else {
        const uint8_t *b = dataset_block(ds, trace);
        // Clears the sample first, then adds back what remains on either side. Unmarking 14 in a
        // segment 10 to 20 leaves one from 10 of length 4 and one from 15 of length 5; at a
        // segment's edge one of the two is skipped.
        if (!b || node_clear_region(ds, trace, j, 1, 1) != 0) return TF_ERR;
        if (j > first && selection_add_segment(ds, trace, first, j - first) <= 0) rc = TF_ERR;
        if (end > j + 1 && selection_add_segment(ds, trace, j + 1, end - j - 1) <= 0) rc = TF_ERR;
    }
    // Redraws even when adding a piece failed, because the region may already have been cleared.
    g_window->redraw |= WR_ALL;
    return rc;
}

// The pointer refers to the shared state, so it must not be used after the plane closes: tf_close
// empties that struct.
const TfPlane *tf_current() { return plane_open() ? &g_plane : nullptr; }
Window *tf_window() { return plane_open() ? g_window : nullptr; }

// --- slots ------------------------------------------------------------------------------------------

int tf_open_slot(Window *w) {
    g_window = w;
    w->state |= WS_CONTENTS;
    return 0;
}

int tf_close(Window *w) {
    cursor_forget(w);
    w->state &= static_cast<uint8_t>(~WS_CONTENTS);
    // A window other than the current plane's must not release the shared state.
    if (g_window != w) return 0;
    mem_free(g_plane.thresholds);
    // Comes before the reset below, which would wipe the saved palette tables.
    palette_restore(g_plane);
    g_plane = TfPlane{};
    g_window = nullptr;
    window_mark_all();
    return 0;
}

int tf_paint(Window *w) {
    if (!plane_open() || w != g_window) return 0;
    if (cursor_shown_in(w)) cursor_forget(w); // the paint covers it
    TfPlane &p = g_plane;
    // Start at the maximum and shrink to the smallest tile shown, so the keys can reach each one:
    // shown widths of 8 and 32 give a step of 8.
    p.step_x = p.step_y = TF_SIZE;
    double *c = load_coefficients(p);
    if (p.thresholds) {
        each_tile(p, [&](const BasisEntry &e, int j) {
            const TfTile t = tf_tile(p, e.level, e.frequency, j - e.first);
            // Returning true skips the hidden tile and goes on; false would end the whole
            // painting.
            if (!t.shown) return true;
            p.step_x = std::min(p.step_x, t.width);
            p.step_y = std::min(p.step_y, t.rows);
            const int shade = tf_shade(p.thresholds, p.shades, c ? tf_energy(c[j]) : 0);
            shade_rect(p, w->inner_top + t.y, w->inner_left + t.x, shade, t.rows, tile_width(w, t));
            // The outline comes after the shade, which would otherwise cover it.
            if (covered(p, j)) outline_tile(w, t);
            return true;
        });
    }
    mem_free(c);
    paint_legend(w, p);
    paint_energies(w, p);
    clear_status(w);
    return 0;
}

int tf_cursor(Window *w) {
    if (!plane_open() || w != g_window) return 0;
    const TfPlane &p = g_plane;
    const int y = w->pointer_y, x = w->pointer_x;
    TfTile t{};
    BasisEntry e{};
    int j = -1;
    const bool inside = x >= p.plane_left && x <= p.plane_left + p.plane_width && y >= p.plane_top &&
                        y <= p.plane_top + p.visible_height && x < w->inner_width && y < w->inner_height;
    // Off the tiles the cursor is hidden, but current_tile keeps the last tile recorded.
    if (!inside || !tile_at(p, w, y, x, &t, &e, &j)) {
        cursor_hide(w);
        return 0;
    }
    // The tile is recorded and its figures written only when drawing in the emphasis attribute;
    // other calls just draw the outline.
    if (w->current == w->emphasis) {
        g_plane.current_tile = j;
        double *c = load_coefficients(p);
        const long energy = c ? tf_energy(c[j]) : 0;
        mem_free(c);
        char text[80];
        std::snprintf(text, sizeof text, " Cursor:L%-2d F%-2d P%-3d C%-6ld N%-.2E", e.level, e.frequency, j - e.first,
                      energy, static_cast<double>(e.cost));
        write_at(w, line_above_bottom(w, 2), 0, text);
    }
    // The extra column takes in the border shared with the right-hand neighbour, matching what
    // shade_rect fills.
    return cursor_cross_outline(w, w->inner_top + t.y, w->inner_left + t.x, t.rows, tile_width(w, t) + 1);
}

int tf_hit(Window *w, int y, int x) { return y != w->pointer_y || x != w->pointer_x; }

int tf_inside(Window *w) {
    return w->pointer_x >= 0 && w->pointer_x < w->inner_width && w->pointer_y >= 0 && w->pointer_y < w->inner_height;
}

int tf_status(Window *) {
    if (!plane_open()) return 0;
    std::snprintf(ui_text, UI_TEXT_SIZE, "%s", msg_text(g_plane.status_message));
    return 1;
}

int tf_key(Window *w, int key) {
    if (!plane_open() || w != g_window) return 0;
    // Grey keys are turned into their Ctrl equivalents first, so the switch below needs no
    // separate cases for them.
    switch (key) {
    case KEY_GREY_HOME:
        key = KEY_CTRL_HOME;
        break;
    case KEY_GREY_END:
        key = KEY_CTRL_END;
        break;
    case KEY_GREY_PGUP:
        key = KEY_CTRL_PGUP;
        break;
    case KEY_GREY_PGDN:
        key = KEY_CTRL_PGDN;
        break;
    default:
        break;
    }
    TfPlane &p = g_plane;
    const int xs = p.step_x, ys = p.step_y;
    int x = w->pointer_x, y = w->pointer_y;
    switch (key) {
    case MOUSE_PRESS:
    case MOUSE_RELEASE: {
        int my = 0, mx = 0;
        mouse_position(&my, &mx);
        // Outside the inner area a press is reported as handled and a release is not; neither
        // moves the pointer.
        if (!point_in_inner(w, my, mx)) return key == MOUSE_PRESS;
        y = my - w->inner_top;
        x = mx - w->inner_left;
        break;
    }
    case KEY_HOME:
        x -= xs, y -= ys;
        break;
    case KEY_PGUP:
        x += xs, y -= ys;
        break;
    case KEY_END:
        x -= xs, y += ys;
        break;
    case KEY_PGDN:
        x += xs, y += ys;
        break;
    case KEY_UP:
    case KEY_DOWN: {
        const int n = y + (key == KEY_UP ? -ys : ys);
        // A step that would leave the window is dropped whole rather than shortened, yet the key
        // still counts as handled.
        if (n >= 0 && n <= w->inner_height - 1) y = n;
        break;
    }
    case KEY_LEFT:
    case KEY_RIGHT: {
        const int n = x + (key == KEY_LEFT ? -xs : xs);
        if (n >= 0 && n <= w->inner_width - 1) x = n;
        break;
    }
    case KEY_CTRL_PGDN:
    case KEY_CTRL_DOWN:
    case KEY_CTRL_PGUP:
    case KEY_CTRL_UP: {
        // There are two scroll positions. For a 512-pixel plane with 400 visible rows they are
        // 112, which brings the highest frequencies into view, and 0, which shows the lowest.
        const int scroll = (key == KEY_CTRL_PGUP || key == KEY_CTRL_UP) ? p.plane_height - p.visible_height : 0;
        if (scroll != p.scroll) {
            p.scroll = scroll;
            w->redraw |= WR_ALL;
        }
        return 1;
    }
    default:
        return 0;
    }
    w->pointer_x = static_cast<int16_t>(x);
    w->pointer_y = static_cast<int16_t>(y);
    return 1;
}

// --- commands ------------------------------------------------------------------------------------

int tf_toggle_command() {
    // The statistics and subset energies depend on the marked segments, so they are recomputed
    // after a successful toggle.
    if (tf_toggle_tile() != TF_OK) return -1;
    dataset_statistics(g_plane.ds);
    update_subset_energies(g_plane.ds);
    return 0;
}

int tf_log_command() {
    if (!plane_open()) return -1;
    tf_log_base = tf_log_base != 0 ? 0 : tf_configured_log_base;
    tf_rescale(tf_log_base);
    return 0;
}

// The form over the plane is drawn in the plane's colours: under its grey
// palette the usual form colours come out as light grey on white.
static WindowTemplate g_base_template;

int tf_log_base_command() {
    if (!plane_open()) return -1;
    form_open(&g_base_form);
    // A copy is recoloured instead of g_form_template, so forms opened elsewhere keep their usual
    // colours.
    g_base_template = g_form_template;
    g_base_template.normal = g_base_template.current = g_window->normal;
    g_base_template.emphasis = g_window->emphasis;
    g_base_template.highlight = g_window->highlight;
    return open_window_pair({.content = &g_base_template, .strip = &g_base_menu, .context = &g_base_form}) < 0 ? -1 : 0;
}

int tf_leave_command() {
    // close_window_pair takes no window argument, so this check keeps the command from acting
    // while another window, such as the base form, is current. The cleanup is done by tf_close,
    // the window's close slot.
    if (!plane_open() || window_current() != g_window) return -1;
    close_window_pair();
    return 0;
}
