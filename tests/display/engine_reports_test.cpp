// The analysis engine's refusals reach the user as error boxes once the
// program has bound the hooks.
#include "analysis/analyse.h"
#include "display/engine_reports.h"
#include "trace_window_fixture.h"

namespace tw_test {
namespace {

// Binds the report and busy hooks of the analysis engine and checks what they put on the screen.
// The hooks outlive a single test, so TearDown sets both back to null before the base fixture
// takes the screen down. The refusal test depends on this, because it first reports with no hook
// bound and expects no window.
class EngineReportsTest : public TraceUiTest {
protected:
    void TearDown() override {
        analysis_set_report(nullptr);
        analysis_set_busy(nullptr);
        TraceUiTest::TearDown();
    }
};

TEST_F(EngineReportsTest, RefusalOpensAnErrorBoxWithTheThreeLines) {
    int before = window_top_index();
    analysis_report(MSG_ANALYSIS_TOO_LONG, MSG_ANALYSIS_TOO_LONG_2, MSG_ANALYSIS_TOO_LONG_3);
    EXPECT_EQ(window_top_index(), before) << "no hook installed: nothing is shown";

    engine_reports_install();
    analysis_report(MSG_ANALYSIS_TOO_LONG, MSG_ANALYSIS_TOO_LONG_2, MSG_ANALYSIS_TOO_LONG_3);
    EXPECT_EQ(window_top_index(), before + 2) << "the box opens as a strip and a window";
}

TEST_F(EngineReportsTest, BusyTextLeavesTheStripAttributesAlone) {
    engine_reports_install();
    Window *strip = window_at(0);
    ASSERT_NE(strip, nullptr);
    // Both bytes are copied before the busy call, since strip points at the live window.
    uint8_t normal = strip->normal, current = strip->current;
    std::vector<uint8_t> before = screen();
    engine_reports_busy(1);
    EXPECT_NE(screen(), before) << "the busy text is drawn";
    EXPECT_EQ(strip->normal, normal);
    EXPECT_EQ(strip->current, current);
}

} // namespace
} // namespace tw_test
