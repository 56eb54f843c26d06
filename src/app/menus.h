// menus - the program's menu trees: the base window's strip and the strip of
// every trace-table window, as constant tables whose rows name their
// handlers.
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
