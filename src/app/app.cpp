// rvl's start-up wiring.
#include "app/app.h"

#include "analysis/filter.h"
#include "app/menus.h"
#include "commands/edit_commands.h"
#include "commands/file_commands.h"
#include "commands/macro_commands.h"
#include "commands/receive_commands.h"
#include "data/data_config.h"
#include "display/engine_reports.h"
#include "display/trace_window.h"
#include "shell/messages.h"
#include "ui/macro.h"
#include "ui/ui_start.h"
#include "ui/wm.h"
#include "ui/window.h"

const DataContext *app_data_context() {
    static DataContext context;
    static ImportParams import;
    data_context_from_config(&context, &import);
    return &context;
}

void app_install() {
    ui_install_hooks(&g_base_menu); // windows, menus and the mouse of the toolkit
    trace_window_set_menu(&g_trace_menu);
    window_panel_extent = trace_window_panel_extent;
    file_set_context_source(app_data_context);
    edit_set_paste_menu(&g_paste_menu);
    engine_reports_install(); // the analysis engine's error boxes and busy text
    filter_set_text_source(msg_text);
    macro_recorded_hook = cmd_macro_recorded;      // a recording ends in the macro editor
    wm_receiver_report = receive_report; // the box of a reception that ended by an abort
}
