// analysis_commands - the Transforms menu: packet analysis (W), the
// time-frequency plane (H), basis building (B), coefficient selection (S) and
// reconstruction (R), with the forms and lists they open (analysis
// parameters, filter viewer, selection rules, reconstruction options). The
// coefficient order (F, P) belongs to the trace-table window.
//
// Every command works on the current trace-table window. Range commands ask
// for their traces through the selection mode of that window and run the
// engine from the completion routine. H, B and S are modes: the window's
// strip gets the mode's menu, and leaving the mode gives the strip its own
// menu back; one mode runs at a time.
#pragma once
#include <cstdint>

#include "ui/menu.h"

struct DataSet;
struct Window;

// Message numbers of the family.
inline constexpr int MSG_OPTIONS = 27;        // O: options submenu
inline constexpr int MSG_FIRST_TRACE = 40;    // range prompts
inline constexpr int MSG_LAST_TRACE = 41;     //
inline constexpr int MSG_REGION_ANCHOR = 42;  // region prompts
inline constexpr int MSG_REGION_CORNER = 43;  //
inline constexpr int MSG_PARAMETERS_KEY = 55; // P during a range choice
inline constexpr int MSG_SEL_MANUAL = 56;     // N in selection mode
inline constexpr int MSG_SEL_AUTO = 57;       // A in selection mode
inline constexpr int MSG_ALL = 58;            // A during a range choice
inline constexpr int MSG_FILTER_LABEL = 407;  // filter field; viewer title
inline constexpr int MSG_VIEWER_KEY = 408;    // V in the filter field
inline constexpr int MSG_VIEWER_PICK = 409;   // Enter in the viewer
inline constexpr int MSG_PARAMS_TITLE = 410;
inline constexpr int MSG_ANALYSE_TITLE = 411;
inline constexpr int MSG_PARAMS_HELP = 412;
inline constexpr int MSG_LEVELS_LABEL = 413;
inline constexpr int MSG_BASIS_TITLE = 414;
inline constexpr int MSG_BASIS_PICK = 415;
inline constexpr int MSG_SELECTION_TITLE = 418;
inline constexpr int MSG_MANUAL_TITLE = 419;
inline constexpr int MSG_AUTO_TITLE = 420;
inline constexpr int MSG_SELECTION_STRIP = 421;
inline constexpr int MSG_SEL_DELETE = 422;
inline constexpr int MSG_DELETE_TITLE = 423;
inline constexpr int MSG_RULE_ENERGY = 425;
inline constexpr int MSG_RULE_COUNT = 426;
inline constexpr int MSG_RULE_THRESHOLD = 427;
inline constexpr int MSG_ENERGY_LABEL = 428;
inline constexpr int MSG_COUNT_LABEL = 429;
inline constexpr int MSG_THRESHOLD_LABEL = 430;
inline constexpr int MSG_RULE_FORM_TITLE = 431;
inline constexpr int MSG_OPTIONS_TITLE = 432;
inline constexpr int MSG_OPTION_REPLACE = 433;
inline constexpr int MSG_RECONSTRUCT_TITLE = 434;
inline constexpr int MSG_OPTION_KEPT = 435;
inline constexpr int MSG_OPTIONS_STRIP = 436;
inline constexpr int MSG_PLANE_TITLE = 438;
inline constexpr int MSG_PLANE_PICK = 439;
inline constexpr int MSG_PLANE_STATUS = 440;
inline constexpr int MSG_PARAMS_STRIP = 446;
inline constexpr int MSG_MANUAL_ANCHOR = 452;
inline constexpr int MSG_MANUAL_CORNER = 453;

// --- the menu's commands --------------------------------------------------------------
int cmd_analyse();        // W: packet analysis of a run of traces
int cmd_plane_mode();     // H: choose a level or basis trace for the plane
int cmd_basis_mode();     // B: basis building
int cmd_selection_mode(); // S: coefficient selection
int cmd_reconstruct();    // R: reconstruction of a run of traces

// --- inside the modes and range choices ---------------------------------------------------
// Basis building, Enter or a click: chooses or unchooses the packet under the
// cursor; -1 (nothing changes) when a chosen packet of a neighbouring level
// trace overlaps it.
int basis_select_at_cursor();
int cmd_analysis_params();     // P during W's choice: the parameter form
int cmd_filter_viewer();       // V in the form's filter field
int cmd_reconstruct_options(); // P during R's choice: the option list

// --- state ------------------------------------------------------------------------------------
// The strip of a trace-table window shows one of the modes' menus.
bool analysis_mode_active();
// Leaves the running mode (as its Esc does); nothing when none runs.
void analysis_mode_leave();
