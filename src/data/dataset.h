// dataset - a data set in memory: its file spec (where it lives), open file, record
// tree and the quick pointers into the tree that every view needs.
//
// This layer runs without a screen. What it needs from the window that shows
// a data set (attributes and size for the old view conversion, the row lookup
// before marking a segment, the colour-scale rebuild after binding) and from
// the configuration (TWODCOLORS, IMPORTPARAM, DEFAULTANNOT, the character
// cell) comes through a DataContext the owner attaches to the DataSet.
//
// Block layouts are little-endian and reached through the DS_* / VIEW_* /
// ORIGIN_* offsets below with platform/le.h; nothing depends on struct packing.
#pragma once
#include "data/colour_table.h"
#include "data/node.h"

#include <cstdint>

struct DataSet;

// IMPORTPARAM: how a number file is cut into rows.
struct ImportParams {
    int16_t is_signed;    // 1 signed values; anything else unsigned
    int32_t header_bytes; // bytes skipped first; only 1..32767 skip anything
    int16_t row_length;   // values per row; <= 0 not set
    int16_t sample_limit; // most values imported; <= 0 not set
};

// What the data-set layer needs from the window and the configuration.
struct DataContext {
    const uint8_t *twod_colors; // 10 colour indices (TWODCOLORS)
    const ImportParams *import; // IMPORTPARAM
    uint8_t *default_annot;     // 32 default panel switches (DEFAULTANNOT); written by panel commands
    int16_t char_width;         // character cell, pixels
    int16_t char_height;
    // The window that shows the data set (old view conversion).
    uint8_t attr_highlight, attr_normal, attr_emphasis;
    int16_t outer_width, outer_height; // pixels
    // Row lookup before a segment is added (loads the trace; >= 0 when it
    // succeeded). Null: the trace is loaded from the data-set file.
    int (*row_locate)(void *user, DataSet *ds, int trace);
    // Called after every bind: rebuild the colour scale, lay the window out.
    void (*on_bind)(void *user, DataSet *ds);
    void *user;
};

// The built-in defaults (TWODCOLORS 0 1 9 3 11 2 10 4 12 6, IMPORTPARAM 1 0 -1 -1,
// DEFAULTANNOT all 0, 8 x 16 cell, a 640 x 480 window). Never null.
const DataContext *data_context_default();

inline constexpr int FILESPEC_DIR_LEN = 41; // 40 characters, zero-terminated, ends in "\" when not empty
inline constexpr int FILESPEC_NAME_LEN = 9; // 8 characters
inline constexpr int FILESPEC_EXT_LEN = 4;  // 3 characters
inline constexpr int DATASET_PATH_LEN = FILESPEC_DIR_LEN + FILESPEC_NAME_LEN + FILESPEC_EXT_LEN + 2;

// File kinds.
inline constexpr int16_t FILE_KIND_NATIVE = 0;
inline constexpr int16_t FILE_KIND_TEXT = 1;
inline constexpr int16_t FILE_KIND_BYTE = 2;
inline constexpr int16_t FILE_KIND_WORKSHEET = 3; // write only
inline constexpr int16_t FILE_KIND_WORD = 4;
inline constexpr int16_t FILE_KIND_NPY = 5; // numpy array file (rvltool only)

struct FileSpec {
    uint16_t tag; // not interpreted here
    char dir[FILESPEC_DIR_LEN];
    char name[FILESPEC_NAME_LEN];
    char ext[FILESPEC_EXT_LEN];
    int16_t kind; // FILE_KIND_*
};

// The region lists a data set keeps track of by index (more are found by a walk).
inline constexpr int DATASET_REGION_LISTS = 32;

struct DataSet {
    FileSpec spec;                    // where it was loaded from and will be saved to
    int file;                         // open data-set file (DOS handle), -1 for data built in memory
    char file_path[DATASET_PATH_LEN]; // the DOS path file was opened from
    NodeDirectory directory;
    uint8_t *header;                                          // root block, type 1
    uint8_t *aux2;                                            // first type-2 child of the root, when present
    uint8_t *view;                                            // type-3 child
    uint8_t *aux4;                                            // first type-4 child, when present
    uint8_t *origin;                                          // type-5 child, when present
    uint8_t *panel;                                           // type-13 child
    int16_t first_trace, last_trace, top_trace, bottom_trace; // node indices, -1 none
    int16_t bottom_row;                                       // row of the last row drawn (row painters)
    int16_t cursor_trace, selected_trace;
    int16_t cursor_sample, picked_sample;
    int16_t scroll; // horizontal scroll, samples
    uint8_t has_data;
    ColourTable colour;
    int32_t region_sums[3]; // sums of the region lists of types 9, 11, 12
    // The region lists among the root's children (node indices, list order),
    // counted when the data set is bound, followed through the save's
    // compaction and dropped from here when node_clear_region deletes one, so
    // that a clear looks at these instead of every child of the root. They
    // are counted again by the next clear when regions_known is 0 (never
    // counted, or more than DATASET_REGION_LISTS), when a region list has
    // been made since (node_region_epoch differs from region_epoch) or when
    // one of them is no longer a region list of the root.
    int16_t region_lists[DATASET_REGION_LISTS];
    int16_t region_count;
    uint8_t regions_known;
    uint32_t region_epoch;
    const DataContext *ctx; // never null after dataset_alloc
    DataSet *next_open;     // the list of data sets from dataset_alloc, for the reclaim
};

// Set header block (type 1, 50 bytes).
inline constexpr int DS_ULX = 0, DS_ULY = 2, DS_LRX = 4, DS_LRY = 6, DS_COUNTING_TIME = 8;
inline constexpr int DS_X_STEP = 10, DS_Y_STEP = 12, DS_X_COLLIMATOR = 14, DS_Y_COLLIMATOR = 16;
inline constexpr int DS_MIN_ROW = 18, DS_MIN_TRACE = 20, DS_MIN_SAMPLE = 22, DS_MINIMUM = 24;
inline constexpr int DS_MAX_ROW = 28, DS_MAX_TRACE = 30, DS_MAX_SAMPLE = 32, DS_MAXIMUM = 34;
inline constexpr int DS_SUM = 38, DS_MARKED_SUM = 42;

// View settings block (type 3, 55 bytes).
inline constexpr int VIEW_WINDOW_WORD = 0, VIEW_ROWS = 2, VIEW_COLUMNS = 4;
inline constexpr int VIEW_ATTR_HIGHLIGHT = 6, VIEW_ATTR_NORMAL = 7, VIEW_ATTR_EMPHASIS = 8;
inline constexpr int VIEW_KIND = 9, VIEW_SCALE_MIN = 11, VIEW_SCALE_MAX = 15, VIEW_COLOURS = 19;
inline constexpr int VIEW_LOG_PARAM = 29, VIEW_X_ZOOM = 31, VIEW_Y_ZOOM = 33, VIEW_ROW_HEIGHT = 35;
inline constexpr int VIEW_COEF_ORDER = 43, VIEW_SCALE_TO_IMAGE = 45, VIEW_ASPECT_LOCK = 47;
inline constexpr uint16_t VIEW_WINDOW_WORD_CONVERTED = 0xA8E0; // data-window redraw/state with contents present
inline constexpr int VIEW_OLD_MIN_SIZE = 15;                   // an older view block holds at least bytes 0..14

// Origin block (type 5, 38 bytes).
inline constexpr int ORIGIN_RAW_NAME = 0, ORIGIN_RAW_DATE = 9, ORIGIN_RAW_TIME = 15;
inline constexpr int ORIGIN_PARENT_NAME = 19, ORIGIN_PARENT_DATE = 28, ORIGIN_PARENT_TIME = 34;

inline constexpr int COMMENT_MAX = 29; // characters of a comment block's text

// Result codes.
inline constexpr int DATASET_OK = 0;
inline constexpr int DATASET_ERR = -1;
// dataset_open_native of a number file: memory ran out while the traces were
// made; the data set holds the rows read so far and is usable.
inline constexpr int DATASET_SHORT = 1;

// --- life cycle -------------------------------------------------------------
// A zeroed DataSet with no file (-1), no traces (-1) and ctx (the defaults when
// null); nullptr when memory is short. Every data set from here takes part in
// the reclaim until dataset_close: when an allocation would pass the memory
// budget, blocks of open data sets that can be read back from their file
// (node_reclaim) are dropped, least recently used first, never one in use
// (node_in_use) nor one the DataSet points at (header ... panel).
DataSet *dataset_alloc(const DataContext *ctx);
// Gives *ds (allocated first when null) a skeleton tree when it has none: root,
// view, origin; binds and sets the defaults. 0, or -1 with only the DataSet left.
int dataset_new(DataSet **ds, const DataContext *ctx);
// True when b is one of the blocks the DataSet points at (header, aux2, view,
// aux4, origin, panel); those stay loaded while the data set is open.
bool dataset_bound_block(const DataSet *ds, const uint8_t *b);
// Binds the tree to the quick pointers (view conversion, TWODCOLORS, panel
// node, trace ends). 0, or -1 without a header or view, or out of memory.
int dataset_bind(DataSet *ds);
// Closes the file, frees the tree with its blocks and the DataSet; null ignored.
void dataset_close(DataSet *ds);
// The full DOS path "%s%s.%s" of the spec into out (n bytes). 0, or -1 when too long.
int dataset_path(const FileSpec *spec, char *out, int n);

// --- comments and origin ----------------------------------------------------
// Sets the comment child of node to text (29 characters at most). 0 or -1.
int dataset_set_comment(DataSet *ds, int node, const char *text);
// The text of node's comment child, or "" (never null).
const char *dataset_comment(DataSet *ds, int node);
// Stamps the origin's parent name with the spec's base name and the parent
// date and time with the clock (before a save). No-op without an origin.
void dataset_stamp_parent(DataSet *ds);
// Writes name (at most 8 characters, zero-padded) into a 9-byte name field.
void dataset_put_name(uint8_t *field, const char *name);
// Sets raw and parent names to name and both dates to the clock.
void dataset_stamp_raw(DataSet *ds, const char *name);

// --- traces -----------------------------------------------------------------
// Renumbers the traces in list order (excluded ones get row -1), updates the
// segment children, the view's rows and columns, last and bottom trace, and
// moves the panel entry after the last trace.
void dataset_renumber(DataSet *ds);
// First trace from start on whose flags lack 0x0080, loaded; negative when none.
int trace_next_shown(NodeEntry *table, int start, int file);
// The same backwards, from the trace before trace.
int trace_prev_shown(NodeEntry *table, int trace, int file);
// Steps n shown traces from `from` (a shown trace; backwards when n < 0) and
// returns the trace reached, with the steps taken in *taken (may be null):
// fewer than |n| when the list ends first. Traces passed over are handed back
// (node_release) unless they were in use before, so a long step holds only
// the trace it returns.
int trace_step_shown(NodeEntry *table, int from, int n, int file, int *taken);
// The block of trace, loaded when needed; nullptr when it cannot be.
uint8_t *dataset_block(DataSet *ds, int node);
// The same for one step of a walk over many blocks: *held tells whether the
// block was in use before. dataset_walk_done then hands it back unless it was,
// so a walk over a data set larger than memory holds one block at a time.
uint8_t *dataset_walk_block(DataSet *ds, int node, bool *held);
void dataset_walk_done(DataSet *ds, int node, bool held);

// --- marks ------------------------------------------------------------------
// Adds a segment [first, first + length) under trace after the row lookup.
// Returns its index, 0 when the lookup fails, or node_create's failure code.
int node_add_segment(DataSet *ds, int trace, int first, int length);
// Deletes the segments and region lists that touch the rectangle of row_count
// rows from first_trace and sample_count samples from first_sample. 0 or -1.
int node_clear_region(DataSet *ds, int first_trace, int first_sample, int row_count, int sample_count);
// Counts the region lists among the root's children into ds->region_lists
// (regions_known 0 when there are more than it holds). dataset_bind does so.
void dataset_count_regions(DataSet *ds);
