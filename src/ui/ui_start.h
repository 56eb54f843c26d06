// ui_start - the toolkit in the program: the global command table of
// window-management keys, the window list, and the hooks through which the
// main loop and start-up reach the toolkit.
#pragma once
#include <cstdint>

#include "shell/main_loop.h"
#include "ui/list.h"
#include "ui/menu.h"

// The hidden table of window-management keys, searched before any window.
extern Menu g_global_menu;

// Installs every main-loop and start-up hook of the toolkit and the mouse
// poll of the idle routine, with base_menu as the strip of the base window
// pair. Call once before rvl_main.
void ui_install_hooks(Menu *base_menu);
// Start-up step of the user interface: sizes the base and strip templates
// to the screen, opens the base window pair, draws it, sets the pointer and
// highlights the current item. 0, or -1 when the pair cannot be opened.
int ui_start();

// Main-loop hooks.
int ui_global_lookup(int key, CommandHandler *handler);
int ui_window_key(int key);
void ui_show_busy();
void ui_after_menu_command();
void ui_redraw_all();

// Commands.
int ui_quit_command(); // returns QUIT_CODE
// A command of a part of the program still to come: says so in a message
// box and returns -1.
int ui_not_available_command();
int window_list_command();  // Alt-0: the list of window titles
int window_list_activate(); // its choice: queues the window's Alt-digit

// The descriptor of the window list (tests).
extern ListDescriptor g_window_list;
