// sdl_host_none - the desktop front end of a build without SDL2: only the
// headless runner is there.
#include "frontend/frontend.h"
#include "frontend/sdl_host.h"

#include <cstdio>

int sdl_host_run(const HostOptions &, int, char **, int (*)(int, char **), const char *title) {
    std::fprintf(stderr, "%s: this build has no desktop window (configured without SDL2); use --headless\n", title);
    return FRONTEND_EXIT_HOST;
}
