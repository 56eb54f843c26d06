// serial - the four serial ports of the emulated PC (COM1..COM4 = 0..3).
//
// The BIOS serial services the receiver uses: line status, send, receive,
// with the speed and framing already set on the host device. A port bound to
// nothing never has data and never accepts a byte.
#pragma once
#include <cstdint>

// Line status bits (AH of the BIOS answer).
inline constexpr uint8_t SERIAL_DATA_READY = 0x01;
inline constexpr uint8_t SERIAL_OVERRUN = 0x02;
inline constexpr uint8_t SERIAL_THR_EMPTY = 0x20; // transmit holding register empty
inline constexpr uint8_t SERIAL_TIMEOUT = 0x80;

// Service 03h: line status in the high byte, modem status in the low byte.
uint16_t bios_serial_status(int port);
// Service 01h: sends one byte; returns the line status (SERIAL_TIMEOUT set on failure).
uint8_t bios_serial_send(int port, uint8_t byte);
// Service 02h: takes one received byte if there is one; returns the line
// status in the high byte and the byte in the low byte (SERIAL_TIMEOUT when none).
uint16_t bios_serial_receive(int port);

// Host side: bind a port to a host device or pseudo-terminal path, opened raw
// and non-blocking. Returns 0, or -1 when the device cannot be opened.
int serial_bind(int port, const char *host_path);
void serial_unbind_all();
// The host descriptor of a bound port, -1 when the port is bound to nothing.
// A front end that blocks on host events can watch it beside them, so that a
// byte arriving on the line ends the wait.
int serial_host_fd(int port);
// Blocks at most ms milliseconds until the port has a byte to take (at once
// when one is already there). 1 when one is there, 0 when none came, -1 for a
// port bound to nothing (which returns at once).
int serial_wait_input(int port, int ms);
