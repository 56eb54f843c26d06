// panel_draw - the information panel, ruler and row labels of a trace-table
// window.
//
// Sections: cell placement; the cursor and trace-statistics lines; the ruler;
// row labels; the panel layout.
#include "display/panel_draw.h"

#include "analysis/basis.h"
#include "data/dataset.h"
#include "data/panel.h"
#include "data/trace_code.h"
#include "display/trace_rows.h"
#include "gfx/gfx.h"
#include "platform/le.h"
#include "ui/window.h"

#include <algorithm>
#include <cstdio>

// --- cell placement --------------------------------------------------------------------

int panel_room(const Window *w) {
    // The room is what lies between the inner area and the window's last pixel row, less one text
    // line when WF_BOTTOM is set. Division rounds down: 40 pixels with 16-pixel cells give 2
    // lines. A zero cell height or no space gives 0.
    const int ch = cell_h();
    int last = w->bottom - ((w->flags & WF_BOTTOM) ? ch : 0); // last pixel row inside the frame
    int area = last - w->inner_bottom;
    return ch > 0 && area > 0 ? area / ch : 0;
}

// Text offsets of a cell: pixel row below the inner top, pixel column from the
// inner left edge (negative inside the label margin).
static int cell_row(const Window *w, const PanelCell &c) { return w->inner_height + c.line * cell_h(); }

static int cell_col(const Window *w, const PanelCell &c) {
    // With cells 8 pixels wide, left 0 and inner_left 56, column 0 starts at 8 - 56 = -48 and
    // column 1 at 8 x 41 - 56 = 272.
    return w->left + cell_w() * (1 + c.column * PANEL_CELL_CHARS) - w->inner_left;
}

// Writes text into a cell in the window's normal attribute, padded to the
// cell width so that it replaces the cell's previous text.
static void cell_text(Window *w, int row, int col, const char *text) {
    char padded[PANEL_TEXT_LEN + PANEL_CELL_CHARS];
    // The width pads short text but does not cut long text; the buffer size alone limits that.
    std::snprintf(padded, sizeof padded, "%-*s", PANEL_CELL_CHARS, text);
    uint8_t saved = w->current;
    w->current = w->normal;
    text_out(w, row, col, padded);
    w->current = saved;
}

// A glyph text at a window pixel (row below the inner top, x from the left
// edge) in the normal attribute.
static void glyph_text(Window *w, int row, int x_from_left, const char *text) {
    // A label that would start outside the window is dropped whole, not clipped. The column counts
    // from the window's left edge, whereas cell_text counts from the inner left edge, so the two
    // offsets cannot be exchanged.
    if (x_from_left < 0 || row < 0) return;
    uint8_t saved = w->current;
    w->current = w->normal;
    text_out(w, row, x_from_left, text);
    w->current = saved;
}

static int flow_cells(DataSet *ds, const uint8_t *panel, PanelCell *cells) {
    // Layout and later redraws both derive their cells here, so they agree on positions as long as
    // the panel's switches and the presence of an origin are unchanged.
    return panel_flow(panel, ds->origin != nullptr, cells, PANEL_MAX_CELLS);
}

// Relies on the numeric order of the switch constants: one added between these limits is treated
// as a trace-statistics cell unless excluded here.
static bool trace_switch(int sw) { return sw >= PANEL_SIZE && sw <= PANEL_TRACE_COMMENT && sw != PANEL_BOUNDARIES; }

// --- cursor and trace-statistics lines -----------------------------------------------------

int panel_draw_trace_lines(Window *w, DataSet *ds, uint8_t *panel) {
    if (!w || !ds || !panel) return PANEL_DRAW_OK;
    // The recorded position serves as a flag that the last layout reserved these lines; the places
    // themselves are worked out again from the flow.
    if (le_get_s16(panel + PANEL_STATS_Y) == PANEL_POSITION_NONE ||
        le_get_s16(panel + PANEL_STATS_X) == PANEL_POSITION_NONE || ds->selected_trace < 0)
        return PANEL_DRAW_OK;
    PanelCell cells[PANEL_MAX_CELLS];
    int n = flow_cells(ds, panel, cells);
    const int lines = panel_room(w);
    char text[PANEL_TEXT_LEN];
    for (int i = 0; i < n; i++) {
        const PanelCell &c = cells[i];
        if (!trace_switch(c.sw) || c.line >= lines) continue;
        double ratio = 0.0;
        // A negative ratio is shown as 0; the other switches are passed 0.0.
        if (c.sw == PANEL_COMPRESSION) ratio = std::max(0.0f, compression_ratio(ds, ds->selected_trace));
        // A failure stops at this cell, leaving the cells written before it on screen.
        if (panel_trace_text(ds, ds->selected_trace, c.sw, c.part, ratio, text, sizeof text) != 0)
            return PANEL_DRAW_ERR;
        cell_text(w, cell_row(w, c), cell_col(w, c), text);
    }
    return PANEL_DRAW_OK;
}

// The cursor cell of the panel block: the read-out of the selected trace at
// the picked sample, blank when that sample is not visible or has none.
static void cursor_cells(Window *w, DataSet *ds, const uint8_t *panel) {
    if (le_get_s16(panel + PANEL_CURSOR_Y) == PANEL_POSITION_NONE) return;
    PanelCell cells[PANEL_MAX_CELLS];
    int n = flow_cells(ds, panel, cells);
    for (int i = 0; i < n; i++) {
        if (cells[i].sw != PANEL_CURSOR || cells[i].line >= panel_room(w)) continue;
        char text[PANEL_TEXT_LEN] = "";
        TracePosition p;
        // The text stays empty when the sample is off screen. It is still written below, because
        // the padding is what wipes the previous read-out.
        if (trace_position(w, ds, ds->selected_trace, ds->picked_sample, &p) && p.visible &&
            panel_cursor_text(ds, ds->selected_trace, ds->picked_sample, text, sizeof text) != 0)
            text[0] = 0; // nothing to read out there
        cell_text(w, cell_row(w, cells[i]), cell_col(w, cells[i]), text);
    }
}

int panel_draw_cursor(Window *w, DataSet *ds) {
    if (!w || !ds || !ds->panel) return PANEL_DRAW_OK;
    cursor_cells(w, ds, ds->panel);
    // The two traces are compared but not made equal here; cursor_trace is left for the caller to
    // update.
    if (ds->cursor_trace != ds->selected_trace) return panel_draw_trace_lines(w, ds, ds->panel);
    return PANEL_DRAW_OK;
}

// --- ruler --------------------------------------------------------------------------------

struct RulerContext {
    Window *w;
    DataSet *ds;
    TraceView view;
    // Blocks of the first and last traces on view; draw_ruler checks both for null before the
    // ruler routines read them.
    const uint8_t *top, *bottom;
    int mode;
    uint8_t colour;
};

static void ruler_label(const RulerContext &r, int row, int x_abs, int n, int step, bool percent) {
    char text[PANEL_TEXT_LEN];
    int ref_start = trace_get16(r.top, TRC_REF_START), ref_end = trace_get16(r.top, TRC_REF_END);
    // Row numbers keep mode 3 but otherwise use mode 1, so in mode 2 the sample numbers follow
    // mode 2 while the row numbers follow mode 1.
    panel_ruler_label(percent ? r.mode : (r.mode == 3 ? 3 : 1), n, step, ref_start, ref_end, text, sizeof text);
    // Turns an absolute x into an offset from the window's left edge. With 8-pixel cells and left
    // 0, a tick at 56 puts the label at 32, so three characters end just before the tick.
    glyph_text(r.w, row, x_abs - PANEL_RULER_LABEL_CHARS * cell_w() - r.w->left, text);
}

// Sample numbers along a line below the rows, ticks upwards from it.
static void ruler_samples(const RulerContext &r) {
    Window *w = r.w;
    const TraceView &v = r.view;
    long y;
    if (v.display_type == VIEW_TYPE_BANDS)
        y = w->inner_top +
            static_cast<long>(trace_get16(r.bottom, TRC_SPAN_END) - trace_get16(r.top, TRC_SPAN_START) + 1) * v.zoom_y;
    else
        y = w->inner_top +
            static_cast<long>(trace_get16(r.bottom, TRC_SPAN_END) - trace_get16(r.top, TRC_SPAN_END) + 1) *
                v.row_height +
            2;
    // Rows may reach past the window; the line then sits on the last inner pixel row and stays
    // visible.
    y = std::clamp<long>(y, w->inner_top, w->inner_bottom);
    const int zoom = v.zoom_x;
    const long extent = std::min<long>(w->inner_width, static_cast<long>(v.columns) * zoom);
    if (extent > 0) gfx_hline(r.colour, w->page, static_cast<int>(y), w->inner_left, static_cast<int>(extent));
    const int step = r.ds->header ? le_get_s16(r.ds->header + DS_X_STEP) : 1;
    for (long k = 0; k * zoom < w->inner_width && k < v.columns; k++) {
        // Ticks follow the scrolled sample number, not the screen column: with scroll 100, the
        // fourth column is tested as 103, so marks move with the image.
        int n = static_cast<int>(r.ds->scroll + k);
        bool numbered = false;
        int t = panel_ruler_tick(zoom, n, &numbered);
        int x = w->inner_left + static_cast<int>(k * zoom);
        // A tick is shortened to the space above the line, so it cannot rise over the inner top.
        int length = std::min<int>(t, static_cast<int>(y) - w->inner_top);
        if (length > 0) gfx_vline(r.colour, w->page, static_cast<int>(y) - length, x, length);
        if (numbered) ruler_label(r, static_cast<int>(y) - w->inner_top, x, n, step, true);
    }
}

// Row numbers left of the rows: ticks on the image rows (colour bands) or one
// number per waveform row.
static void ruler_rows(const RulerContext &r) {
    Window *w = r.w;
    const TraceView &v = r.view;
    const int ch = cell_h();
    const int step = r.ds->header ? le_get_s16(r.ds->header + DS_Y_STEP) : 1;
    const int top_row = trace_get16(r.top, TRC_ROW);
    if (v.display_type == VIEW_TYPE_BANDS) {
        const int rows = le_get_s16(r.ds->view + VIEW_ROWS);
        for (long k = 0; k * v.zoom_y < w->inner_height && k < rows; k++) {
            int n = top_row + static_cast<int>(k);
            bool numbered = false;
            int t = panel_ruler_tick(v.zoom_y, n, &numbered);
            int y = w->inner_top + static_cast<int>(k * v.zoom_y);
            if (t > 0) gfx_hline(r.colour, w->page, y, w->inner_left, std::min(t, static_cast<int>(w->inner_width)));
            // The number is centred on its tick. Near the top the offset would be negative, which
            // glyph_text rejects, so it is held at 0.
            if (numbered) ruler_label(r, std::max(0, y - w->inner_top - ch / 2), w->inner_left, n, step, false);
        }
        return;
    }
    const int bottom_row = trace_get16(r.bottom, TRC_ROW);
    for (int k = 0;; k++) {
        int n = top_row + k;
        // Centres the text in its row: height 20 with 16-pixel cells puts row k = 2 at 40 + 2 =
        // 42. The loop ends after the bottom row or at the first number that would not fit whole.
        int y = k * v.row_height + (v.row_height - ch) / 2;
        if (n > bottom_row || y + ch > w->inner_height) break;
        ruler_label(r, std::max(0, y), w->inner_left, n, step, false);
    }
}

static void draw_ruler(Window *w, DataSet *ds, int mode) {
    RulerContext r;
    r.w = w;
    r.ds = ds;
    r.mode = mode;
    r.colour = static_cast<uint8_t>(w->normal & 0x0F);
    if (trace_view_read(ds, &r.view) != 0 || r.view.display_type == VIEW_TYPE_FILLED) return;
    r.top = dataset_block(ds, ds->top_trace);
    r.bottom = dataset_block(ds, ds->bottom_trace);
    if (!r.top || !r.bottom) return;
    ruler_samples(r);
    ruler_rows(r);
}

// --- row labels ------------------------------------------------------------------------------

// Comment labels and level tags of the visible rows, each centred on its row;
// a label that would overlap the one above it is left out.
static void draw_row_labels(Window *w, DataSet *ds, const uint8_t *panel) {
    const bool comments = panel[PANEL_TRACE_COMMENT] == 1, tags = panel[PANEL_LEVEL] == 1;
    if (!comments && !tags) return;
    const int cw = cell_w(), ch = cell_h();
    int lines = 0, margin = 0;
    panel_extent(ds, &lines, &margin);
    const int tag_chars = tags ? 4 : 0, ruler_chars = panel[PANEL_RULER] != 0 ? 3 : 0;
    // The margin holds, from left to right, comment, tag and ruler number. A margin of 15 with
    // tags and ruler leaves 15 - 4 - 3 = 8 characters, so tags start 8 cells after the base.
    const int comment_chars = margin - tag_chars - ruler_chars;
    const int base = w->inner_left - margin * cw - w->left; // first label column from the left edge
    // The window's left margin is narrower than the panel asks for, so no labels are drawn.
    if (base < 0) return;
    NodeEntry *t = ds->directory.entries;
    // Starting one cell above the top lets a first label at y = 0 pass the overlap test.
    int last_y = -ch;
    for (int i = ds->top_trace; i >= 0; i = trace_next_shown(t, t[i].next, ds->file)) {
        RowGeometry g;
        if (row_locate(&g, w, ds, i, ROW_PAINT) < 0) {
            // A row that cannot be placed is skipped, but one below the window ends the walk.
            if (row_below_window(&g)) break;
        } else {
            int y = (g.row_top + g.row_bottom + 1) / 2 - ch / 2;
            // The inner maximum keeps the upper limit from falling below 0 in a window shorter
            // than one text line, as std::clamp requires.
            y = std::clamp(y, 0, std::max(0, w->inner_height - ch));
            if (y >= last_y + ch) {
                char text[PANEL_TEXT_LEN], label[PANEL_TEXT_LEN + 2];
                if (comments && panel_comment_label(ds, i, text, sizeof text) == 0 && text[0]) {
                    std::snprintf(label, sizeof label, "%cG%s", PANEL_LABEL_ESCAPE, text);
                    glyph_text(w, y, base, label);
                }
                if (tags && panel_level_tag(ds, i, text, sizeof text) == 0 && text[0]) {
                    std::snprintf(label, sizeof label, "%cG%s", PANEL_LABEL_ESCAPE, text);
                    glyph_text(w, y, base + comment_chars * cw, label);
                }
                last_y = y;
            }
        }
        // Fetched again after the calls above so that the loop step does not use an entries
        // pointer taken before them.
        t = ds->directory.entries;
        // Tested after drawing, so the bottom trace gets its label too.
        if (i == ds->bottom_trace) break;
    }
}

// --- layout ----------------------------------------------------------------------------------

int panel_draw(Window *w, DataSet *ds, int panel_node) {
    if (!w || !ds) return PANEL_DRAW_OK;
    uint8_t *panel = dataset_block(ds, panel_node);
    if (!panel || ds->directory.entries[panel_node].size < NODE_SIZE_PANEL)
        return PANEL_DRAW_OK; // a data set without a readable panel shows none
    const uint16_t none = static_cast<uint16_t>(PANEL_POSITION_NONE);
    // Positions are cleared before the room check: if the window has no room, later cursor and
    // statistics redraws find nothing reserved and write nothing.
    le_put16(panel + PANEL_CURSOR_Y, none);
    le_put16(panel + PANEL_STATS_Y, none);
    le_put16(panel + PANEL_STATS_X, none);
    const int lines = panel_room(w);
    if (lines < 1) return PANEL_DRAW_OK;
    PanelCell cells[PANEL_MAX_CELLS];
    int n = flow_cells(ds, panel, cells);
    char text[PANEL_TEXT_LEN];
    bool stats_placed = false;
    for (int i = 0; i < n; i++) {
        const PanelCell &c = cells[i];
        if (c.line >= lines) continue;
        const int row = cell_row(w, c), col = cell_col(w, c);
        if (c.sw == PANEL_RULER) {
            draw_ruler(w, ds, panel[PANEL_RULER]);
        } else if (c.sw == PANEL_CURSOR) {
            // Only the place is recorded here; cursor_cells needs it set before it will write, so
            // it runs after this loop.
            le_put16(panel + PANEL_CURSOR_Y, static_cast<uint16_t>(row));
        } else if (c.sw == PANEL_RAW || c.sw == PANEL_PARENT || c.sw == PANEL_IMAGE_COMMENT) {
            if (panel_origin_text(ds, c.sw, text, sizeof text) == 0) cell_text(w, row, col, text);
        } else if (trace_switch(c.sw) && !stats_placed) {
            // The first trace cell that fits marks the whole group as placed;
            // panel_draw_trace_lines fills them all at the end.
            le_put16(panel + PANEL_STATS_Y, static_cast<uint16_t>(row));
            le_put16(panel + PANEL_STATS_X, static_cast<uint16_t>(col));
            stats_placed = true;
        }
    }
    draw_row_labels(w, ds, panel);
    cursor_cells(w, ds, panel);
    // Comes last because it is the step whose failure is reported; by then the ruler, origin
    // lines, labels and cursor are already drawn.
    return panel_draw_trace_lines(w, ds, panel);
}
