// menus - the program's menu trees: the base window's strip and the strip of
// every trace-table window, as constant tables whose rows name their
// handlers.
//
// Items of command families still to come answer with a refusal that names
// the family: each shows the "not available" box and answers -1 (one bell).
// A family's commands replace exactly its rows here.
#pragma once

#include "ui/menu.h"

// The base window pair's strip.
extern Menu g_base_menu;
// The strip of every trace-table pair.
extern Menu g_trace_menu;
// The edit menu's paste submenu.
extern Menu g_paste_menu;

// The macro menu, shared by the system menus of both strips.
extern Menu g_macro_menu;

// Refusals of the families still to come.
int refuse_window_manager(); // move, resize, maximise, half size, split, tile, cascade
