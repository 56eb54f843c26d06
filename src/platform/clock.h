// clock - the emulated PC's timer.
//
// Hundredths of a second since start. The desktop front end runs it from the
// host's monotonic clock; the headless runner makes it virtual, so that
// scripts advance it explicitly and runs are repeatable.
#pragma once
#include <cstdint>

uint32_t clock_hundredths();
void clock_set_virtual(bool on);         // virtual clock starts at the current reading
void clock_advance(uint32_t hundredths); // virtual clock only
void clock_reset();                      // start counting again from 0
