// screen - rendering the emulated screen for the front ends, the pointer on
// top of it, and PNG files through libpng.
#include "frontend/screen.h"

#include "platform/mouse_driver.h"
#include "platform/vga.h"

#include <cstdio>
#include <cstring>
#include <png.h>

namespace {

// Graphics pointer: 16 x 16 masks, bit 15 the leftmost pixel.
void draw_graphics_pointer(ScreenImage *img, const MousePointer &p) {
    // The hot spot, not the mask's corner, sits on the pointer position, so near an edge part of
    // the mask falls outside and is clipped: with p.x 0 and hot_x 3, columns 0 to 2 land at x -3
    // to -1 and are skipped.
    for (int row = 0; row < 16; row++) {
        const int y = p.y - p.hot_y + row;
        if (y < 0 || y >= img->height) continue;
        for (int col = 0; col < 16; col++) {
            const int x = p.x - p.hot_x + col;
            if (x < 0 || x >= img->width) continue;
            const uint16_t bit = static_cast<uint16_t>(0x8000u >> col);
            uint32_t &px = img->rgb[static_cast<std::size_t>(y) * img->width + x];
            // The AND must come before the XOR. Screen bit 1 with cursor bit 0 keeps the pixel, 0
            // with 0 gives black, 0 with 1 gives white, and 1 with 1 inverts what was there.
            if (!(p.screen_mask[row] & bit)) px = 0;
            if (p.cursor_mask[row] & bit) px ^= 0xFFFFFF;
        }
    }
}

} // namespace

void screen_render(ScreenImage *img, bool blink_on, bool pointer) {
    const VgaModeInfo *m = vga_mode();
    img->width = m->width;
    img->height = m->height;
    // Sized before any rendering, because vga_render gets only a raw pointer and cannot grow the
    // buffer.
    img->rgb.assign(static_cast<std::size_t>(m->width) * m->height, 0);
    MousePointer p{};
    if (pointer) mouse_pointer_state(&p);
    if (!pointer || !p.visible) {
        vga_render(img->rgb.data(), blink_on);
        return;
    }
    if (!m->graphics) {
        // The text pointer changes the cell under it: apply the masks to the
        // cell in the adapter's memory for this one rendering, then put it back.
        const int cell_h = m->rows > 0 ? m->height / m->rows : 16;
        // Pointer positions are pixels and cells are 8 wide: at a cell height of 16, pixel (100,
        // 50) is column 12, row 3. The fallback to 16 keeps the division from meeting zero.
        const int col = p.x / 8, row = p.y / (cell_h > 0 ? cell_h : 16);
        if (col >= 0 && col < m->columns && row >= 0 && row < m->rows) {
            // A cell is two bytes, character then attribute: column 5 of row 2 on an 80-column
            // page lies (2 * 80 + 5) * 2 = 330 bytes into the page.
            const uint32_t at = static_cast<uint32_t>(m->page) * VGA_TEXT_PAGE_BYTES +
                                static_cast<uint32_t>(row * m->columns + col) * 2;
            const uint8_t ch = vga_text_read(at), attr = vga_text_read(at + 1);
            // The attribute is the high byte. A grey 'A' is 0x0741; masks 0x77FF and 0x7700 turn
            // it into 0x7041, the same character in swapped colours.
            const uint16_t cell = static_cast<uint16_t>(((attr << 8 | ch) & p.text_screen_mask) ^ p.text_cursor_mask);
            vga_text_write(at, static_cast<uint8_t>(cell & 0xFF));
            vga_text_write(at + 1, static_cast<uint8_t>(cell >> 8));
            vga_render(img->rgb.data(), blink_on);
            vga_text_write(at, ch);
            vga_text_write(at + 1, attr);
            return;
        }
        // A pointer outside the text grid has no cell to change, so the screen is drawn without
        // it.
        vga_render(img->rgb.data(), blink_on);
        return;
    }
    vga_render(img->rgb.data(), blink_on);
    draw_graphics_pointer(img, p);
}

int png_write_rgb(const char *path, const uint32_t *rgb, int width, int height) {
    if (!path || !*path || width <= 0 || height <= 0) return -1;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; i++) {
        bytes[i * 3 + 0] = static_cast<uint8_t>(rgb[i] >> 16);
        bytes[i * 3 + 1] = static_cast<uint8_t>(rgb[i] >> 8);
        bytes[i * 3 + 2] = static_cast<uint8_t>(rgb[i]);
    }
    png_image image;
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // write call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const int ok = png_image_write_to_file(&image, path, 0, bytes.data(), width * 3, nullptr);
    png_image_free(&image);
    if (!ok) {
        std::remove(path); // no half-written file behind
        return -1;
    }
    return 0;
}

int screen_shot(const char *path) {
    ScreenImage img;
    // The blink phase is fixed, so a shot does not depend on when it is taken.
    screen_render(&img, true, false);
    return png_write_rgb(path, img.rgb.data(), img.width, img.height);
}
