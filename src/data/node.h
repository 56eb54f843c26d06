// node - the record tree that holds every data set.
//
// A flat, growable array of entries, each owning at most one typed block and
// carrying parent, sibling and first-child links as array indices. The same
// array, less the block pointers, is what the native file stores (native.h);
// blocks are read from the data-set file only when first needed.
//
// Indices are 16-bit signed; a negative value never names an entry. Results:
// a non-negative value is a node index (or 0 for success), NODE_ERR_READ = -1
// read/write failure or no table, NODE_ERR_ROOM = -2 no room, NODE_ERR_NOT_FOUND
// = -3 no such entry.
#pragma once
#include <cstdint>

// One directory entry. On disk it is the first seven fields, 15 bytes
// little-endian (type, offset, size, parent, previous, next, first child); the
// block pointer and the two fields after it exist only in memory and are
// cleared whenever entries are read.
//
// A block read from the data-set file can be dropped again and read back when
// its bytes are still those at (offset, size) of that file: the reclaim of
// open data sets (dataset.h) does so, least recently used first, when memory
// runs short. Blocks made in memory (offset 0) or changed since they were read
// stay until a save has written them.
struct NodeEntry {
    uint8_t type;    // NODE_* ; 0 free slot, 255 taken but not yet typed
    int32_t offset;  // byte position of the block in the data-set file; 0 = never on disk
    int16_t size;    // block size in bytes; 0 = entry without a block
    int16_t parent;  // -1 for the root
    int16_t prev;    // previous sibling, -1 if first child
    int16_t next;    // next sibling, -1 if last child
    int16_t child;   // first child, -1 if none
    uint8_t *block;  // the block in memory (mem_alloc), or nullptr when not loaded
    uint8_t differs; // 1: the block was found to differ from the file; kept until saved
    uint8_t parked;  // 1: the block is at offset of the parking file (node_park), not in the data-set file
    uint64_t used;   // use stamp (mem_use_stamp) of the last load or use
};

// The pair (entry count, entry array), with where the search for a free slot
// may start: every slot below free_hint was in use when the hint was taken,
// and the hint counts only while no slot of any table has been freed since
// (free_epoch is compared with node.cpp's count of frees). A directory set up
// as {count, entries} starts at 0.
struct NodeDirectory {
    int16_t count;
    NodeEntry *entries;
    int16_t free_hint = 0;
    uint32_t free_epoch = 0;
};

// Node types.
inline constexpr uint8_t NODE_FREE = 0;
inline constexpr uint8_t NODE_SET_HEADER = 1;
inline constexpr uint8_t NODE_AUX_2 = 2;
inline constexpr uint8_t NODE_VIEW = 3;
inline constexpr uint8_t NODE_AUX_4 = 4;
inline constexpr uint8_t NODE_ORIGIN = 5;
inline constexpr uint8_t NODE_COMMENT = 6;
inline constexpr uint8_t NODE_TRACE = 7;
inline constexpr uint8_t NODE_SEGMENT = 8;
inline constexpr uint8_t NODE_REGIONS_9 = 9;
inline constexpr uint8_t NODE_REGIONS_11 = 11;
inline constexpr uint8_t NODE_REGIONS_12 = 12;
inline constexpr uint8_t NODE_PANEL = 13;
inline constexpr uint8_t NODE_FILTER = 14;
inline constexpr uint8_t NODE_PENDING = 255;

// Fixed block sizes (bytes).
inline constexpr int16_t NODE_SIZE_SET_HEADER = 50;
inline constexpr int16_t NODE_SIZE_VIEW = 55;
inline constexpr int16_t NODE_SIZE_ORIGIN = 38;
inline constexpr int16_t NODE_SIZE_COMMENT = 30;
inline constexpr int16_t NODE_SIZE_SEGMENT = 46;
inline constexpr int16_t NODE_SIZE_PANEL = 38;
inline constexpr int16_t NODE_SIZE_MARK_HEADER = 38; // statistics header of segments and region lists
inline constexpr int16_t NODE_SIZE_REGION_ITEM = 8;
inline constexpr int16_t NODE_SIZE_TRACE_HEADER = 42;
inline constexpr int16_t NODE_SIZE_FILTER_HEADER = 23; // BasisBlock head, then 14 bytes per packet
inline constexpr int16_t NODE_SIZE_FILTER_ITEM = 14;
inline constexpr int NODE_DISK_ENTRY = 15; // bytes of one entry on disk

// Result codes.
inline constexpr int NODE_OK = 0;
inline constexpr int NODE_ERR_READ = -1;
inline constexpr int NODE_ERR_ROOM = -2;
inline constexpr int NODE_ERR_NOT_FOUND = -3;

// --- the table ---------------------------------------------------------------
// Returns a zeroed array of count entries, or nullptr.
NodeEntry *node_table_alloc(int count);
// Releases the block of every used entry, then the array; nullptr is ignored.
void node_table_free(NodeEntry *table, int count);
// Enlarges the directory by n zeroed entries; 0, or -1 with it unchanged.
// True when every slot of dir is taken and the table is at its largest
// (32,767 entries): no entry can be added until one is deleted.
bool node_directory_full(const NodeDirectory *dir);
int node_table_grow(NodeDirectory *dir, int n);
// True when index names a used (non-free) entry of a table of count entries.
bool node_valid(const NodeEntry *table, int count, int index);

// --- creating and deleting ------------------------------------------------
// Takes the lowest free slot below count as pending, appended under parent
// (none when parent is -1); returns the slot, or -2 when none is free.
int node_new(NodeEntry *table, int parent, int count);
// node_new, growing by one entry when full; sets type and size and gives a
// zeroed block. Returns the slot, -2 no slot, -1 no block (slot given back).
int node_create(NodeDirectory *dir, int parent, uint8_t type, int size);
// node_create with the block given: block (size bytes, a block of the
// allocator, an adopted one included, contents as the caller made them)
// becomes the entry's.
// On failure the block stays the caller's.
int node_create_with(NodeDirectory *dir, int parent, uint8_t type, int size, uint8_t *block);
// Takes the lowest free slot (no growth) as pending, linked right after
// (after = 1) or before (after = 0) reference. Slot, -1 bad reference, -2 full.
int node_new_sibling(NodeDirectory *dir, int reference, int after);
// node_new_sibling growing once when full; the new entry gets the reference's
// type and a zeroed block of size bytes. Returns the slot, or -2.
int node_insert_sibling(NodeDirectory *dir, int reference, int size, int after);
// node_insert_sibling with the block given, as node_create_with takes it.
int node_insert_sibling_with(NodeDirectory *dir, int reference, int size, int after, uint8_t *block);
// Deletes index with its whole subtree, unlinking it; the slots become free.
void node_delete(NodeEntry *table, int index);
// Unlinks index from its parent's child list (links of index set to -1); the
// entry stays used. Used to move an entry inside the tree.
void node_unlink(NodeEntry *table, int index);
// Links an unlinked entry right after reference among reference's siblings.
void node_link_after(NodeEntry *table, int index, int reference);

// Slots freed and blocks unloaded so far, in every table: while it stands
// still no block has left any directory (the reclaim does not count: a
// reclaimed entry keeps its size and slot).
uint32_t node_frees();
// How many entries have been made a region list (types 9, 11, 12) by
// node_create, node_insert_sibling or node_copy_in, in any table: unchanged
// means none was made in between. Entries read from a file are not counted.
uint32_t node_region_epoch();

// --- blocks -----------------------------------------------------------------
// Releases the block of index and clears its pointer; offset and size stay. 0.
int node_unload(NodeEntry *table, int index);
// Reads the block of index from file (a DOS handle, -1 for none) when it is
// not in memory. index, -1 null table/read failure/bad trace block, -2 no
// memory, -3 negative index or free slot.
int node_load(NodeEntry *table, int index, int file);
// Copies type, size and block bytes of source (from memory, else read from
// source_file) into index. 0, -2 no memory, -1 read failure (target unloaded).
int node_copy_in(NodeEntry *table, int index, const NodeEntry *source, int source_file);

// --- parking -------------------------------------------------------------------------
// A run that makes many blocks and saves right after (rvltool analyse) writes
// each finished block into the file the save is going to write, where the
// save would put it, and lets its memory go: the block is parked. A parked
// entry has no block in memory; node_load reads it back from the parking
// file (and it is an ordinary block again). Its bytes stay charged to the
// budget as a reservation, so that memory runs short where it would have with
// the block in memory. Of a parked trace block the header (its first
// NODE_SIZE_TRACE_HEADER bytes) stays at hand for walks that read only that.
//
// Parking goes into file (a DOS handle that reads and writes), for entries
// from index `first` to first + count - 1. False when the header store cannot
// be had (then nothing is parked).
bool node_park_into(int file, int first, int count);
// The parking file, or -1.
int node_park_file();
// Stops parking: the file is forgotten (entries still parked can no longer
// be read back; bring them back or settle them first).
void node_park_stop();
// Parks the block of index, whose bytes were written at offset of the parking
// file. False (the block stays) when index lies outside the parking range or
// has no block.
bool node_park(NodeEntry *table, int index, int32_t offset);
// The header of a parked trace block, or null when index is not parked.
const uint8_t *node_parked_head(const NodeEntry *table, int index);
// Every parked entry of the table is loaded back into memory: 0, or the
// first load failure (-1, -2; the entries not loaded stay parked).
int node_unpark_all(NodeEntry *table, int count);
// Every parked entry of the table now has its bytes at its offset in the
// data set's own file: it becomes an ordinary entry whose block is not
// loaded, and its reservation is given back.
void node_park_settle(NodeEntry *table, int count);

// --- holding and reclaiming -----------------------------------------------------------
// Every load (and node_create, node_copy_in) stamps the entry with a new use
// stamp. A block stamped since the main loop last settled (mem.h) may be held
// by the running command and is never reclaimed.
// True when index has a block in memory stamped since the last settle.
bool node_in_use(const NodeEntry *table, int index);
// Hands the block of index back: it stays loaded but counts as used at the
// last settle, so the reclaim may take it again. For walks that visit more
// blocks than memory holds; only for a block the walk itself brought into use
// (node_in_use was false before the walk touched it).
void node_release(NodeEntry *table, int index);
// Drops the block of index when nothing can be lost: it is not in use, has a
// place in file (offset > 0) and its bytes equal the file's there. A block
// found to differ is marked (differs) and not compared again until saved.
// Returns the bytes freed, 0 when the block stays.
long node_reclaim(NodeEntry *table, int index, int file);

// --- searches -----------------------------------------------------------------
// First node from start (included) along next links whose type is type, or -1.
int node_scan_next(const NodeEntry *table, int start, uint8_t type);
// The same along previous links, start excluded.
int node_scan_prev(const NodeEntry *table, int start, uint8_t type);
// node_scan_next then node_load: index, -3 when none, -1/-2 load failure.
int node_find_next(NodeEntry *table, int start, uint8_t type, int file);
// node_scan_prev then node_load.
int node_find_prev(NodeEntry *table, int start, uint8_t type, int file);
// Skips n nodes of type from start (included) forwards or backwards and loads
// the next one; index, or -3 when the list ends first.
int node_find_nth(NodeEntry *table, int start, uint8_t type, int n, int backwards, int file);
// running + the number of nodes of type (all when type is 0) in the subtree of
// index, index included.
int node_subtree_count(const NodeEntry *table, int index, int running, uint8_t type);
