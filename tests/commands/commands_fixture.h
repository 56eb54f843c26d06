// Shared fixture of the command tests: the toolkit running headless (see
// ui/ui_fixture.h) with a trace-table strip whose file items run the file
// commands, data sets opened through the commands themselves, and helpers
// that read what a command left behind.
#pragma once
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/analysis_settings.h"
#include "commands/file_commands.h"
#include "data/data_config.h"
#include "data/native.h"
#include "data/trace_code.h"
#include "display/trace_window.h"
#include "platform/host.h"
#include "ui/list.h"
#include "ui/ui_fixture.h"

namespace cmd_test {

inline MenuItem file_items[] = {
    {.key = 'S', .flags = MSG_FILE_SAVE, .handler = cmd_save},
    {.key = 'C', .flags = MSG_FILE_CLOSE, .handler = cmd_close_prompt},
    {.key = KEY_ESC, .flags = MSG_FILE_CLOSE, .handler = cmd_close_prompt},
};
inline Menu file_menu = menu_pulldown(file_items, 2);
inline MenuItem trace_items[] = {
    {.flags = 38},
    {.key = 0x2100, .flags = MSG_MENU_FILE, .handler = menu_enter_command, .submenu = &file_menu},
    {.key = HOST_CLOSE_KEY, .flags = MSG_QUIT, .handler = file_quit_request},
};
inline Menu trace_menu = menu_strip(trace_items, 2);

// Every sample value of every trace, in list order.
inline std::vector<std::vector<int32_t>> values_of(DataSet *ds) {
    std::vector<std::vector<int32_t>> out;
    NodeEntry *t = ds->directory.entries;
    for (int i = ds->first_trace; i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        const uint8_t *b = dataset_block(ds, i);
        t = ds->directory.entries;
        std::vector<int32_t> v;
        for (int k = 0; b && k < trace_count(b); ++k) v.push_back(trace_value(b, k));
        out.push_back(v);
    }
    return out;
}

// The data context of the settings, as the program binds it.
inline const DataContext *config_context() {
    static DataContext context;
    static ImportParams import;
    data_context_from_config(&context, &import);
    return &context;
}

class CommandsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        start();
        trace_window_set_menu(&trace_menu);
        window_panel_extent = trace_window_panel_extent;
        file_set_context_source(config_context);
        analysis_settings_reset();
    }
    void TearDown() override {
        dos_fail_write_at(0);
        file_set_context_source(nullptr);
        trace_window_set_menu(nullptr);
        window_panel_extent = nullptr;
        UiTest::TearDown();
    }

    // Copies a shipped sample into the scratch directory as `name`.
    void copy_sample(const char *sample, const char *name) {
        std::filesystem::copy_file(std::filesystem::path(RVL_SOURCE_DIR) / "resources" / "samples" / sample, dir / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The host file that DOS name `name` stands for (the drive ignores case),
    // or an empty path.
    std::filesystem::path host_file(const char *name) {
        std::string want = name;
        for (char &c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const auto &e : std::filesystem::directory_iterator(dir)) {
            std::string have = e.path().filename().string();
            for (char &c : have) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (have == want) return e.path();
        }
        return {};
    }
    bool file_exists(const char *name) { return !host_file(name).empty(); }
    void file_remove(const char *name) {
        if (file_exists(name)) std::filesystem::remove(host_file(name));
    }
    std::string file_bytes(const char *name) {
        std::ifstream in(host_file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The file spec of a path typed as a user would.
    static FileSpec spec_of(const char *typed, int16_t kind) {
        FileSpec spec{};
        spec.kind = kind;
        int drive = 0;
        EXPECT_EQ(path_accept(&spec, typed, nullptr, &drive), PATH_SET) << typed;
        return spec;
    }
    // Types text into the current form, one key per character.
    void type(const char *text) {
        for (const char *p = text; *p; ++p) keys({static_cast<unsigned char>(*p)});
    }
    // The message box on top, by its title message, or 0 when the top is none.
    static int box_on_top() {
        Window *w = window_current();
        return w && w->draw_slot == msgbox_draw ? msgbox_line(0) : 0;
    }
};

} // namespace cmd_test
