// The emulated timer: hundredths of a second since start, from the host's
// monotonic clock, or a virtual count that only clock_advance moves.
#include "clock.h"

#include <chrono>

namespace {

using Steady = std::chrono::steady_clock;

struct Clock {
    bool started = false;
    Steady::time_point start;
    bool is_virtual = false;
    uint32_t virtual_now = 0; // hundredths
};

Clock clk;

uint32_t real_reading() {
    if (!clk.started) {
        clk.start = Steady::now();
        clk.started = true;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - clk.start);
    return static_cast<uint32_t>(elapsed.count() / 10);
}

} // namespace

uint32_t clock_hundredths() { return clk.is_virtual ? clk.virtual_now : real_reading(); }

void clock_set_virtual(bool on) {
    if (on == clk.is_virtual) return;
    if (on) {
        clk.virtual_now = real_reading();
    } else {
        // The host clock takes over from the virtual reading without a jump.
        clk.start = Steady::now() - std::chrono::milliseconds(static_cast<long long>(clk.virtual_now) * 10);
        clk.started = true;
    }
    clk.is_virtual = on;
}

void clock_advance(uint32_t hundredths) {
    if (clk.is_virtual) clk.virtual_now += hundredths;
}

void clock_reset() {
    clk.start = Steady::now();
    clk.started = true;
    clk.virtual_now = 0;
}
