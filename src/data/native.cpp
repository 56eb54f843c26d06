// native - reading, checking, compacting and writing native files, and the
// open and save of a data set.
//
// Sections: directory checks; layout 1; counting and reading; compaction;
// writing; open and save.
#include "data/native.h"

#include "data/numfile.h"
#include "platform/dos.h"
#include "platform/le.h"
#include "platform/mem.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// --- directory checks -----------------------------------------------------------

static void entry_decode(const uint8_t *p, NodeEntry *e) {
    e->type = p[0];
    e->offset = le_get_s32(p + 1);
    e->size = le_get_s16(p + 5);
    e->parent = le_get_s16(p + 7);
    e->prev = le_get_s16(p + 9);
    e->next = le_get_s16(p + 11);
    e->child = le_get_s16(p + 13);
    e->block = nullptr;
}

static void entry_encode(const NodeEntry *e, uint8_t *p) {
    p[0] = e->type;
    le_put32(p + 1, static_cast<uint32_t>(e->offset));
    le_put16(p + 5, static_cast<uint16_t>(e->size));
    le_put16(p + 7, static_cast<uint16_t>(e->parent));
    le_put16(p + 9, static_cast<uint16_t>(e->prev));
    le_put16(p + 11, static_cast<uint16_t>(e->next));
    le_put16(p + 13, static_cast<uint16_t>(e->child));
}

// Whether a block of size bytes can hold what its type says it holds. Size 0
// is an entry without a block, sound for every type but the root, which holds
// the data set's header.
static bool size_fits_type(uint8_t type, int size) {
    if (size == 0) return type != NODE_SET_HEADER;
    switch (type) {
    case NODE_SET_HEADER:
        return size >= NODE_SIZE_SET_HEADER;
    case NODE_VIEW:
        return size >= VIEW_OLD_MIN_SIZE;
    case NODE_ORIGIN:
        return size >= NODE_SIZE_ORIGIN;
    case NODE_COMMENT:
        return size >= 1;
    case NODE_TRACE:
        return size >= NODE_SIZE_TRACE_HEADER && (size - NODE_SIZE_TRACE_HEADER) % 2 == 0;
    case NODE_SEGMENT:
        return size >= NODE_SIZE_SEGMENT;
    case NODE_REGIONS_9:
    case NODE_REGIONS_11:
    case NODE_REGIONS_12:
        return size >= NODE_SIZE_MARK_HEADER && (size - NODE_SIZE_MARK_HEADER) % NODE_SIZE_REGION_ITEM == 0;
    case NODE_PANEL:
        return size >= NODE_SIZE_PANEL;
    case NODE_FILTER:
        return size >= NODE_SIZE_FILTER_HEADER && (size - NODE_SIZE_FILTER_HEADER) % NODE_SIZE_FILTER_ITEM == 0;
    default:
        return size >= 0;
    }
}

// Checks the tree that the root reaches: links inside the table, every node
// reached once (no cycles, no shared children), types and block extents
// sound. Parent and previous links are set from the walk; entries the root
// does not reach are made free. 0, -1 damaged, -2 no memory.
static int check_tree(NodeEntry *t, int n, long data_start, long file_len) {
    if (n <= 0 || t[0].type != NODE_SET_HEADER || t[0].next >= 0) return NODE_ERR_READ;
    auto *seen = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(n)));
    if (!seen) return NODE_ERR_ROOM;
    int rc = NODE_OK;
    t[0].parent = -1;
    t[0].prev = -1;
    t[0].next = -1;
    int i = 0;
    while (rc == NODE_OK) {
        NodeEntry &e = t[i];
        seen[i] = 1;
        if (e.type == NODE_FREE || e.type == NODE_PENDING || !size_fits_type(e.type, e.size))
            rc = NODE_ERR_READ;
        else if (e.size > 0 && (e.offset < data_start || e.offset > file_len - e.size))
            rc = NODE_ERR_READ;
        else if (e.child >= n || e.next >= n)
            rc = NODE_ERR_READ;
        if (rc != NODE_OK) break;
        if (e.child < 0) e.child = -1;
        if (e.next < 0) e.next = -1;
        if (e.child >= 0) {
            int c = e.child;
            if (seen[c]) {
                rc = NODE_ERR_READ;
                break;
            }
            t[c].parent = static_cast<int16_t>(i);
            t[c].prev = -1;
            i = c;
            continue;
        }
        // Climb until a node with a next sibling; the root has none.
        while (i != 0 && t[i].next < 0) i = t[i].parent;
        if (i == 0) break;
        int s = t[i].next;
        if (seen[s]) {
            rc = NODE_ERR_READ;
            break;
        }
        t[s].parent = t[i].parent;
        t[s].prev = static_cast<int16_t>(i);
        i = s;
    }
    if (rc == NODE_OK)
        for (int k = 0; k < n; ++k)
            if (!seen[k]) t[k] = NodeEntry{NODE_FREE, 0, 0, -1, -1, -1, -1, nullptr};
    mem_free(seen);
    return rc;
}

static long file_length(int file) {
    long here = dos_seek(file, 0, DOS_SEEK_CUR);
    long len = dos_seek(file, 0, DOS_SEEK_END);
    if (here >= 0) dos_seek(file, here, DOS_SEEK_SET);
    return len;
}

// --- layout 1 ---------------------------------------------------------------------

// Reads the pre-order records into slots 0 .. count-1. The recursion of the
// format (children, then next sibling) runs on an explicit stack of the nodes
// whose next sibling is still to come.
static int read_layout1(NodeEntry *t, int count, int file, long file_len) {
    if (dos_seek(file, 0, DOS_SEEK_SET) != 0) return NODE_ERR_READ;
    auto *stack = static_cast<int16_t *>(mem_alloc(static_cast<std::size_t>(count) * sizeof(int16_t)));
    if (!stack) return NODE_ERR_ROOM;
    int depth = 0, slot = 0, parent = -1, prev = -1, rc = NODE_OK;
    long pos = 0;
    for (;;) {
        if (slot >= count) {
            rc = NODE_ERR_READ; // the tree names more records than the file holds
            break;
        }
        uint8_t raw[NODE_DISK_ENTRY];
        if (dos_read(file, raw, NODE_DISK_ENTRY) != NODE_DISK_ENTRY) {
            rc = NODE_ERR_READ;
            break;
        }
        int b = slot++;
        entry_decode(raw, &t[b]);
        pos += NODE_DISK_ENTRY;
        t[b].parent = static_cast<int16_t>(parent);
        t[b].prev = static_cast<int16_t>(prev);
        if (t[b].size < 0) {
            rc = NODE_ERR_READ;
            break;
        }
        t[b].offset = t[b].size > 0 ? static_cast<int32_t>(pos) : 0;
        pos += t[b].size;
        if (t[b].size > 0 && dos_seek(file, pos, DOS_SEEK_SET) != pos) {
            rc = NODE_ERR_READ;
            break;
        }
        if (t[b].child >= 0) {
            t[b].child = static_cast<int16_t>(slot);
            stack[depth++] = static_cast<int16_t>(b);
            parent = b;
            prev = -1;
            continue;
        }
        t[b].child = -1;
        // Resolve next links: b's own, or those of the nodes waiting on the stack.
        for (;;) {
            if (t[b].next >= 0) {
                t[b].next = static_cast<int16_t>(slot);
                parent = t[b].parent;
                prev = b;
                break;
            }
            t[b].next = -1;
            if (depth == 0) {
                b = -1;
                break;
            }
            b = stack[--depth];
        }
        if (b < 0) break;
    }
    mem_free(stack);
    if (rc == NODE_OK && pos != file_len) rc = NODE_ERR_READ; // records left over after the tree
    return rc;
}

// --- counting and reading ------------------------------------------------------------

int node_file_count(int file) {
    if (file < 0 || dos_seek(file, 0, DOS_SEEK_SET) != 0) return NODE_ERR_READ;
    uint8_t head[NATIVE_HEADER];
    if (dos_read(file, head, 1) != 1) return NODE_ERR_READ;
    if (head[0] == NATIVE_LAYOUT_2) {
        if (dos_read(file, head + 1, 2) != 2) return NODE_ERR_READ;
        int n = le_get_s16(head + 1);
        return n > 0 ? n : NODE_ERR_READ;
    }
    long len = file_length(file);
    if (len < 0 || dos_seek(file, 0, DOS_SEEK_SET) != 0) return NODE_ERR_READ;
    long pos = 0;
    int n = 0;
    uint8_t raw[NODE_DISK_ENTRY];
    while (pos + NODE_DISK_ENTRY <= len) {
        if (dos_read(file, raw, NODE_DISK_ENTRY) != NODE_DISK_ENTRY) break;
        int size = le_get_s16(raw + 5);
        if (size < 0 || n == INT16_MAX) return NODE_ERR_READ;
        pos += NODE_DISK_ENTRY + size;
        ++n;
        if (pos > len || dos_seek(file, pos, DOS_SEEK_SET) != pos) return NODE_ERR_READ;
    }
    return n > 0 && pos == len ? n : NODE_ERR_READ;
}

int node_dir_read(NodeEntry *table, int count, int file) {
    if (!table || count <= 0 || file < 0) return NODE_ERR_READ;
    uint8_t head[NATIVE_HEADER];
    if (dos_seek(file, 0, DOS_SEEK_SET) != 0 || dos_read(file, head, NATIVE_HEADER) != NATIVE_HEADER)
        return NODE_ERR_READ;
    long len = file_length(file);
    if (len < 0) return NODE_ERR_READ;
    int rc;
    if (head[0] == NATIVE_LAYOUT_1) {
        rc = read_layout1(table, count, file, len);
        if (rc == NODE_OK) rc = check_tree(table, count, 0, len);
    } else if (head[0] == NATIVE_LAYOUT_2) {
        int n = le_get_s16(head + 1);
        if (n <= 0 || n > count) return NODE_ERR_READ;
        long bytes = static_cast<long>(n) * NODE_DISK_ENTRY;
        auto *raw = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(bytes)));
        if (!raw) return NODE_ERR_ROOM;
        rc = dos_read(file, raw, bytes) == bytes ? NODE_OK : NODE_ERR_ROOM;
        for (int i = 0; rc == NODE_OK && i < n; ++i) entry_decode(raw + i * NODE_DISK_ENTRY, &table[i]);
        mem_free(raw);
        if (rc == NODE_OK) rc = check_tree(table, n, NATIVE_HEADER + bytes, len);
    } else {
        return NODE_ERR_READ;
    }
    if (rc != NODE_OK)
        for (int i = 0; i < count; ++i) table[i] = NodeEntry{};
    return rc;
}

// --- compaction -------------------------------------------------------------------------

int node_table_compact(NodeEntry *t, int count, int n, int16_t *moved_to) {
    if (moved_to)
        for (int i = 0; i < count; ++i) moved_to[i] = static_cast<int16_t>(t[i].type == NODE_FREE ? -1 : i);
    int moves = 0;
    int k = count - 1;
    for (int round = 0; round < n; ++round) {
        int j = 0;
        while (j < n && t[j].type != NODE_FREE) ++j;
        if (j >= n) break;
        while (k >= n && t[k].type == NODE_FREE) --k;
        if (k < n) break;
        t[j] = t[k];
        t[k] = NodeEntry{NODE_FREE, 0, 0, -1, -1, -1, -1, nullptr};
        NodeEntry &e = t[j];
        if (e.next >= 0) t[e.next].prev = static_cast<int16_t>(j);
        if (e.prev >= 0)
            t[e.prev].next = static_cast<int16_t>(j);
        else if (e.parent >= 0 && t[e.parent].child == k)
            t[e.parent].child = static_cast<int16_t>(j);
        for (int c = e.child; c >= 0; c = t[c].next) t[c].parent = static_cast<int16_t>(j);
        if (moved_to) {
            for (int i = 0; i < count; ++i)
                if (moved_to[i] == k) moved_to[i] = static_cast<int16_t>(j);
        }
        ++moves;
    }
    return moves;
}

// --- writing ----------------------------------------------------------------------------------

// Frees used entries that the root does not reach (nothing would write them).
static int drop_unreachable(NodeEntry *t, int count) {
    auto *seen = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(count)));
    if (!seen) return NODE_ERR_ROOM;
    int i = 0;
    for (;;) {
        seen[i] = 1;
        if (t[i].child >= 0) {
            i = t[i].child;
            continue;
        }
        while (i != 0 && t[i].next < 0) i = t[i].parent;
        if (i == 0) break;
        i = t[i].next;
    }
    for (int k = 0; k < count; ++k)
        if (!seen[k] && t[k].type != NODE_FREE) {
            node_unload(t, k);
            t[k] = NodeEntry{NODE_FREE, 0, 0, -1, -1, -1, -1, nullptr};
        }
    mem_free(seen);
    return NODE_OK;
}

// The blocks go out straight from memory, as many at a time as a list of
// this many pieces holds, so that a file of many small blocks is written in a
// few large writes, no seeks and no copies.
static constexpr int WRITE_PIECES = 1024;
static constexpr int WRITE_PIECES_SMALL = 32; // when memory is short

// Sequential output to a DOS handle, gathered (one write each when pieces
// is null). Bytes put stay where they are until the next flush.
struct BlockStream {
    int file;
    DosPiece *pieces;
    int cap, used;
    long bytes;
};

static bool stream_flush(BlockStream *s) {
    if (s->used > 0 && dos_write_pieces(s->file, s->pieces, s->used) != s->bytes) return false;
    s->used = 0;
    s->bytes = 0;
    return true;
}

static bool stream_put(BlockStream *s, const uint8_t *p, long n) {
    if (!s->pieces) return dos_write(s->file, p, n) == n;
    if (s->used == s->cap && !stream_flush(s)) return false;
    s->pieces[s->used++] = DosPiece{p, n};
    s->bytes += n;
    return true;
}

// What write_tree returns when a parked block does not sit in the target
// where the file puts it (nothing is written then).
static constexpr int MISPLACED = -10;

// node_file_write; blocks parked in the target where the file puts them are
// not written again (MISPLACED when one is parked elsewhere).
static int write_tree(NodeEntry *t, int count, int target, int source) {
    if (!t || count <= 0 || t[0].type != NODE_SET_HEADER || target < 0) return NODE_ERR_READ;
    if (drop_unreachable(t, count) != NODE_OK) return NODE_ERR_ROOM;
    int n = node_subtree_count(t, 0, 0, 0);
    node_table_compact(t, count, n, nullptr);
    long dir_bytes = NATIVE_HEADER + static_cast<long>(n) * NODE_DISK_ENTRY;
    // The new offsets are kept aside until the file is complete: until then
    // every entry still names its block in the source, which is where a block
    // dropped meanwhile (here or by the reclaim) is read back from.
    auto *placed = static_cast<int32_t *>(mem_alloc(static_cast<std::size_t>(n) * sizeof(int32_t)));
    auto *head = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(dir_bytes)));
    int rc = placed && head ? NODE_OK : NODE_ERR_ROOM;
    // Blocks follow the directory in entry order, so every offset is known
    // before anything is written and the file goes out front to back.
    long at = dir_bytes;
    for (int i = 0; rc == NODE_OK && i < n; ++i) {
        placed[i] = t[i].offset;
        if (t[i].size <= 0) continue;
        if (at > INT32_MAX - t[i].size) {
            rc = NODE_ERR_READ;
            break;
        }
        placed[i] = static_cast<int32_t>(at);
        at += t[i].size;
    }
    // Parked blocks must already be where they go, and nothing beyond the end.
    bool parked = false;
    for (int i = 0; rc == NODE_OK && i < n; ++i) {
        if (!t[i].parked) continue;
        parked = true;
        if (target != node_park_file() || placed[i] != t[i].offset) rc = MISPLACED;
    }
    if (rc == NODE_OK && parked && file_length(target) > at) rc = MISPLACED;
    if (rc == NODE_OK) {
        head[0] = NATIVE_LAYOUT_2;
        le_put16(head + 1, static_cast<uint16_t>(n));
        for (int i = 0; i < n; ++i) {
            NodeEntry written = t[i];
            written.offset = placed[i];
            entry_encode(&written, head + NATIVE_HEADER + i * NODE_DISK_ENTRY);
        }
        if (dos_seek(target, 0, DOS_SEEK_SET) != 0) rc = NODE_ERR_READ;
    }
    BlockStream out{target, nullptr, 0, 0, 0};
    if (rc == NODE_OK) {
        // Without room for a list the blocks are written one by one.
        for (int cap : {WRITE_PIECES, WRITE_PIECES_SMALL})
            if (!out.pieces && (out.pieces = mem_new_array<DosPiece>(static_cast<std::size_t>(cap)))) out.cap = cap;
        if (!stream_put(&out, head, dir_bytes)) rc = NODE_ERR_READ;
    }
    long skip_to = -1;
    for (int i = 0; rc == NODE_OK && i < n; ++i) {
        NodeEntry &e = t[i];
        if (e.size <= 0) continue;
        if (e.parked) {
            skip_to = placed[i] + e.size; // in place already: the next block written goes after it
            continue;
        }
        if (skip_to >= 0 && (!stream_flush(&out) || dos_seek(target, skip_to, DOS_SEEK_SET) != skip_to)) {
            rc = NODE_ERR_READ;
            break;
        }
        skip_to = -1;
        if (e.block) {
            if (!stream_put(&out, e.block, e.size)) rc = NODE_ERR_READ;
            continue;
        }
        // A block read only for the write goes again at once (after what is
        // gathered before it): each such block is streamed through memory,
        // whatever the size of the data set.
        if (!stream_flush(&out)) rc = NODE_ERR_READ;
        const int got = rc == NODE_OK ? (source >= 0 ? node_load(t, i, source) : NODE_ERR_READ) : rc;
        if (got < 0) rc = got == NODE_ERR_ROOM ? NODE_ERR_ROOM : NODE_ERR_READ;
        if (rc != NODE_OK) break;
        if (dos_write(target, e.block, e.size) != e.size) rc = NODE_ERR_READ;
        node_unload(t, i);
    }
    if (rc == NODE_OK && !stream_flush(&out)) rc = NODE_ERR_READ;
    mem_free(out.pieces);
    if (rc == NODE_OK)
        for (int i = 0; i < n; ++i) {
            t[i].offset = placed[i];
            t[i].differs = 0; // every block now equals its bytes in the target
        }
    mem_free(placed);
    mem_free(head);
    return rc;
}

int node_file_write(NodeEntry *t, int count, int target, int source) {
    const int rc = write_tree(t, count, target, source);
    return rc == MISPLACED ? NODE_ERR_READ : rc;
}

// --- open and save -------------------------------------------------------------------------------

// The replacement that blocks are parked in, and the path it replaces.
static int park_handle = -1;
static char park_path[DATASET_PATH_LEN];
static const DataSet *park_owner = nullptr;

// The path of ds's file into path, when the file may be written (it is not
// marked read-only).
static bool writable_path(const DataSet *ds, char (&path)[DATASET_PATH_LEN]) {
    if (dataset_path(&ds->spec, path, sizeof path) != DATASET_OK) return false;
    uint8_t attr = 0;
    return !(dos_get_attr(path, &attr) == 0 && (attr & DOS_ATTR_READONLY));
}

// Parking ends: the replacement is forgotten (committed or given up by then).
static void park_forget() {
    node_park_stop();
    park_handle = -1;
    park_owner = nullptr;
}

int dataset_park_open(DataSet *ds) {
    if (!ds || park_handle >= 0) return DATASET_ERR;
    char path[DATASET_PATH_LEN];
    if (!writable_path(ds, path)) return DATASET_ERR;
    const int h = dos_replace_open(path);
    if (h < 0) return DATASET_ERR;
    park_handle = h;
    park_owner = ds;
    std::snprintf(park_path, sizeof park_path, "%s", path);
    return DATASET_OK;
}

int dataset_park_handle(const DataSet *ds) { return ds && ds == park_owner ? park_handle : -1; }

void dataset_park_close(const DataSet *ds) {
    if (ds != park_owner) return;
    if (park_handle >= 0) dos_replace_abort(park_handle);
    park_forget();
}

int dataset_open_native(DataSet *ds) {
    if (!ds || ds->directory.entries) return DATASET_ERR;
    char path[DATASET_PATH_LEN];
    if (dataset_path(&ds->spec, path, sizeof path) != DATASET_OK) return DATASET_ERR;
    int kind = ds->spec.kind;
    if (kind != FILE_KIND_NATIVE && kind != FILE_KIND_TEXT && kind != FILE_KIND_BYTE && kind != FILE_KIND_WORD &&
        kind != FILE_KIND_NPY)
        return DATASET_ERR;
    int h = dos_open(path, DOS_READ);
    if (h < 0) return DATASET_ERR;
    ds->file = h;
    std::snprintf(ds->file_path, sizeof ds->file_path, "%s", path);
    int rc = DATASET_OK;
    if (kind == FILE_KIND_NATIVE) {
        int n = node_file_count(h);
        NodeEntry *t = n > 0 ? node_table_alloc(n) : nullptr;
        if (!t) rc = DATASET_ERR;
        if (rc == DATASET_OK && node_dir_read(t, n, h) != NODE_OK) rc = DATASET_ERR;
        if (t) ds->directory = {static_cast<int16_t>(n), t};
        if (rc == DATASET_OK) rc = dataset_bind(ds);
    } else {
        rc = number_file_read(ds);
        if (rc == NUMFILE_SHORT) return DATASET_SHORT; // the rows read so far stay
    }
    if (rc != DATASET_OK) {
        dos_close(h);
        ds->file = -1;
        ds->file_path[0] = 0;
        node_table_free(ds->directory.entries, ds->directory.count);
        ds->directory = {};
        ds->header = ds->aux2 = ds->view = ds->aux4 = ds->origin = ds->panel = nullptr;
        ds->first_trace = ds->last_trace = ds->top_trace = ds->bottom_trace = -1;
        ds->cursor_trace = ds->selected_trace = -1;
        return DATASET_ERR;
    }
    return DATASET_OK;
}

static int16_t remap(const int16_t *moved_to, int count, int16_t index) {
    return index >= 0 && index < count && moved_to[index] >= 0 ? moved_to[index] : index;
}

static void remap_word(uint8_t *p, const int16_t *moved_to, int count) {
    le_put16(p, static_cast<uint16_t>(remap(moved_to, count, le_get_s16(p))));
}

// After compaction: node indices held in the DataSet and inside blocks (the
// header's minimum and maximum trace, the owning trace of marks) follow
// their entries.
static void remap_indices(DataSet *ds, const int16_t *moved_to, int count) {
    int16_t *fields[] = {&ds->first_trace,  &ds->last_trace,   &ds->top_trace,
                         &ds->bottom_trace, &ds->cursor_trace, &ds->selected_trace};
    for (int16_t *f : fields) *f = remap(moved_to, count, *f);
    for (int k = 0; k < ds->region_count; ++k) ds->region_lists[k] = remap(moved_to, count, ds->region_lists[k]);
    NodeEntry *t = ds->directory.entries;
    for (int i = 0; i < ds->directory.count; ++i) {
        uint8_t type = t[i].type;
        bool marks =
            type == NODE_SEGMENT || type == NODE_REGIONS_9 || type == NODE_REGIONS_11 || type == NODE_REGIONS_12;
        if (type != NODE_SET_HEADER && !marks) continue;
        if (node_load(t, i, ds->file) < 0 || !t[i].block) continue; // the write reports an unreadable block
        uint8_t *b = t[i].block;
        if (type == NODE_SET_HEADER) {
            remap_word(b + DS_MIN_TRACE, moved_to, count);
            remap_word(b + DS_MAX_TRACE, moved_to, count);
            continue;
        }
        remap_word(b + 6, moved_to, count);
        for (int at = NODE_SIZE_MARK_HEADER; at + NODE_SIZE_REGION_ITEM <= t[i].size; at += NODE_SIZE_REGION_ITEM)
            remap_word(b + at + 2, moved_to, count);
    }
}

static bool same_name(const char *a, const uint8_t *raw) {
    for (int i = 0; i < 8; ++i) {
        char x = a[i], y = static_cast<char>(raw[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
        if (x == 0) return true;
    }
    return true;
}

// After a save every block is in the new file: all but the bound ones and
// those the running command may hold go, to be read back when next needed.
static void drop_written(DataSet *ds) {
    NodeEntry *t = ds->directory.entries;
    for (int i = 0; i < ds->directory.count; ++i)
        if (t[i].block && t[i].size > 0 && !node_in_use(t, i) && !dataset_bound_block(ds, t[i].block))
            node_reclaim(t, i, ds->file);
}

static long largest_block(const DataSet *ds) {
    const NodeEntry *t = ds->directory.entries;
    long largest = 0;
    for (int i = 0; i < ds->directory.count; ++i)
        if (t[i].type != NODE_FREE && t[i].size > largest) largest = t[i].size;
    return largest;
}

static long save_room_for(const DataSet *ds, int more_entries, long largest) {
    const long entries = static_cast<long>(ds->directory.count) + (more_entries > 0 ? more_entries : 0);
    // moved_to and old (6 bytes an entry), the reachability marks (1), the
    // placed offsets (4) and the directory image (NODE_DISK_ENTRY).
    return entries * (6 + 1 + 4 + NODE_DISK_ENTRY) + NATIVE_HEADER + largest;
}

long dataset_save_room(const DataSet *ds, int more_entries) {
    if (!ds || !ds->directory.entries) return 0;
    return save_room_for(ds, more_entries, largest_block(ds));
}

bool save_room_hold(SaveRoom *room, const DataSet *ds, int more_entries) {
    save_room_release(room);
    if (!ds || !ds->directory.entries) return mem_reserve(0);
    if (room->largest < 0 || room->frees != node_frees()) {
        room->largest = largest_block(ds);
        room->frees = node_frees();
    }
    const long bytes = save_room_for(ds, more_entries, room->largest);
    if (!mem_reserve(static_cast<std::size_t>(bytes))) return false;
    room->held = bytes;
    return true;
}

void save_room_release(SaveRoom *room) {
    mem_unreserve(static_cast<std::size_t>(room->held));
    room->held = 0;
}

void save_room_added(SaveRoom *room, int size) {
    if (room->largest >= 0 && size > room->largest) room->largest = size;
}

int dataset_save_native(DataSet *ds) {
    if (!ds || !ds->directory.entries) return DATASET_ERR;
    char path[DATASET_PATH_LEN];
    if (!writable_path(ds, path)) return DATASET_ERR;

    // Compact first, so that indices held outside the directory can follow.
    NodeEntry *t = ds->directory.entries;
    int count = ds->directory.count;
    auto *moved_to = static_cast<int16_t *>(mem_alloc(static_cast<std::size_t>(count) * sizeof(int16_t)));
    auto *old = static_cast<int32_t *>(mem_alloc(static_cast<std::size_t>(count) * sizeof(int32_t)));
    int rc = moved_to && old && drop_unreachable(t, count) == NODE_OK ? DATASET_OK : DATASET_ERR;
    bool kept_offsets = false;
    if (rc == DATASET_OK) {
        int n = node_subtree_count(t, 0, 0, 0);
        if (node_table_compact(t, count, n, moved_to) > 0) remap_indices(ds, moved_to, count);
        for (int i = 0; i < count; ++i) old[i] = t[i].offset;
        kept_offsets = true;
    }
    // The new file takes the target's place only when it is complete. Blocks
    // parked in it stay where they are; when one is not where the file puts
    // it, they are all read back and the file is written anew.
    const bool parking = park_handle >= 0 && park_owner == ds && std::strcmp(park_path, path) == 0;
    int h = rc != DATASET_OK ? -1 : parking ? park_handle : dos_replace_open(path);
    if (h < 0) rc = DATASET_ERR;
    int wrote = rc == DATASET_OK ? write_tree(t, count, h, ds->file) : NODE_ERR_READ;
    if (wrote == MISPLACED) {
        wrote = node_unpark_all(t, count) == NODE_OK ? NODE_OK : NODE_ERR_READ;
        dataset_park_close(ds);
        h = wrote == NODE_OK ? dos_replace_open(path) : -1;
        wrote = h < 0 ? NODE_ERR_READ : write_tree(t, count, h, ds->file);
    }
    if (wrote != NODE_OK) rc = DATASET_ERR;
    if (h >= 0 && (rc == DATASET_OK ? dos_replace_commit(h) : dos_replace_abort(h)) != 0) rc = DATASET_ERR;
    if (h >= 0 && h == park_handle) {
        // Committed or given up: the parked blocks are in the new file now, or gone.
        if (rc == DATASET_OK) node_park_settle(t, count);
        park_forget();
    }
    int nh = rc == DATASET_OK ? dos_open(path, DOS_READ) : -1;
    if (rc == DATASET_OK && nh < 0) rc = DATASET_ERR;
    if (rc != DATASET_OK) {
        if (kept_offsets)
            for (int i = 0; i < count; ++i) t[i].offset = old[i];
        mem_free(moved_to);
        mem_free(old);
        return DATASET_ERR;
    }
    mem_free(moved_to);
    mem_free(old);
    // The old file (another file, or the one just replaced) is no longer read.
    if (ds->file >= 0) dos_close(ds->file);
    ds->file = nh;
    std::snprintf(ds->file_path, sizeof ds->file_path, "%s", path);
    drop_written(ds);
    dataset_bind(ds);
    if (ds->origin && same_name(ds->spec.name, ds->origin + ORIGIN_RAW_NAME)) dos_set_attr(path, DOS_ATTR_READONLY);
    return DATASET_OK;
}
