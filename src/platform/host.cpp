// Dispatch to the front end's hooks; every call is a no-op without them, and
// an empty slot in an installed record counts as a no-op too.
#include "host.h"

namespace {

HostHooks hooks{};
bool installed = false;

} // namespace

void host_set_hooks(const HostHooks *h) {
    hooks = h ? *h : HostHooks{};
    installed = h != nullptr;
}

bool host_hooks_installed() { return installed; }

void host_pump(bool waiting) {
    if (hooks.pump) hooks.pump(hooks.ctx, waiting);
}

void host_idle_wait(int ms) {
    if (hooks.idle_wait) hooks.idle_wait(hooks.ctx, ms);
}

void host_idle_tick() {
    if (hooks.idle_tick) hooks.idle_tick(hooks.ctx);
}

void host_bell() {
    if (hooks.bell) hooks.bell(hooks.ctx);
}

void host_console_out(int c) {
    if (hooks.console_out) hooks.console_out(hooks.ctx, c);
}

void host_typematic(int delay_ms, int rate_cps, bool reset) {
    if (hooks.typematic) hooks.typematic(hooks.ctx, delay_ms, rate_cps, reset);
}
