// engine_reports - the analysis engine's report and busy hooks bound to the
// toolkit's error boxes and busy text.
#pragma once

// Installs both hooks; called once at program start.
void engine_reports_install();
// The busy hook: message 28 right-aligned in the main menu strip, in the
// highlight attribute for odd levels and the normal one for even levels.
void engine_reports_busy(int level);
