// rvlcfg - the configuration utility on the emulated PC, in a desktop window or headless.
#include "cfgtool/cfg_main.h"
#include "frontend/frontend.h"

int main(int argc, char **argv) {
    cfgtool_install();
    return frontend_run(argc, argv, rvlcfg_main, "rvlcfg");
}
