// window - window records, the window pool and stack, the redraw cycle,
// frames, clearing, scrolling, saving and restoring the screen under a window,
// and the text writer with its attribute escapes.
//
// Every screen object is a Window on the stack. Geometry is kept in pixels and
// truncated to whole character cells; text modes place everything in cells
// through the BIOS, graphics modes draw text from the font and save the area
// under a window plane by plane. A window's behaviour comes from its handler
// slots, copied from a static template; callers go through the window_*
// wrappers, which stand in the no-op for an empty slot.
#pragma once
#include <cstdint>

struct Window;
struct Menu;
struct HotRegion;

// Handler slots. Positions given to the hit-test slot are pixels relative to
// the window's inner top-left corner.
using WindowProc = int (*)(Window *w);
using WindowKeyProc = int (*)(Window *w, int key);
using WindowHitProc = int (*)(Window *w, int y, int x);

struct Window {
    uint16_t flags;                   // WF_* bits
    uint8_t redraw;                   // WR_* bits; 0x20 or more = needs drawing
    uint8_t state;                    // WS_* bits
    uint16_t hotkey;                  // Alt-digit code 0x7800..0x8000 assigned to the window, or 0
    uint8_t page;                     // video page the window lives on
    int16_t top, left, bottom, right; // outer rectangle, pixels, inclusive
    int16_t height, width;            // outer size, pixels
    int16_t inner_top, inner_left, inner_bottom, inner_right, inner_height, inner_width;
    int16_t saved_top, saved_left, saved_height, saved_width; // for maximise / restore
    HotRegion *regions;                                       // mouse regions of the decorations, or null
    uint8_t highlight, normal, emphasis, current;             // attributes: background high nibble
    uint8_t *under;                                           // screen contents saved under the window, or null
    int16_t under_top, under_left, under_height, under_width; // what `under` covers, pixels
    uint8_t under_text;                                       // 1 = `under` holds text cells, 0 = graphics planes
    uint8_t hot_x, hot_y;                                     // graphics pointer hot spot
    const uint16_t *pointer_shape;                 // 16 screen-mask words then 16 pointer-mask words, or null
    uint16_t default_keys[5];                      // keys of mouse events 0x280..0x284 when no region matches
    WindowProc open_slot;                          // called once the window has been pushed
    WindowProc close_slot;                         // called when the slot is released with WS_CONTENTS set
    WindowProc draw_slot;                          // draws the contents; status passed on by redraw_all
    WindowKeyProc key_slot;                        // offered every key first; non-zero = consumed
    WindowProc item_draw_slot;                     // redraws the current item in the current attribute
    WindowHitProc hit_slot;                        // non-zero when a held button at (y, x) is a drag
    WindowProc pointer_slot;                       // non-zero when there is a current item (offset stored below)
    WindowProc title_slot;                         // fills ui_text with the title; non-zero when there is one
    Menu *menu;                                    // menu windows: the Menu shown; content windows: unused
    void *context;                                 // owner's record: Form, ListDescriptor, data set ...
    int16_t pointer_x, pointer_y;                  // current item's offset from the inner top-left
    int16_t work[2];                               // owner-defined
    int16_t hthumb_index, hthumb_top, hthumb_left; // remembered horizontal thumb
    int16_t vthumb_index, vthumb_top, vthumb_left; // remembered vertical thumb
};

// A window initialised in static data and copied by window_new.
using WindowTemplate = Window;

// Where a window goes: its outer rectangle in pixels, snapped to cells and
// clipped to the screen as window_layout leaves it.
struct WindowPlace {
    int16_t top, left, height, width;
};
// The place window_layout makes of template t put at (top, left) with that size.
WindowPlace window_place(const WindowTemplate *t, int top, int left, int height, int width);

// Flags word, low byte.
inline constexpr uint16_t WF_TALL = 0x0001;         // inner area taller than one cell width (computed)
inline constexpr uint16_t WF_ZOOM = 0x0002;         // zoom buttons
inline constexpr uint16_t WF_SIZE_BUTTONS = 0x0004; // maximise and half-size buttons
inline constexpr uint16_t WF_RESIZABLE = 0x0008;
inline constexpr uint16_t WF_MOVABLE = 0x0010;
inline constexpr uint16_t WF_CLOSE_BOX = 0x0020;
inline constexpr uint16_t WF_HSCROLL = 0x0040;
inline constexpr uint16_t WF_VSCROLL = 0x0080;
// High byte.
inline constexpr uint16_t WF_MODAL = 0x0100;  // clicks outside are no window switch; Alt-digits shifted
inline constexpr uint16_t WF_SIDES = 0x1800;  // left and right borders
inline constexpr uint16_t WF_BOTTOM = 0x2000; // bottom border
inline constexpr uint16_t WF_TOP = 0x4000;    // top border with the title
inline constexpr uint16_t WF_MENU = 0x8000;   // menu window
// The frame of every dialog: a modal window framed on all sides, with the
// close box, that can be moved.
inline constexpr uint16_t WF_DIALOG = WF_MOVABLE | WF_CLOSE_BOX | WF_MODAL | WF_SIDES | WF_BOTTOM | WF_TOP;

// Redraw byte.
inline constexpr uint8_t WR_CLEAR = 0x80, WR_CONTENTS = 0x40, WR_FRAME = 0x20, WR_ALL = 0xE0;
// State byte.
inline constexpr uint8_t WS_IN_USE = 0x80, WS_ACTIVE = 0x40, WS_CONTENTS = 0x08, WS_OVERLAPPED = 0x04;

inline constexpr int WINDOW_POOL_SIZE = 20;
inline constexpr int WINDOW_STACK_SIZE = 22;
// Row offsets of text_out that address the frame rows.
inline constexpr int TEXT_ROW_TOP = 0x4000, TEXT_ROW_BOTTOM = 0x2000;
// Bytes per plane above which a graphics window saves nothing under it.
inline constexpr long WINDOW_SAVE_LIMIT = 16000;
// The escape character that starts attribute sequences in texts.
inline constexpr char TEXT_ESC = 27;

// The shared text buffer: titles, labels and prompts are assembled here.
inline constexpr int UI_TEXT_SIZE = 256;
extern char ui_text[UI_TEXT_SIZE];

// --- screen ----------------------------------------------------------------
// Cell size and screen size come from the configuration (MODE).
int cell_w();
int cell_h();
int screen_w();
int screen_h();
// The configured mode is a text mode (3 or below).
bool video_text_mode();
// Sets the configured video mode when it differs from the one set; returns 1
// when the mode was (re)set (the screen is then blank), else 0.
int video_apply_mode();
// The mode set by the window layer, or -1 before the first redraw.
int video_current_mode();

// --- pool and stack ----------------------------------------------------------
// Releases every slot in use (close slots run) and empties the stack
// (start-up and tests).
void window_system_reset();
// Copies the template into the first free pool slot; returns it, or null when
// all 20 slots are taken.
Window *window_new(const WindowTemplate *t);
// Frees a pool slot in use (close slot first when WS_CONTENTS is set).
void window_release(Window *w);
// Puts w on top; returns the new top index, -1 when 22 windows are stacked.
int window_push(Window *w);
// Removes the highest stacked entry of w; returns the new top index, or -1
// when w is not stacked (nothing changes then).
int window_remove(Window *w);
// Restores the screen under the current window, removes it and, with
// `release`, frees its slot; returns what the restore returned (1 restored,
// 0 nothing saved), -1 when the stack is empty.
int window_close(int release);
// Moves a stacked window to the top; 0, or -1 for the bottom window or one not stacked.
int window_raise(Window *w);
// Highest stack index holding w, or -1.
int window_index(const Window *w);
int window_top_index();       // -1 when the stack is empty
Window *window_at(int index); // null outside 0..top
Window *window_current();     // the top entry or null
// Bumped whenever the stack changes (the main loop resets the pointer then).
unsigned window_stack_generation();
// Recomputes the overlapped bits of every stacked window.
void window_overlaps_update();
// Marks every stacked window for full redraw.
void window_mark_all();

// --- geometry ----------------------------------------------------------------
// Snaps to cells, clips to the screen and computes the inner area.
void window_layout(Window *w);
// Optional hook asked for the rows and columns the information panel takes in
// a window with a positive hotkey (set by the data subsystem); null = none.
extern void (*window_panel_extent)(Window *w, int *rows, int *cols);
int rect_overlap(const Window *a, const Window *b);          // 1 when different windows intersect
int rect_contains(const Window *inner, const Window *outer); // 1 when inner lies in outer
// 0 outside the outer rectangle; otherwise POINT_INSIDE plus POINT_* band bits.
int point_in_window(const Window *w, int y, int x);
inline constexpr int POINT_INSIDE = 1, POINT_TOP_BAND = 2, POINT_BOTTOM_BAND = 4, POINT_LEFT_BAND = 8,
                     POINT_RIGHT_BAND = 16;
// 1 when the absolute pixel lies in the inner area.
int point_in_inner(const Window *w, int y, int x);

// --- drawing -------------------------------------------------------------------
// Draws every window that needs it, bottom first; returns the last non-zero
// status of a draw slot.
int redraw_all();
// Draws one window (save under, clear, contents, frame as marked).
int window_draw(Window *w);
void window_frame(Window *w);
void window_clear(Window *w);
// Scrolls the inner area by n lines: n < 0 up, n > 0 down.
void window_scroll(Window *w, int n);
// 0 saved; -1 no video mode yet, already saved, over the size limit or out of memory.
int window_save_under(Window *w);
// 1 restored and freed; 0 nothing was saved (lower overlapping windows of a
// window with a menu are marked for full redraw instead).
int window_restore_under(Window *w);
// Arrangement hook run by redraw_all after the video mode (window manager).
extern void (*window_arrange_hook)();

// Open slot of content windows whose draw slot paints everything: marks the
// contents present (WS_CONTENTS) so that the redraw cycle draws them; 0.
int window_open_contents(Window *w);
// Slot wrappers: the no-op (0) for an empty slot.
int window_open(Window *w);
int window_call_draw(Window *w);
int window_key(Window *w, int key);
int window_item_draw(Window *w);
int window_hit(Window *w, int y, int x);
int window_pointer(Window *w);
int window_title(Window *w);

// --- text ------------------------------------------------------------------------
// Writes text in window w (see the escapes in window_text.cpp): row offset
// TEXT_ROW_TOP / TEXT_ROW_BOTTOM for the frame rows, else pixels below the
// inner top; column offset in pixels.
void text_out(Window *w, int row, int col, const char *text);
// Writes `count` copies of a character at a cell; cells outside 51 x 81 are dropped.
void cell_out(int page, int row, int col, uint8_t ch, uint8_t attr, int count);
// Draws the font glyph `count` times side by side at a pixel position.
void glyph_out(int page, int y, int x, uint8_t ch, uint8_t attr, int count);
// Characters of a text that take room (escape sequences count as nothing).
int text_visible_length(const char *text);
