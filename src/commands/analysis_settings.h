// analysis_settings - the program's analysis settings for the run: the
// filter, the depth, the selection rule and the reconstruction options that
// the analysis commands change and pass to the engine. They start at the
// engine's defaults and are not saved.
#pragma once

#include "analysis/settings.h"

AnalysisSettings *analysis_settings();
// Back to ANALYSIS_SETTINGS_DEFAULT (start-up and tests).
void analysis_settings_reset();
