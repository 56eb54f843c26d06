// sysinfo - the program information form of the system menu: the version,
// the free memory of the program's allocator and a line of text.
#pragma once

#include "ui/form.h"

// Largest block the allocator grants, found by halving steps from 0x8000
// (so at most 0xFFFF bytes); 0 when not even one byte can be had.
long sysinfo_largest_block();
// Total free memory as the sum of successively largest blocks: the largest
// block is taken, the rest measured the same way, then everything is given
// back. Returns 0 with *total set, or -1 when a block just measured could not
// be allocated (the allocator contradicts itself; *total then holds what was
// counted, and everything taken is given back).
int sysinfo_free_memory(long *total);
// Command of the system menu's A item: fills the variables and opens the
// form pair; -1 when the pair cannot be opened. Ends the program with exit
// status 1 after "Bug in \"coreleft\"" on the error output when the
// allocator contradicts itself.
int sysinfo_command();
// The form and its variables (tests).
extern Form g_sysinfo_form;
extern float g_sysinfo_version;
extern int32_t g_sysinfo_free;
extern char g_sysinfo_text[31];
