// colour_table - the value-to-colour mapping a data set carries.
//
// The data set owns the record; the display code (display/colour.h) gives it
// its meaning and fills it from the view block and the set header.
#pragma once
#include <cstdint>

struct ColourTable {
    int16_t colour_mode;       // COLOUR_MODE_*: which of the tables below are valid
    uint8_t direct_map[256];   // colour index for each sample value 0..255
    uint16_t thresholds16[16]; // low 16 bits of each entry of thresholds
    int32_t thresholds[16];    // ascending; 0..9 used, 10..15 repeat the last used value
};
