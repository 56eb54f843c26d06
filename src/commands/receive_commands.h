// receive_commands - the user's side of the serial receiver: the receive
// form, the data-set window that a reception fills, the idle task that runs
// the exchange on the configured port and draws every sample as it comes, and
// the end of a reception (its message box comes through the key queue).
//
// Only one reception runs at a time. Its window owns the data set as every
// trace-table window does; closing the window ends the reception.
#pragma once
#include <cstdint>

struct Window;

// Message numbers (resources/rvl.msg).
inline constexpr int MSG_RECEIVE_LIST_TITLE = 89; // title of the form's file list
inline constexpr int MSG_RECEIVE_TITLE = 94;      // title of the receive form
inline constexpr int MSG_RECEIVE_NO_NAME = 145;   // box: the file needs a name
inline constexpr int MSG_RECEIVE_ITEM = 590;      // file menu R

// The key a reception that ended by an abort queues; its command shows the box.
inline constexpr uint16_t KEY_RECEIVE_ABORT = 0x2A5;
// How long a step that found the line silent waits on the port, milliseconds:
// short enough for the keyboard and the mouse, long enough not to spin.
inline constexpr int RECEIVE_WAIT_MS = 2;
// Most bytes one step takes from the line when they are waiting.
inline constexpr int RECEIVE_BURST = 64;

// File menu R: the receive form over the receive path (RECEIVEPATH); F12
// starts a reception into the file named. 0 or -1.
int cmd_receive();
// The open handler of a receive window: gives its data set the skeleton of a
// reception when it has none and registers the idle task with the window as
// its argument. 0, or -1 (no skeleton, no task slot, a reception running).
int receive_start(Window *w);
// The idle task: one step of the exchange (the bytes waiting on the line, at
// most RECEIVE_BURST, each echoed before the next is taken).
void receive_step();
// Ends the reception, reports code (RECEIVE_ABORT_*) through the key queue.
void receive_abort(int code);
// The report of key 0x2A5 (installed as the window manager's receiver
// report): the title of the last abort's box (149 + code, or the save box)
// with *text the data set's name, once; 0 when there is nothing to report.
int receive_report(const char **text);
// True while a reception runs.
bool receive_running();
