// data_config - binds a DataContext to the program's configuration.
//
// Header only, so that the data layer itself stays free of the shell: a
// program that has the shell's settings includes this and links rvl_shell.
// TWODCOLORS and DEFAULTANNOT are reached by pointer (a panel command's
// change goes straight to the settings that config_write saves); IMPORTPARAM
// is copied into the caller's ImportParams, so call this again after the
// import form changed the settings.
#pragma once
#include "data/dataset.h"
#include "shell/config.h"

inline void data_context_from_config(DataContext *ctx, ImportParams *import) {
    *ctx = *data_context_default();
    import->is_signed = g_config.import_param1;
    import->header_bytes = g_config.import_param2;
    import->row_length = g_config.import_param3;
    import->sample_limit = g_config.import_param4;
    ctx->import = import;
    ctx->twod_colors = g_config.twod_colours;
    ctx->default_annot = g_config.default_annot;
    ctx->char_width = g_config.cell_width;
    ctx->char_height = g_config.cell_height;
}
