// mouse_driver - the mouse driver of the emulated PC (interrupt 33h).
//
// The program reaches it only through the register record; the front end
// feeds positions and buttons and draws the pointer from the shape masks
// while the driver's show counter says shown.
#pragma once
#include <cstdint>

struct MouseRegs {
    uint16_t ax, bx, cx, dx; // in: function and arguments; out: results
    const uint16_t *es_dx;   // function 9: 16 screen-mask words then 16 pointer-mask words
};

// Functions: 0 reset (AX=0xFFFF present, BX buttons), 1 show, 2 hide,
// 3 position and buttons, 4 set position, 5 press data, 6 release data,
// 7 horizontal limits, 8 vertical limits, 9 graphics pointer shape,
// 10 text pointer. Does nothing when no driver is installed.
void mouse_driver_call(MouseRegs *r);
// The interrupt vector is set: a driver answers.
bool mouse_driver_installed();

// Host side.
void mouse_driver_install(bool present);       // present = a mouse exists
void mouse_host_move(int x, int y);            // screen pixels, clamped to the limits
void mouse_host_button(int button, bool down); // 0 left, 1 right, 2 middle
// Pointer state for drawing: visible when the show counter is 0.
struct MousePointer {
    bool visible;
    bool text_mode;                              // software text pointer (masks below)
    int x, y;                                    // position in screen pixels
    int hot_x, hot_y;                            // graphics hot spot
    uint16_t screen_mask[16], cursor_mask[16];   // graphics shape
    uint16_t text_screen_mask, text_cursor_mask; // text pointer: AND then XOR on char+attr
};
void mouse_pointer_state(MousePointer *p);
