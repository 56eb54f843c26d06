// native - the native data-set file: the record tree on disk.
//
// Layout 2 (written and read): layout byte 2, the 16-bit entry count n, the n
// entries of 15 bytes in index order, then the blocks one after the other in
// entry order at the offsets the entries name. Layout 1 (read only) is an older
// pre-order serialisation without a header: each 15-byte entry directly
// followed by its block, then its first child's records, then its next
// sibling's; it starts with the root's type byte 1.
//
// Opening reads the header and directory only; blocks are read on first use
// (node_load). A directory is checked before it is used: links inside the
// table and free of cycles, blocks inside the file and of a size their type
// can hold; entries the root does not reach are refused (made free).
#pragma once
#include "data/dataset.h"
#include "data/node.h"

#include <cstdint>

inline constexpr uint8_t NATIVE_LAYOUT_1 = 1;
inline constexpr uint8_t NATIVE_LAYOUT_2 = 2;
inline constexpr int NATIVE_HEADER = 3; // layout byte and entry count

// Entry count of the file (layout 2: the header's count; layout 1: records
// counted to the exact end of the file). count, or -1.
int node_file_count(int file);
// Reads the directory of file into table (count entries, zeroed), checked as
// above. 0, -1 bad layout byte / truncated / damaged tree, -2 entries missing
// or no memory for the check.
int node_dir_read(NodeEntry *table, int count, int file);
// Moves used entries down into free slots until slots 0 .. n-1 are exactly the
// used ones, relinking. moved_to (count entries, may be null) receives each
// old index's new index (-1 for free slots). Returns the number of moves.
int node_table_compact(NodeEntry *table, int count, int n, int16_t *moved_to);
// Writes layout 2 of the reachable tree to target, loading unloaded blocks
// from source (-1 none); a block loaded for the write is dropped again once
// written, so the write needs memory for one block at a time. Blocks changed
// in memory are never dropped before the file is complete. Entry offsets name
// the target afterwards (and every block counts as unchanged); on failure
// they still name the source. The source is not closed. 0, -1 write/read
// failure, -2 no memory.
int node_file_write(NodeEntry *table, int count, int target, int source);

// Loads the data set of ds->spec (kind 0 native; 1, 2, 4 number files through
// number_file_read) into ds, which must hold no tree yet, and binds it. The file
// stays open as ds->file. 0; DATASET_SHORT (1) when memory ran out during a
// number-file import and the rows read so far were kept; or -1 with the file
// closed and no tree left.
int dataset_open_native(DataSet *ds);
// Saves ds natively to the path of its spec: writes a complete new file
// beside the target and puts it in place only when every block is written and
// the file closed; then the new file is the data set's file, every block
// that is neither bound nor in use is dropped (it can be read back from the
// new file), and the tree is bound again. A file whose base name equals the origin's raw name is marked
// read-only. 0, or -1 with the old file and the data set's file unchanged
// (also when the target is read-only).
int dataset_save_native(DataSet *ds);
// For a run that saves right after it has made its blocks (rvltool analyse):
// opens the replacement of the path of ds->spec now, so that blocks can be
// parked in it (node_park, into dataset_park_handle(ds)) where the save is
// going to put them. The save of ds to that path then writes only the rest,
// or, when a parked block is not where the file puts it, reads them all back
// and writes a new replacement; either way the same file. DATASET_OK, or
// DATASET_ERR (the target is read-only, cannot be written, or a replacement
// is open already: nothing parks). A save that fails after blocks were
// parked leaves the target as it was but takes the parked blocks with the
// replacement: such a data set is only closed afterwards.
int dataset_park_open(DataSet *ds);
// The parking replacement of ds, or -1.
int dataset_park_handle(const DataSet *ds);
// Gives the parking replacement of ds up (the target stays as it was) and
// stops parking; for a data set closed without its save (dataset_close does
// it). Nothing when ds has none.
void dataset_park_close(const DataSet *ds);
// The most bytes dataset_save_native takes beside the blocks already loaded,
// with more_entries entries beyond the directory's count: the index maps of
// the compaction, the directory image and one block read back from the old
// file. A command that fills memory with new blocks keeps this much free, so
// that what it made can still be saved.
long dataset_save_room(const DataSet *ds, int more_entries);

// That room held (mem_reserve) around each step of a long command, over
// many steps of one data set: the largest block is looked for again only
// when a block may have left the directory since (node_frees moved) or on
// the first hold, so that a hold costs no walk over the directory while
// blocks are only added. Every block added between holds is told with
// save_room_added. Start from SaveRoom{}.
struct SaveRoom {
    long largest = -1; // the largest block's size, -1 not known
    uint32_t frees = 0;
    long held = 0; // bytes reserved now
};
// Reserves dataset_save_room(ds, more_entries) bytes; false when memory is
// short (nothing held). Releases an earlier hold first.
bool save_room_hold(SaveRoom *room, const DataSet *ds, int more_entries);
void save_room_release(SaveRoom *room);
void save_room_added(SaveRoom *room, int size);
