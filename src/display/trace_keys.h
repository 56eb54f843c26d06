// trace_keys - the key slot of trace-table windows: cursor moves through the
// traces and samples, scrolling by keys and by the scroll bars, and the zoom
// keys.
//
// The handler never moves the cursor itself: it sets the data set's
// selected trace and picked sample, and the window's update slot, which the
// toolkit runs before showing the cursor, moves it there. A move therefore
// redraws only what the cursor covers (and the panel's cursor line); a
// change of the scroll, of the top trace or of a zoom redraws the window.
#pragma once

struct Window;
struct DataSet;

// Key codes the handler reads besides the toolkit's (ui/region.h).
inline constexpr int KEY_CTRL_PGUP = 0x8400, KEY_CTRL_PGDN = 0x7600;
inline constexpr int GREY_KEY_MARK = 0xE0; // low byte of the raw code of a grey cursor-pad key

// The key slot: 1 when the key was handled, 0 when not.
int trace_window_key(Window *w, int key);

// Rows of w that show whole traces (at least 1).
int trace_window_visible_rows(Window *w);
// Samples that fit across w at the view's x zoom (at least 1).
int trace_window_visible_samples(Window *w);
// The largest horizontal scroll: the last sample of the widest trace at the
// right edge (0 when every sample fits).
int trace_window_max_scroll(Window *w, const DataSet *ds);
