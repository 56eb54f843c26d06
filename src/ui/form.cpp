// Forms: placement, drawing, field navigation, typing and validation.
#include "ui/form.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "shell/main_loop.h"
#include "shell/messages.h"
#include "ui/desktop.h"
#include "ui/region.h"

// Placed by form_open before each pair.
WindowTemplate g_form_template = {
    .flags = WF_DIALOG | WF_RESIZABLE,
    .redraw = WR_ALL,
    .state = WS_IN_USE,
    .top = 70,
    .left = 16,
    .height = 196,
    .width = 560,
    .regions = g_standard_regions,
    .current = 30,
    .default_keys = {MOUSE_PRESS, MOUSE_RELEASE},
    .open_slot = form_open_slot,
    .close_slot = form_close_slot,
    .draw_slot = form_draw,
    .key_slot = form_key,
    .item_draw_slot = form_item_draw,
    .hit_slot = form_pointed,
    .pointer_slot = form_pointer,
    .title_slot = form_title,
};

// One buffer serves whichever form is in front, so it must be emptied when the field or the form
// changes. g_edit[g_edit_len] is kept at zero.
static char g_edit[FORM_EDIT_MAX + 1]; // edit text of the current field
static int g_edit_len = 0;

const char *form_edit_text() { return g_edit; }

static void edit_clear() {
    g_edit[0] = 0;
    g_edit_len = 0;
}

// --- formats ---------------------------------------------------------------------

enum class FieldType : char { Long = 'l', Int = 'd', Float = 'f', Char = 'c', Text = 's', Other = '?' };

// What the field code needs from a printf-style format; the format itself is never passed to
// printf.
struct FieldFormat {
    int width;     // the number right after "%"; limits typing
    int precision; // -1 when not given
    FieldType type;
};

// "%8.2f" gives width 8, precision 2, Float. The letters are tried in a fixed order with "l"
// before "d", so "%6ld" is Long, not Int. They are looked for in the whole format, so other text
// in it can decide the type.
static FieldFormat parse_format(const char *fmt) {
    FieldFormat f{0, -1, FieldType::Other};
    const char *p = std::strchr(fmt, '%');
    if (p) {
        ++p;
        while (*p >= '0' && *p <= '9') f.width = f.width * 10 + (*p++ - '0');
        if (*p == '.') {
            f.precision = 0;
            ++p;
            while (*p >= '0' && *p <= '9') f.precision = f.precision * 10 + (*p++ - '0');
        }
    }
    // The first of these letters found in the format decides the type.
    for (char c : {'l', 'd', 'f', 'c', 's'})
        if (std::strchr(fmt, c)) {
            f.type = static_cast<FieldType>(c);
            break;
        }
    // Typing stops at the width, so this cap keeps the text inside g_edit.
    if (f.width > FORM_EDIT_MAX) f.width = FORM_EDIT_MAX;
    return f;
}

static Form *form_of(Window *w) { return w ? static_cast<Form *>(w->context) : nullptr; }

// For a Text field, minimum is no limit but a list of message numbers ending in 0, and the value
// is then an index into it. Null or an empty list means free text.
static const uint16_t *choices_of(const FormField &fd) {
    auto *c = static_cast<const uint16_t *>(fd.minimum);
    return c && c[0] != 0 ? c : nullptr;
}

// Formats the stored value of a field (right-aligned in its width).
static void format_value(const FormField &fd, char *out, std::size_t n) {
    FieldFormat f = parse_format(fd.format);
    // A field without a variable shows question marks, and form_store refuses to store into it.
    if (!fd.value) {
        std::snprintf(out, n, "???");
        return;
    }
    switch (f.type) {
    case FieldType::Char:
        std::snprintf(out, n, "%*c", f.width, *static_cast<const char *>(fd.value));
        break;
    case FieldType::Int:
        std::snprintf(out, n, "%*d", f.width, *static_cast<const int16_t *>(fd.value));
        break;
    case FieldType::Long:
        std::snprintf(out, n, "%*ld", f.width, static_cast<long>(*static_cast<const int32_t *>(fd.value)));
        break;
    case FieldType::Float: {
        double v = *static_cast<const float *>(fd.value);
        if (f.precision >= 0)
            std::snprintf(out, n, "%*.*f", f.width, f.precision, v);
        else
            std::snprintf(out, n, "%*f", f.width, v);
        break;
    }
    case FieldType::Text:
        if (const uint16_t *c = choices_of(fd)) {
            // The walk stops at the list's end, so a stored index past it is never used to read.
            // With the list {101, 102, 0}, index 1 shows text 102, while index 5 stops at k = 2
            // and shows blanks, as a negative index does.
            int index = *static_cast<const int16_t *>(fd.value), k = 0;
            while (c[k] != 0 && k < index) ++k;
            std::snprintf(out, n, "%*s", f.width, index >= 0 && c[k] != 0 ? msg_text(c[k]) : "");
        } else {
            std::snprintf(out, n, "%*s", f.width, static_cast<const char *>(fd.value));
        }
        break;
    default:
        std::snprintf(out, n, "???");
        break;
    }
}

// --- placement and drawing ----------------------------------------------------------

void form_place(Window *t, int height) {
    const int cw = cell_w(), ch = cell_h();
    const Window &d = g_desktop_template;
    Window *c = window_current();
    int width = d.right - t->left - 5 * cw; // uses the left edge of the previous placement
    int top = (c ? c->top : d.top) + 5 * ch;
    // A form that would reach the desktop's bottom is moved up to end two rows above it. With
    // 16-pixel rows, an inner bottom of 480 and a height of 400, a top of 96 becomes 480 - 400 -
    // 32 = 48. The left edge is treated the same way below.
    if (top + height >= d.inner_bottom) top = d.inner_bottom - height - 2 * ch;
    int left = (c ? c->left : d.left) + 3 * cw;
    if (left + width >= d.inner_right) left = d.inner_right - width - 2 * cw;
    // Comes after the moves above, which go negative for a form larger than the desktop.
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    t->top = static_cast<int16_t>(top);
    t->left = static_cast<int16_t>(left);
    t->height = static_cast<int16_t>(height);
    t->width = static_cast<int16_t>(width);
    window_layout(t);
}

// Prepares the shared template for this form; it doesn't open the window itself.
void form_open(Form *f) {
    Window &t = g_form_template;
    // One row more than the fields need for the help line, so that it never
    // covers a field on the last row.
    int rows = f->field_count + 7;
    // Five fields ask for 12 rows, but a field on row 12 raises that to 16.
    for (int i = 0; i < f->field_count; ++i)
        if (f->fields[i].row + 4 > rows) rows = f->fields[i].row + 4;
    // The window keeps this pointer and the slots write through it, so the form must outlive the
    // window.
    t.context = f;
    form_place(&t, rows * cell_h());
    t.highlight = 0;
}

// Pads to the full width so that a shortened text leaves no old characters behind. Fields other
// than the current one get blanks.
static void draw_edit_area(Window *w, int i) {
    Form *f = form_of(w);
    const FormField &fd = f->fields[i];
    FieldFormat ff = parse_format(fd.format);
    char buf[FORM_EDIT_MAX + 2];
    std::snprintf(buf, sizeof buf, "%-*s", ff.width, i == f->current ? g_edit : "");
    text_out(w, fd.row * cell_h(), (fd.end + 2) * cell_w(), buf);
}

// Draws label and stored value as one 80-character line, then the edit area over it. The value is
// copied last and wins where it meets a long label.
void form_field_draw(Window *w, int i) {
    Form *f = form_of(w);
    if (!f || i < 0 || i >= f->field_count) return;
    const FormField &fd = f->fields[i];
    char line[81];
    std::memset(line, ' ', 80);
    line[80] = 0;
    const char *label = msg_text(fd.label);
    for (int k = 0; k < 80 && label[k]; ++k) line[k] = label[k];
    char value[128];
    format_value(fd, value, sizeof value);
    // The value ends just before column fd.end: with end 30 and width 8 it fills columns 22 to 29,
    // and the edit area starts at 32.
    int start = fd.end - parse_format(fd.format).width;
    if (start < 0) start = 0;
    for (int k = 0; value[k] && start + k < 80; ++k) line[start + k] = value[k];
    text_out(w, fd.row * cell_h(), fd.column * cell_w(), line);
    draw_edit_area(w, i);
}

// The help line of the current field on the last text row, cut to the inner width.
static void draw_help(Window *w) {
    Form *f = form_of(w);
    const int cw = cell_w(), ch = cell_h();
    int cols = w->inner_width / cw, rows = w->inner_height / ch;
    if (cols <= 0 || rows <= 0 || f->field_count <= 0) return;
    // Falls back to the first field's help when the current index is out of range.
    int i = f->current >= 0 && f->current < f->field_count ? f->current : 0;
    char line[UI_TEXT_SIZE];
    if (cols > UI_TEXT_SIZE - 1) cols = UI_TEXT_SIZE - 1;
    std::memset(line, ' ', static_cast<std::size_t>(cols));
    line[cols] = 0;
    const char *help = msg_text(f->fields[i].help);
    for (int k = 0; k < cols && help[k]; ++k) line[k] = help[k];
    // The help is drawn in the normal attribute whatever the caller has set, and the caller's
    // attribute is put back.
    uint8_t keep = w->current;
    w->current = w->normal;
    text_out(w, (rows - 1) * ch, 0, line);
    w->current = keep;
}

int form_draw(Window *w) {
    Form *f = form_of(w);
    if (!f) return 0;
    // A full repaint drops text typed but not yet entered.
    edit_clear();
    w->current = w->normal;
    for (int i = 0; i < f->field_count; ++i) form_field_draw(w, i);
    draw_help(w);
    return 0;
}

// --- slots ----------------------------------------------------------------------------

int form_open_slot(Window *w) {
    Form *f = form_of(w);
    if (f) {
        // A form opened again starts on its first field, not where it was left.
        f->current = 0;
        f->pointed = 0;
    }
    edit_clear();
    w->state |= WS_CONTENTS;
    return 0;
}

int form_close_slot(Window *w) {
    w->state &= static_cast<uint8_t>(~WS_CONTENTS);
    return 0;
}

// Redraws just the edit area; label and value stay as they are.
int form_item_draw(Window *w) {
    Form *f = form_of(w);
    if (f && f->current >= 0 && f->current < f->field_count) draw_edit_area(w, f->current);
    return 0;
}

// Puts the pointer after the last typed character, on the bottom pixel line of the row. With 8 by
// 16 cells, end 30, row 4 and three characters typed, that is x = 35 * 8 = 280 and y = 5 * 16 - 1
// = 79.
int form_pointer(Window *w) {
    Form *f = form_of(w);
    if (!f || f->current < 0 || f->current >= f->field_count) return 0;
    const FormField &fd = f->fields[f->current];
    w->pointer_x = static_cast<int16_t>((fd.end + g_edit_len + 2) * cell_w());
    w->pointer_y = static_cast<int16_t>((fd.row + 1) * cell_h() - 1);
    return 1;
}

// Leaves the title in the shared ui_text buffer; 0 means the form has none.
int form_title(Window *w) {
    Form *f = form_of(w);
    if (!f || f->title <= 0) return 0;
    std::snprintf(ui_text, UI_TEXT_SIZE, "%s", msg_text(f->title));
    return 1;
}

// Picks, on the row under y, the rightmost field that starts left of x. With fields at columns 2
// and 40 and 8-pixel cells, x = 400 picks the second and x = 100 the first. When none fits,
// pointed becomes -1, which form_goto takes as no move. Returns whether the field differs from the
// current one.
int form_pointed(Window *w, int y, int x) {
    Form *f = form_of(w);
    if (!f) return 0;
    const int cw = cell_w(), ch = cell_h();
    int best = -1, best_start = -1;
    for (int i = 0; i < f->field_count; ++i) {
        const FormField &fd = f->fields[i];
        int start = fd.column * cw;
        if (y < fd.row * ch || y > fd.row * ch + ch - 1 || start >= x) continue;
        if (start > best_start) {
            best = i;
            best_start = start;
        }
    }
    f->pointed = static_cast<int16_t>(best);
    return best != f->current;
}

// Looks only along the current field's own row or column, so fields must share exact positions to
// be reachable by arrows. Fields without a menu are passed over. Returns the nearest field's
// index, or -1.
int form_neighbour(Window *w, int key) {
    Form *f = form_of(w);
    if (!f || f->current < 0 || f->current >= f->field_count) return -1;
    const FormField &cur = f->fields[f->current];
    int best = -1, best_dist = 0;
    for (int i = 0; i < f->field_count; ++i) {
        const FormField &fd = f->fields[i];
        if (!fd.menu || i == f->current) continue;
        int dist;
        if (key == KEY_UP && fd.column == cur.column && fd.row < cur.row)
            dist = cur.row - fd.row;
        else if (key == KEY_DOWN && fd.column == cur.column && fd.row > cur.row)
            dist = fd.row - cur.row;
        else if (key == KEY_LEFT && fd.row == cur.row && fd.column < cur.column)
            dist = cur.column - fd.column;
        else if (key == KEY_RIGHT && fd.row == cur.row && fd.column > cur.column)
            dist = fd.column - cur.column;
        else
            continue;
        if (best < 0 || dist < best_dist) {
            best = i;
            best_dist = dist;
        }
    }
    return best;
}

// Leaves the current field (its edit text is dropped) and makes field n current.
static void form_goto(Window *w, int n) {
    Form *f = form_of(w);
    edit_clear();
    // Drawn while the old field is still current and the edit text already empty: this clears its
    // edit area and shows a value just stored.
    form_field_draw(w, f->current);
    // Staying on the same field, or a click on none, ends here after that redraw.
    if (n < 0 || n >= f->field_count || n == f->current) return;
    f->current = static_cast<int16_t>(n);
    f->pointed = static_cast<int16_t>(n);
    // The menu strip, when there is one, is the window directly below the form in the window
    // order. It takes over the new field's menu and is reopened to show it.
    Window *strip = window_at(window_index(w) - 1);
    if (strip && (strip->flags & WF_MENU)) {
        if (f->fields[n].menu) strip->menu = f->fields[n].menu; // a display-only field keeps the strip's keys
        window_open(strip);
        strip->redraw |= WR_ALL;
    }
    draw_help(w);
}

static long parse_long(const char *s) {
    // Decimal as the C library's atol reads it: sign, digits, stop at anything else.
    long long v = 0;
    bool neg = false;
    while (*s == ' ') ++s;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    while (*s >= '0' && *s <= '9') {
        // Digits stop counting once v reaches ten digits' worth, long before a long long
        // overflows. "99999999999" is thus still far too large and is cut to 2147483647 below.
        if (v < 10000000000LL) v = v * 10 + (*s - '0');
        ++s;
    }
    if (neg) v = -v;
    if (v > 2147483647LL) v = 2147483647LL;
    if (v < -2147483648LL) v = -2147483648LL;
    return static_cast<long>(v);
}

// Validates the edit text and stores it; true when stored.
static bool form_store(Window *w) {
    // Limits are inclusive, and a null limit isn't checked. A refused text leaves the variable
    // untouched.
    Form *f = form_of(w);
    FormField &fd = f->fields[f->current];
    FieldFormat ff = parse_format(fd.format);
    if (!fd.value) return false;
    switch (ff.type) {
    case FieldType::Long: {
        long v = parse_long(g_edit);
        if (fd.minimum && v < *static_cast<const int32_t *>(fd.minimum)) return false;
        if (fd.maximum && v > *static_cast<const int32_t *>(fd.maximum)) return false;
        *static_cast<int32_t *>(fd.value) = static_cast<int32_t>(v);
        return true;
    }
    case FieldType::Int: {
        long v = parse_long(g_edit);
        // Checked before the cast, which would turn 40000 into -25536 and might then pass as
        // valid.
        if (v < -32768 || v > 32767) return false;
        if (fd.minimum && v < *static_cast<const int16_t *>(fd.minimum)) return false;
        if (fd.maximum && v > *static_cast<const int16_t *>(fd.maximum)) return false;
        *static_cast<int16_t *>(fd.value) = static_cast<int16_t>(v);
        return true;
    }
    case FieldType::Float: {
        double v = std::strtod(g_edit, nullptr);
        if (fd.minimum && v < static_cast<double>(*static_cast<const float *>(fd.minimum))) return false;
        if (fd.maximum && v > static_cast<double>(*static_cast<const float *>(fd.maximum))) return false;
        *static_cast<float *>(fd.value) = static_cast<float>(v);
        return true;
    }
    case FieldType::Char: {
        // For a Char field, minimum points to the number of a message whose characters are the
        // permitted ones. An empty text permits any character.
        const char *allowed = fd.minimum ? msg_text(*static_cast<const uint16_t *>(fd.minimum)) : "";
        if (allowed[0] && !std::strchr(allowed, g_edit[0])) return false;
        *static_cast<char *>(fd.value) = g_edit[0];
        return true;
    }
    case FieldType::Text: {
        if (const uint16_t *c = choices_of(fd)) {
            // The typed text must equal a choice exactly, case included; what is stored is its
            // place in the list, which format_value turns back into text.
            for (int k = 0; c[k] != 0; ++k)
                if (std::strcmp(msg_text(c[k]), g_edit) == 0) {
                    *static_cast<int16_t *>(fd.value) = static_cast<int16_t>(k);
                    return true;
                }
            return false;
        }
        // Free text: the variable holds the field width and its terminating zero.
        char *dst = static_cast<char *>(fd.value);
        // Short text is filled up with zero bytes to the width, so nothing of the old value
        // remains.
        std::strncpy(dst, g_edit, static_cast<std::size_t>(ff.width));
        dst[ff.width] = 0;
        return true;
    }
    default:
        return false;
    }
}

// Returns 1 for keys used up here and 0 for the rest. Characters are not handled here; form_type
// adds them.
int form_key(Window *w, int key) {
    Form *f = form_of(w);
    if (!f || f->field_count <= 0) return 0;
    switch (key) {
    case KEY_UP:
    case KEY_DOWN:
    case KEY_LEFT:
    case KEY_RIGHT: {
        int n = form_neighbour(w, key);
        if (n < 0) {
            // With no field that way, the typed text is dropped all the same and the stored value
            // shows again.
            edit_clear();
            form_field_draw(w, f->current);
            main_loop_bell();
        } else {
            form_goto(w, n);
        }
        return 1;
    }
    case KEY_HOME:
        form_goto(w, 0);
        return 1;
    case KEY_END:
        form_goto(w, f->field_count - 1);
        return 1;
    case MOUSE_RELEASE: {
        int y = 0, x = 0;
        mouse_position(&y, &x);
        // form_pointed counts from the inner corner, so the window's origin is taken off first.
        form_pointed(w, y - w->inner_top, x - w->inner_left);
        form_goto(w, f->pointed);
        return 1;
    }
    // Used up without effect; the field is chosen on release.
    case MOUSE_PRESS:
        return 1;
    case KEY_BACKSPACE:
        if (g_edit_len > 0) {
            g_edit[--g_edit_len] = 0;
            draw_edit_area(w, f->current);
        } else {
            main_loop_bell();
        }
        return 1;
    case KEY_ENTER: {
        // Enter on an empty edit area keeps the stored value and just moves on.
        if (g_edit_len > 0) {
            if (!form_store(w)) {
                main_loop_bell(); // rejected: the edit text stays for correction
                return 1;
            }
        }
        // Without a later field that has a menu, next stays the current one, and form_goto then
        // only clears the edit text and shows the new value.
        int next = f->current;
        for (int i = f->current + 1; i < f->field_count; ++i)
            if (f->fields[i].menu) {
                next = i;
                break;
            }
        form_goto(w, next);
        return 1;
    }
    default:
        return 0;
    }
}

// Stores pending text as Enter would, which also moves to the next field. An accepted text is
// cleared on the way, so text still there means it was refused, and -1 is returned.
int form_commit_edit() {
    Window *w = window_current();
    if (!w || w->key_slot != form_key || g_edit_len == 0) return 0;
    form_key(w, KEY_ENTER);
    return g_edit_len == 0 ? 0 : -1;
}

// Adds the main loop's current key to the edit text if the field's type allows it. Returns 0 when
// it was added, otherwise -1.
int form_type() {
    Window *w = window_current();
    Form *f = form_of(w);
    if (!w || w->key_slot != form_key || !f || f->current < 0 || f->current >= f->field_count) return -1;
    const FormField &fd = f->fields[f->current];
    FieldFormat ff = parse_format(fd.format);
    int key = main_loop_current_key();
    bool ok;
    switch (ff.type) {
    case FieldType::Char:
    case FieldType::Text:
        ok = key >= 32 && key <= 126;
        break;
    case FieldType::Int:
    case FieldType::Long:
        ok = (key >= '0' && key <= '9') || key == '-';
        break;
    case FieldType::Float:
        // A second decimal point is refused.
        ok = (key >= '0' && key <= '9') || key == '-' || (key == '.' && !std::strchr(g_edit, '.'));
        break;
    default:
        ok = false;
        break;
    }
    // A format without a width accepts no typing, as its width is 0.
    if (!ok || g_edit_len >= ff.width) {
        main_loop_bell();
        return -1;
    }
    char c = static_cast<char>(key);
    if (c >= 'A' && c <= 'Z') {
        // The main loop made letters upper case; the typed case is in the raw key.
        char raw = static_cast<char>(main_loop_last_raw_key() & 0xFF);
        // Key "Q" with raw "q" gives "q". The raw key is used only when it is the same letter;
        // otherwise the upper-case one stays.
        if (raw >= 'a' && raw <= 'z' && raw - 'a' == c - 'A') c = raw;
    }
    g_edit[g_edit_len++] = c;
    g_edit[g_edit_len] = 0;
    draw_edit_area(w, f->current);
    return 0;
}
