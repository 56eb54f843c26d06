// form - dialogs that bind labelled values straight to program variables
// through printf-style formats, edited one field at a time.
//
// A form is pure data: a descriptor and an array of fields. One generic
// window (g_form_template) draws and edits any form. A value is validated
// when its field is left with Enter and only then written into the variable;
// the command that opened the form reads the variables on F12.
#pragma once
#include <cstdint>

#include "ui/menu.h"
#include "ui/window.h"

struct FormField {
    Menu *menu;          // strip menu while this field is current; null = display only
    char format[8];      // "%" width [.precision] ["l"] type: c d f s (ld = 32-bit)
    void *value;         // char, int16_t, int32_t, float, char array, or int16_t choice index
    const void *minimum; // numbers: lowest value (variable's type); "c": uint16_t message number of
                         // the allowed characters; "s": 0-terminated uint16_t choice message numbers
                         // (null or a leading 0 = free text)
    const void *maximum; // numbers: highest value
    int16_t row;         // text row in the inner area, cells
    int16_t column;      // column where the label starts, cells
    int16_t end;         // column, from the label's start, of the value's right edge
    int16_t label;       // message number of the label
    int16_t help;        // message number of the help line
};

struct Form {
    int16_t field_count;
    int16_t words[2]; // 0 and 1 in every form; not used here
    int16_t title;    // message number of the title; 0 or less = none
    FormField *fields;
    int16_t current; // field being edited
    int16_t pointed; // field under the mouse pointer
};

inline constexpr int FORM_EDIT_MAX = 80;

extern WindowTemplate g_form_template;

// Places template t `height` pixels tall as forms are placed: 5 cells below
// and 3 right of the current window's corner, as wide as the desktop allows
// from t's previous left edge less 5 cells, pulled back inside the desktop.
void form_place(Window *t, int height);
// Places the form window template for `f` (then set the strip menu and call
// open_window_pair(&g_form_template)).
void form_open(Form *f);
// Draws label, stored value and edit area of field i.
void form_field_draw(Window *w, int i);
// Index of the nearest selectable field in the arrow's direction, or -1.
int form_neighbour(Window *w, int key);
// Catch-all handler of form strips: appends the typed key to the edit text;
// 0, or -1 (after one bell) for a refused key or a full edit text.
int form_type();
// F12 of a form whose field is still being typed: stores the edit text as
// Enter would. 0 when stored or nothing is typed, -1 when the field refuses
// the text (it stays for correction).
int form_commit_edit();
// Slots of the form window.
int form_open_slot(Window *w);
int form_close_slot(Window *w);
int form_draw(Window *w);
int form_key(Window *w, int key);
int form_item_draw(Window *w);
int form_pointed(Window *w, int y, int x);
int form_pointer(Window *w);
int form_title(Window *w);
// The edit text of the current field (tests).
const char *form_edit_text();
