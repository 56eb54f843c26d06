// rvlcfg's editing rules: display letters and presets, the attribute keys
// of the menu and window colour editors and the two-dimensional editor.
#include <gtest/gtest.h>

#include "cfgtool/cfg_commands.h"
#include "shell/config.h"

namespace {

TEST(CfgRules, AttributeKeysWrapAndNeverGiveZero) {
    struct Case {
        uint8_t attr;
        char key;
        uint8_t expect;
    };
    const Case cases[] = {
        {0x11, 'F', 0x10}, // foreground down
        {0x1F, 'f', 0x10}, // foreground up wraps within the low four bits
        {0x10, 'B', 0x10}, // background down gives 0, which becomes 16
        {0x01, 'F', 0x01}, // 0 after a foreground change becomes 1
        {0x0F, 'f', 0x01}, // likewise upwards
        {0xF3, 'b', 0x03}, // the byte wraps at 256
        {0x03, 'B', 0xF3},
        {0x47, 'b', 0x57},
        {0x47, 'x', 0x47}, // other keys leave it
    };
    for (const Case &c : cases)
        EXPECT_EQ(cfg_attribute_key(c.attr, c.key), c.expect)
            << std::hex << "attr 0x" << int(c.attr) << " key " << c.key;
}

TEST(CfgRules, TwoDimensionalKeysMoveTheBackgroundColour) {
    EXPECT_EQ(cfg_twod_key(16 * 15 + 1, 'f'), 16 * 0 + 1); // colour 15 raised becomes 0
    EXPECT_EQ(cfg_twod_key(16 * 0 + 1, 'F'), 16 * 15 + 1);
    EXPECT_EQ(cfg_twod_key(16 * 4 + 1, 'f'), 16 * 5 + 1);
    EXPECT_EQ(cfg_twod_key(16 * 4 + 1, 'b'), 16 * 4 + 1); // no background keys here
}

TEST(CfgRules, PresetsByLetter) {
    config_set_defaults_cfgtool();
    EXPECT_EQ(cfg_display_letter(g_config.video_mode), 'V');
    EXPECT_EQ(cfg_apply_preset('e'), 1);
    EXPECT_EQ(g_config.video_mode, 16);
    EXPECT_EQ(g_config.screen_width, 640);
    EXPECT_EQ(g_config.screen_height, 350);
    EXPECT_EQ(g_config.cell_height, 14);
    EXPECT_EQ(g_config.cell_width, 8);
    EXPECT_EQ(cfg_display_letter(g_config.video_mode), 'E');
    EXPECT_EQ(cfg_apply_preset('X'), 0); // no such preset: nothing changes
    EXPECT_EQ(g_config.video_mode, 16);
    EXPECT_EQ(cfg_apply_preset('V'), 1);
    EXPECT_EQ(g_config.video_mode, 18);
    EXPECT_EQ(g_config.screen_height, 480);
    EXPECT_EQ(g_config.cell_height, 16);
    EXPECT_EQ(cfg_display_letter(3), '?');
}

} // namespace
