// rvl - the analysis program on the emulated PC, in a desktop window or headless.
#include "app/app.h"
#include "frontend/frontend.h"
#include "shell/rvl_main.h"

int main(int argc, char **argv) {
    app_install();
    return frontend_run(argc, argv, rvl_main, "rvl");
}
