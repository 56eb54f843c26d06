// The Transforms menu's selection and reconstruction run as the menus run
// them, on every processor, against the same work done trace by trace on the
// same data set: the same file, the same box.
#include "commands_fixture.h"

#include "analysis/analyse.h"
#include "analysis/analysis_fixture.h"
#include "analysis/basis.h"
#include "analysis/select.h"
#include "commands/analysis_commands.h"
#include "data/basis_block.h"
#include "data/panel.h"
#include "display/engine_reports.h"
#include "platform/le.h"

namespace cmd_test {
namespace {

constexpr int KEY_ALT_T = 0x1400;

MenuItem transform_items[] = {
    {.key = 'S', .flags = 385, .handler = cmd_selection_mode},
    {.key = 'R', .flags = 388, .handler = cmd_reconstruct},
};
Menu transform_menu = menu_pulldown(transform_items, 2);
MenuItem strip_items[] = {
    {.flags = 38},
    {.key = 0x2100, .flags = MSG_MENU_FILE, .handler = menu_enter_command, .submenu = &file_menu},
    {.key = KEY_ALT_T, .flags = 385, .handler = menu_enter_command, .submenu = &transform_menu},
    {.key = HOST_CLOSE_KEY, .flags = MSG_QUIT, .handler = file_quit_request},
};
Menu strip_menu = menu_strip(strip_items, 3);

// One run: the rule and the reconstruction's options; with `broken` the
// packet list of the 40th trace that has one names no filter.
struct Case {
    const char *name;
    int16_t rule;
    float share;
    uint16_t options;
    bool broken;
};

constexpr Case CASES[] = {
    {"energy 90, all coefficients", RULE_ENERGY, 90.0f, RECONSTRUCT_REPLACE, false},
    {"count 15, kept only", RULE_COUNT, 15.0f, RECONSTRUCT_REPLACE | RECONSTRUCT_KEPT_ONLY, false},
    {"threshold 4, kept, beside the earlier", RULE_THRESHOLD, 4.0f, RECONSTRUCT_KEPT_ONLY, false},
    {"energy 90, a trace without a filter", RULE_ENERGY, 90.0f, RECONSTRUCT_REPLACE, true},
};

class AnalysisCommands : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        trace_window_set_menu(&strip_menu);
        engine_reports_install();
    }
    void TearDown() override {
        analysis_set_report(nullptr);
        analysis_set_busy(nullptr);
        CommandsTest::TearDown();
    }

    // C:\AN.RVL: 40 traces of several lengths analysed (some hundreds of
    // traces with packet lists, several batches), then selected and
    // reconstructed once, so that each run meets segments and earlier
    // reconstructions.
    void prepare() {
        DataSet *ds = data_test::make_dataset(mixed_rows(40), config_context());
        ASSERT_NE(ds, nullptr);
        const AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;
        ASSERT_EQ(analysis_run_range(ds, ds->first_trace, 32767, settings, 0), ANALYSIS_OK);
        ASSERT_EQ(selection_auto(ds, ds->first_trace, 32767, settings, 0), SELECT_OK);
        ASSERT_EQ(reconstruct_range(ds, ds->first_trace, 32767, RECONSTRUCT_REPLACE, 0), SELECT_OK);
        ds->spec = spec_of("C:\\AN.RVL", FILE_KIND_NATIVE);
        ASSERT_EQ(dataset_save_native(ds), DATASET_OK);
        dataset_close(ds);
    }

    // Opens C:\AN.RVL through the open command; with `broken` one packet
    // list loses its filter.
    DataSet *open(bool broken) {
        const FileSpec spec = spec_of("C:\\AN.RVL", FILE_KIND_NATIVE);
        EXPECT_EQ(file_open_spec(&spec), 0);
        DataSet *ds = trace_dataset_current();
        if (!ds || !broken) return ds;
        int seen = 0;
        for (int t = ds->first_trace; t >= 0;
             t = node_scan_next(ds->directory.entries, ds->directory.entries[t].next, NODE_TRACE)) {
            BasisRef ref;
            if (basis_find(ds, t, &ref) >= 0 && ++seen == 40) ref.block[BASIS_LABEL] = 'Q';
        }
        EXPECT_GE(seen, 40);
        return ds;
    }

    // The data set as a file (under one name, so that runs compare), and the
    // lines of the box on top (none: empty). The panel's cursor and
    // statistics lines say where the window last drew them, which the keys
    // of a run move; they are set alike first.
    struct Result {
        std::string file;
        std::vector<int> box;
    };
    Result result(DataSet *ds) {
        Result r;
        const Window *w = window_current();
        if (w && w->draw_slot == msgbox_draw) r.box = {msgbox_line(1), msgbox_line(2), msgbox_line(3)};
        if (ds->panel)
            for (int at : {PANEL_CURSOR_Y, PANEL_STATS_Y, PANEL_STATS_X}) le_put16(ds->panel + at, 0);
        ds->spec = spec_of("C:\\OUT.RVL", FILE_KIND_NATIVE);
        EXPECT_EQ(dataset_save_native(ds), DATASET_OK);
        r.file = file_bytes("OUT.RVL");
        return r;
    }
};

// S, A (the automatic choice), A (every trace), Esc, F12; then R, A: the
// selection and the reconstruction on every processor leave the file and
// the box that the same runs trace by trace leave.
TEST_F(AnalysisCommands, SelectionAndReconstructionGiveWhatTraceByTraceGives) {
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_GT(analysis_jobs_available(), 0);
    for (const Case &c : CASES) {
        AnalysisSettings *settings = analysis_settings();
        settings->selection_rule = c.rule;
        settings->energy_share = settings->count_share = settings->threshold = c.share;
        settings->reconstruction = c.options;

        DataSet *ds = open(c.broken);
        ASSERT_NE(ds, nullptr) << c.name;
        ASSERT_EQ(selection_auto(ds, ds->first_trace, 32767, *settings, 0), SELECT_OK) << c.name;
        const int rc = reconstruct_range(ds, ds->first_trace, 32767, c.options, 0);
        EXPECT_EQ(rc, c.broken ? SELECT_ERR : SELECT_OK) << c.name;
        const Result serial = result(ds);
        ASSERT_GT(serial.file.size(), 400000u) << c.name;
        const std::vector<int> refused = {MSG_ANALYSIS_REFUSED, MSG_ANALYSIS_NO_FILTER, 0};
        EXPECT_EQ(serial.box, c.broken ? refused : std::vector<int>{}) << c.name;
        if (!serial.box.empty()) keys({'C'});

        ds = open(c.broken);
        ASSERT_NE(ds, nullptr) << c.name;
        keys({KEY_ALT_T, 'S', 'A', 'A', KEY_ESC, KEY_F12});
        EXPECT_FALSE(analysis_mode_active()) << c.name;
        keys({KEY_ALT_T, 'R', 'A'});
        const Result program = result(ds);
        EXPECT_EQ(program.box, serial.box) << c.name;
        EXPECT_TRUE(program.file == serial.file) << c.name;
        if (!program.box.empty()) keys({'C'});
    }
}

} // namespace
} // namespace cmd_test
