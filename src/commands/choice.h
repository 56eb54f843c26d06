// choice - how the trace commands ask for their operands: the range choice
// (a selection with the commands' own options: whole traces or a region,
// the clip option, the trace-kind mask, every visible trace) and the check
// and choice lists of switches.
#pragma once
#include <cstdint>

#include "data/trace_edit.h"
#include "shell/main_loop.h"

struct Window;

// Region modes of the copy and arithmetic commands.
inline constexpr int16_t REGION_WHOLE = 3; // whole traces (a selection of rows)
inline constexpr int16_t REGION_PART = 1;  // a region of traces by samples

// Message numbers of the range choice's keys.
inline constexpr int MSG_CHOICE_ALL = 58;                                     // A: every trace
inline constexpr int MSG_CHOICE_OPTIONS = 27;                                 // O: the options
inline constexpr int MSG_CHOICE_WHOLE = 33;                                   // O T: whole traces
inline constexpr int MSG_CHOICE_REGION = 35;                                  // O R: a region
inline constexpr int MSG_CHOICE_KINDS = 53;                                   // O T: the trace kinds a command acts on
inline constexpr int MSG_CHOICE_VISIBLE = 375;                                // O V: every visible trace, whole (copy)
inline constexpr int MSG_CHOICE_CLIP = 504;                                   // O E: clip subtractions at 0
inline constexpr int MSG_CHOICE_TRACE_FIRST = 40, MSG_CHOICE_TRACE_LAST = 41; // boundary prompts, traces
inline constexpr int MSG_CHOICE_CORNER_FIRST = 42, MSG_CHOICE_CORNER_LAST = 43; // boundary prompts, regions

// The completion of a range choice: the window, its data set and the region
// (whole traces come with first sample 0 and the view's column count).
using RangeDone = int (*)(Window *w, DataSet *ds, TraceRegion r);

struct RangeChoice {
    int title;              // message heading the strip while choosing
    int16_t *region_mode;   // REGION_WHOLE or REGION_PART, changed by O T / O R; null: whole traces
    int16_t *clip;          // the clip option (O E toggles it); null: not offered
    uint16_t *mask;         // the kind mask (O T shows and changes it); null: not offered
    CommandHandler visible; // O V (the copy command's every-visible-trace); null: not offered
    RangeDone done;         // called with the region
    bool again;             // offered again after each completion, until Esc
};

// Starts the range choice c in the current trace-table window. 0, or -1.
int range_choose(const RangeChoice &c);

// --- check and choice lists --------------------------------------------------------------
struct CheckList {
    int title;             // message of the list's top border
    int strip;             // message heading its menu strip
    const uint16_t *items; // item label messages
    int count;             // items (at most CHECK_LIST_MAX)
    uint8_t *checks;       // count switches, 1 checked; written on accept
    int all_on, all_off;   // messages of the all-on and all-off items (0: none)
    bool choice;           // one of the items: Enter or a click picks it and accepts
    void (*accepted)();    // after the checks were written (null: nothing)
};
inline constexpr int CHECK_LIST_MAX = 16;

// Opens list c over the current window pair. 0, or -1.
int check_list_open(const CheckList &c);
