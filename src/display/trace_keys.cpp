// The key slot of trace-table windows.
//
// Sections: helpers (trace steps, visible ranges); the key table; after a
// handled key.
#include "display/trace_keys.h"

#include <algorithm>

#include "data/dataset.h"
#include "data/trace_code.h"
#include "display/trace_cursor.h"
#include "display/trace_rows.h"
#include "display/trace_window.h"
#include "display/zoom.h"
#include "platform/le.h"
#include "shell/main_loop.h"
#include "ui/region.h"
#include "ui/window.h"

// --- helpers ---------------------------------------------------------------------------

namespace {

// The shown trace before / after t, or -1.
int prev_trace(DataSet *ds, int t) {
    // Index 0 is the root of the record tree, so zero and negative indexes both mean that there is
    // no trace to start from.
    if (t <= 0) return -1;
    int p = trace_prev_shown(ds->directory.entries, t, ds->file);
    return p > 0 ? p : -1;
}

int next_trace(DataSet *ds, int t) {
    if (t <= 0) return -1;
    // The forward search is handed the entry after t, while the backward search in prev_trace is
    // handed t itself. A negative link ends the list before any search is made.
    int n = ds->directory.entries[t].next;
    if (n < 0) return -1;
    n = trace_next_shown(ds->directory.entries, n, ds->file);
    return n > 0 ? n : -1;
}

// Steps up to n traces back from t (forwards for n < 0); the last trace
// reached, and the number of steps taken in *taken.
int step_back(DataSet *ds, int t, int n, int *taken) {
    // Without a valid start nothing is stepped, but *taken must still be set, because page_up uses
    // the count for its second step.
    if (t <= 0) {
        if (taken) *taken = 0;
        return t;
    }
    // trace_step_shown counts forwards for positive n, hence the sign change: 3 traces back is
    // passed as -3.
    return trace_step_shown(ds->directory.entries, t, -n, ds->file, taken);
}

int16_t view16(const DataSet *ds, int field) { return le_get_s16(ds->view + field); }

int view_columns(const DataSet *ds) { return view16(ds, VIEW_COLUMNS); }

int max_scroll(Window *w, const DataSet *ds) { return trace_window_max_scroll(w, ds); }

// The argument is long so that a scroll plus or minus a whole page is clamped before it is
// narrowed. The upper limit is below the 16-bit column count, so the cast loses nothing.
int16_t clamp_scroll(Window *w, const DataSet *ds, long s) {
    return static_cast<int16_t>(std::clamp<long>(s, 0, max_scroll(w, ds)));
}

// Keeps the picked sample inside the visible samples of the selected trace,
// so that a move onto a shorter (or scrolled) row still shows the cursor.
void settle_pick(Window *w, DataSet *ds) {
    RowGeometry g;
    // A row that cannot be located leaves the picked sample as it was.
    if (ds->selected_trace <= 0 || row_locate(&g, w, ds, ds->selected_trace, ROW_PAINT) < 0) return;
    // With no visible samples the upper bound below would lie under the lower one, which
    // std::clamp does not allow. Otherwise, with first_visible 40 and 100 visible samples, a pick
    // of 150 becomes 139.
    if (g.visible_count <= 0) return;
    ds->picked_sample = static_cast<int16_t>(
        std::clamp<int>(ds->picked_sample, g.first_visible, g.first_visible + g.visible_count - 1));
}

// After the top trace changed: a selected trace that no longer shows moves to the top row.
void keep_selected_shown(Window *w, DataSet *ds) {
    const int top_row = trace_row_number(ds, ds->top_trace);
    const int row = trace_row_number(ds, ds->selected_trace);
    if (top_row < 0) return;
    // With top row 10 and 5 visible rows, rows 10 to 14 keep the selection. A selected trace
    // without a valid row gives a negative number and so moves to the top as well.
    if (row < top_row || row >= top_row + trace_window_visible_rows(w)) ds->selected_trace = ds->top_trace;
}

// The view's rows that do not fit the window: the range of the vertical thumb.
int hidden_rows(Window *w, const DataSet *ds) {
    return std::max(0, view16(ds, VIEW_ROWS) - trace_window_visible_rows(w));
}

// The selection goes back from the cursor by the steps the top trace really took, which keeps the
// cursor at the same height in the window. If only 3 traces lie above a window of 8 rows, both
// move by 3.
void page_up(Window *w, DataSet *ds) {
    int taken = 0;
    ds->top_trace = static_cast<int16_t>(step_back(ds, ds->top_trace, trace_window_visible_rows(w), &taken));
    ds->selected_trace = static_cast<int16_t>(step_back(ds, ds->cursor_trace, taken, nullptr));
}

// The bottom trace is the one recorded by the last paint. It becomes the new top row, so one row
// of the old page stays in sight; before a paint has recorded one, nothing moves.
void page_down(DataSet *ds) {
    if (ds->bottom_trace <= 0) return;
    ds->top_trace = ds->selected_trace = ds->bottom_trace;
}

// Top trace at row offset `row` from the first trace.
void top_at_row(DataSet *ds, int row) {
    if (ds->first_trace <= 0) return;
    // The negated row makes step_back go forwards; row 0 gives the first trace itself.
    ds->top_trace = static_cast<int16_t>(step_back(ds, ds->first_trace, -row, nullptr));
}

// The key that was typed, as a letter: a lower-case letter arrives upper-cased.
bool typed_lower(int key) {
    // The low byte of the raw code holds the character: for key 'M' (77) a raw 'm' (109) matches,
    // as 77 + 32 = 109.
    const int raw = main_loop_last_raw_key() & 0xFF;
    return raw == key + ('a' - 'A');
}

// Moves the pick by dt traces (-1 previous, 1 next, 0 none) and ds samples,
// within the rows and the visible samples.
void move_pick(Window *w, DataSet *ds, const RowGeometry *g, bool located, int dt, int dsample) {
    // Each move starts from the cursor, not from an earlier selection, so a direction that is not
    // moved or is blocked stays at the cursor's place.
    ds->selected_trace = ds->cursor_trace;
    ds->picked_sample = ds->cursor_sample;
    // The top and bottom traces stop the move: cursor keys never scroll the rows.
    if (dt < 0 && ds->cursor_trace != ds->top_trace) {
        int t = prev_trace(ds, ds->cursor_trace);
        if (t > 0) ds->selected_trace = static_cast<int16_t>(t);
    } else if (dt > 0 && ds->cursor_trace != ds->bottom_trace) {
        int t = next_trace(ds, ds->cursor_trace);
        if (t > 0) ds->selected_trace = static_cast<int16_t>(t);
    }
    // The sample range in g belongs to the cursor's row and means nothing unless that row was
    // located. A step outside the range is dropped, while a trace step made by the same key still
    // counts.
    if (dsample != 0 && located) {
        int s = ds->cursor_sample + dsample;
        if (s >= g->first_visible && s < g->first_visible + g->visible_count)
            ds->picked_sample = static_cast<int16_t>(s);
    }
    // The new row may show other samples than the range just tested, so the pick is fitted again
    // to the selected trace.
    settle_pick(w, ds);
}

// This compares the whole raw code, not its low byte. For a mouse code the low byte is no typed
// letter, so the zoom keys then ignore the letter case and zoom in.
bool mouse_raw() {
    const int raw = main_loop_last_raw_key();
    return raw >= MOUSE_PRESS && raw <= MOUSE_HOLD_RIGHT;
}

// Pick at the pointer on a press inside the rows: the toolkit reports a drag
// only while the button is held, and a short click must move the cursor too.
bool pick_at_pointer(Window *w) {
    int y = 0, x = 0;
    mouse_position(&y, &x);
    if (!point_in_inner(w, y, x)) return false;
    // The pointer position is in screen coordinates, but window_hit takes it relative to the inner
    // area.
    window_hit(w, y - w->inner_top, x - w->inner_left);
    return true;
}

} // namespace

int trace_window_visible_rows(Window *w) {
    DataSet *ds = trace_window_dataset(w);
    TraceView v;
    if (!ds || trace_view_read(ds, &v) != 0) return 1;
    const int h = w->inner_height;
    int n;
    // trace_view_read raises both zooms and the row height to at least 1, so the divisions cannot
    // meet a zero.
    switch (v.display_type) {
    case VIEW_TYPE_BANDS:
        n = h / v.zoom_y;
        break;
    case VIEW_TYPE_FILLED:
        // Filled rows overlap, each starting FILLED_ROW_STEP (3) pixels below the one before. With
        // h = 100 and row height 40, 59 / 3 + 1 = 20 rows fit, the last ending at 19 x 3 + 40 =
        // 97.
        n = h > v.row_height ? (h - 1 - v.row_height) / FILLED_ROW_STEP + 1 : 0;
        break;
    default:
        n = h / v.row_height;
        break;
    }
    // A window too low for one row still counts as one, so that paging always asks for at least
    // one step.
    return std::max(n, 1);
}

int trace_window_visible_samples(Window *w) {
    DataSet *ds = trace_window_dataset(w);
    TraceView v;
    if (!ds || trace_view_read(ds, &v) != 0) return 1;
    return std::max(w->inner_width / v.zoom_x, 1);
}

// --- the key table ------------------------------------------------------------------------

int trace_window_max_scroll(Window *w, const DataSet *ds) {
    // Scroll is counted in samples, not pixels: 512 columns with 320 visible give a limit of 192.
    return std::max(0, view_columns(ds) - trace_window_visible_samples(w));
}

int trace_window_key(Window *w, int key) {
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !ds->view) return 0;
    // Grey Home, End, PgUp and PgDn move the view, not the cursor.
    if ((main_loop_last_raw_key() & 0xFF) == GREY_KEY_MARK) {
        // Only these four keys are translated; another key with the mark, such as an arrow, keeps
        // its cursor move.
        switch (key) {
        case KEY_HOME:
            key = KEY_CTRL_HOME;
            break;
        case KEY_END:
            key = KEY_CTRL_END;
            break;
        case KEY_PGUP:
            key = KEY_CTRL_PGUP;
            break;
        case KEY_PGDN:
            key = KEY_CTRL_PGDN;
            break;
        default:
            break;
        }
    }
    // g starts zeroed because row_locate is not called when there is no cursor trace, yet
    // move_pick is still passed its address.
    RowGeometry g{};
    bool located = ds->cursor_trace > 0 && row_locate(&g, w, ds, ds->cursor_trace, ROW_PAINT) >= 0;
    // A cursor trace that is out of the window is replaced first, so that a move starts from a
    // visible row. If rows 10 to 20 were painted, a cursor on row 25 goes to the bottom trace and
    // one on row 4, or without a row, to the top trace.
    if (!located && ds->first_trace > 0) {
        const int row = trace_row_number(ds, ds->cursor_trace);
        const int replacement =
            row >= 0 && row > ds->bottom_row && ds->bottom_trace > 0 ? ds->bottom_trace : ds->top_trace;
        if (replacement > 0) {
            ds->cursor_trace = static_cast<int16_t>(replacement);
            located = row_locate(&g, w, ds, ds->cursor_trace, ROW_PAINT) >= 0;
        }
    }
    // These must be saved before the switch; comparing them afterwards decides whether the window
    // is redrawn.
    const int16_t old_scroll = ds->scroll, old_top = ds->top_trace;
    int mouse_y = 0, mouse_x = 0;
    switch (key) {
    case 'M':
        zoom_step(w, typed_lower('M') && !mouse_raw() ? ZoomStep::out : ZoomStep::in);
        break;
    case 'm':
        zoom_step(w, ZoomStep::out);
        break;
    case 'X':
        zoom_step(w, typed_lower('X') && !mouse_raw() ? ZoomStep::x_out : ZoomStep::x_in);
        break;
    case 'x':
        zoom_step(w, ZoomStep::x_out);
        break;
    case 'Y':
        zoom_step(w, typed_lower('Y') && !mouse_raw() ? ZoomStep::y_out : ZoomStep::y_in);
        break;
    case 'y':
        zoom_step(w, ZoomStep::y_out);
        break;
    case KEY_HOME:
        move_pick(w, ds, &g, located, -1, -1);
        break;
    case KEY_PGUP:
        move_pick(w, ds, &g, located, -1, 1);
        break;
    case KEY_END:
        move_pick(w, ds, &g, located, 1, -1);
        break;
    case KEY_PGDN:
        move_pick(w, ds, &g, located, 1, 1);
        break;
    case KEY_UP:
        move_pick(w, ds, &g, located, -1, 0);
        break;
    case KEY_DOWN:
        move_pick(w, ds, &g, located, 1, 0);
        break;
    case KEY_LEFT:
        move_pick(w, ds, &g, located, 0, -1);
        break;
    case KEY_RIGHT:
        move_pick(w, ds, &g, located, 0, 1);
        break;
    case KEY_CTRL_LEFT:
        ds->scroll = clamp_scroll(w, ds, ds->scroll - 1L);
        break;
    case KEY_CTRL_RIGHT:
        ds->scroll = clamp_scroll(w, ds, ds->scroll + 1L);
        break;
    case KEY_CTRL_HOME:
        ds->selected_trace = ds->top_trace = ds->first_trace;
        ds->scroll = 0;
        break;
    case KEY_CTRL_END:
        ds->scroll = 0;
        ds->selected_trace = ds->last_trace;
        // One step less than a page puts the last trace on the bottom row: with 10 visible rows
        // the top trace is 9 steps back. A shorter table stops at the earliest trace reached.
        ds->top_trace = static_cast<int16_t>(step_back(ds, ds->last_trace, trace_window_visible_rows(w) - 1, nullptr));
        break;
    case KEY_CTRL_PGUP:
        page_up(w, ds);
        break;
    case KEY_CTRL_PGDN:
        page_down(ds);
        break;
    case KEY_CTRL_UP:
    case KEY_CTRL_DOWN: {
        int t = key == KEY_CTRL_UP ? prev_trace(ds, ds->top_trace)
                                   : (ds->top_trace != ds->last_trace ? next_trace(ds, ds->top_trace) : -1);
        if (t > 0) ds->top_trace = ds->selected_trace = static_cast<int16_t>(t);
        break;
    }
    case KEY_VTRACK_PRESS:
        mouse_position(&mouse_y, &mouse_x);
        // A press on the thumb moves nothing yet; the view follows in the release case, which
        // switches the release report off again.
        if (vscroll_on_thumb(w, mouse_y, mouse_x)) {
            vscroll_release_enable(w, 1);
        } else {
            // Beside the thumb, the pointer is mapped to a row of the whole table and the view
            // pages towards it. In 200 rows, 30 percent is row 60: with 10 visible rows, top row
            // 70 pages up, 20 pages down and 55 stays.
            const long target = static_cast<long>(view16(ds, VIEW_ROWS)) * vscroll_percent(w, mouse_y, mouse_x) / 100;
            const int top_row = trace_row_number(ds, ds->top_trace);
            if (target < top_row)
                page_up(w, ds);
            else if (target > top_row + trace_window_visible_rows(w) - 1)
                page_down(ds);
        }
        break;
    case KEY_VTRACK_RELEASE:
        mouse_position(&mouse_y, &mouse_x);
        // The release is scaled by the hidden rows, not all rows, so that the end of the track
        // still shows a full page: 200 rows with 20 visible give 180, and 50 percent puts row 90
        // on top.
        top_at_row(
            ds, static_cast<int>(static_cast<long>(hidden_rows(w, ds)) * vscroll_percent(w, mouse_y, mouse_x) / 100));
        vscroll_release_enable(w, 0);
        break;
    case KEY_HTRACK_PRESS:
        mouse_position(&mouse_y, &mouse_x);
        if (hscroll_on_thumb(w, mouse_y, mouse_x)) {
            hscroll_release_enable(w, 1);
        } else {
            const long target = static_cast<long>(view_columns(ds)) * hscroll_percent(w, mouse_y, mouse_x) / 100;
            const int visible = trace_window_visible_samples(w);
            if (target < ds->scroll)
                ds->scroll = clamp_scroll(w, ds, static_cast<long>(ds->scroll) - visible);
            else if (target > ds->scroll)
                ds->scroll = clamp_scroll(w, ds, static_cast<long>(ds->scroll) + visible);
        }
        break;
    case KEY_HTRACK_RELEASE:
        mouse_position(&mouse_y, &mouse_x);
        // Here the percentage is of all columns and the clamp cuts the end: 80 percent of 500 is
        // 400, which becomes 200 when 300 samples are visible.
        ds->scroll =
            clamp_scroll(w, ds, static_cast<long>(view_columns(ds)) * hscroll_percent(w, mouse_y, mouse_x) / 100);
        hscroll_release_enable(w, 0);
        break;
    case MOUSE_DRAG:
        break; // the hit test has picked already
    case MOUSE_PRESS:
        // A press outside the inner area is reported as not handled and skips the work after the
        // switch.
        if (!pick_at_pointer(w)) return 0;
        break;
    default:
        return 0;
    }

    // --- after a handled key ---------------------------------------------------------------
    trace_window_row_height(ds);
    // The order matters: the selected trace is settled first, since settle_pick fits the sample to
    // that trace, and both are final before the redraw. A plain cursor move changes neither value
    // and skips this.
    if (ds->scroll != old_scroll || ds->top_trace != old_top) {
        keep_selected_shown(w, ds);
        settle_pick(w, ds);
        trace_window_redraw_all(w);
    }
    trace_window_refresh_panel(w);
    int anchor_trace = 0, anchor_sample = 0;
    if (cursor_anchor_of(ds, &anchor_trace, &anchor_sample)) {
        TracePosition p;
        if (trace_position(w, ds, anchor_trace, anchor_sample, &p)) {
            // trace_position also succeeds for a place out of view, where x is -1 and y may lie
            // beyond the window, so both are clamped to the inner area. When it fails, the old
            // work values stay.
            w->work[0] = static_cast<int16_t>(std::clamp<int>(p.y, 0, w->inner_height));
            w->work[1] = static_cast<int16_t>(std::clamp<int>(p.x, 0, w->inner_width));
        }
    }
    return 1;
}
