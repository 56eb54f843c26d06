// rvl - the analysis program on the emulated PC, in a desktop window or headless.
#include "commands/receive_commands.h"
#include "data/file_commands.h"
#include "display/engine_reports.h"
#include "frontend/frontend.h"
#include "shell/rvl_main.h"

int main(int argc, char **argv) {
    file_commands_install();    // the file commands into the base and trace-table menus
    engine_reports_install();   // the analysis engine's error boxes and busy text
    receive_commands_install(); // file menu R and the receiver's report key
    return frontend_run(argc, argv, rvl_main, "rvl");
}
