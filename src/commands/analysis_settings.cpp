// The program's analysis settings.
#include "commands/analysis_settings.h"

// Keeps one shared settings object; callers change it in place through the returned pointer.
static AnalysisSettings g_settings = ANALYSIS_SETTINGS_DEFAULT;

AnalysisSettings *analysis_settings() { return &g_settings; }
void analysis_settings_reset() { g_settings = ANALYSIS_SETTINGS_DEFAULT; }
