// engine_reports - what the analysis engine has to tell the user, shown
// through the toolkit: its refusals as error boxes, its progress as the busy
// text of the main menu strip. The engine itself only calls its hooks, so it
// also runs without a screen (rvltool, the tests).
#include "display/engine_reports.h"

#include "analysis/analyse.h"
#include "ui/pair.h"
#include "ui/ui_start.h"
#include "ui/window.h"

static void report_box(int line1, int line2, int line3) { (void)error_box(0, line1, line2, line3); }

// Odd levels show the busy text in the highlight attribute, even ones in the
// normal attribute, so a long run visibly ticks over.
void engine_reports_busy(int level) {
    Window *strip = window_at(0);
    if (!strip) return;
    uint8_t keep = strip->normal;
    if (level & 1) strip->normal = strip->highlight;
    ui_show_busy();
    strip->normal = keep;
}

void engine_reports_install() {
    analysis_set_report(report_box);
    analysis_set_busy(engine_reports_busy);
}
