// math_commands - the calculate menu: invert and absolute value of whole
// traces, arithmetic with a constant over a region or whole traces (clip
// from below and above, add, subtract, multiply, divide), and adding or
// subtracting one region at another place through the clipboard.
#pragma once
#include "commands/choice.h"

// Message numbers.
inline constexpr int MSG_MATH_INVERT = 461, MSG_MATH_ABSOLUTE = 462, MSG_MATH_CLIP_BELOW = 463,
                     MSG_MATH_CLIP_ABOVE = 464, MSG_MATH_MULTIPLY = 465, MSG_MATH_DIVIDE = 466,
                     MSG_MATH_ADD_REGION = 467, MSG_MATH_SUBTRACT_REGION = 468, MSG_MATH_ADD = 469,
                     MSG_MATH_SUBTRACT = 470;

int cmd_invert();          // I, ~
int cmd_absolute();        // O, |
int cmd_clip_below();      // L, <
int cmd_clip_above();      // H, >
int cmd_add();             // A, +
int cmd_subtract();        // U, -
int cmd_multiply();        // M, *
int cmd_divide();          // V, /
int cmd_add_region();      // D
int cmd_subtract_region(); // T

// The clip option of the subtracting commands (0 plain, 1 clipped at 0).
int16_t *math_clip_option();
