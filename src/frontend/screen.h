// screen - the emulated screen as host pixels: rendering, the mouse pointer
// and PNG files.
#pragma once
#include <cstdint>
#include <vector>

struct ScreenImage {
    int width, height;         // pixels of the shown picture
    std::vector<uint32_t> rgb; // 0x00RRGGBB, width x height, rows top down
};

// Renders the shown page (vga_render). With `pointer`, the mouse pointer is
// drawn on top while the driver's counter says shown: in graphics modes the
// screen mask is ANDed and the cursor mask XORed on the pixels (on their RGB
// values, which matches the colour-index result with the standard palette),
// in text mode the masks apply to the cell's character and attribute.
void screen_render(ScreenImage *img, bool blink_on, bool pointer);

// Writes 8-bit RGB pixels as a PNG file (libpng). Returns 0, or -1 when the
// file cannot be written.
int png_write_rgb(const char *path, const uint32_t *rgb, int width, int height);

// The current screen (without the pointer) to a PNG, 1:1. Returns 0 or -1.
int screen_shot(const char *path);
