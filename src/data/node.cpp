// node - record tree: table, links, blocks and searches.
//
// Walks over subtrees are iterative (child, next and parent links), so a long
// sibling list or a deep tree never deepens the call stack.
#include "data/node.h"

#include "platform/dos.h"
#include "platform/le.h"
#include "platform/mem.h"

#include <cstring>

// --- parking ----------------------------------------------------------------
// The parking file, the range of entries that may park and the headers of
// the trace blocks parked (host memory: it stands for memory given back).
namespace {
int park_file = -1;
int park_first = 0, park_count = 0;
uint8_t *park_heads = nullptr;
} // namespace

bool node_park_into(int file, int first, int count) {
    node_park_stop();
    if (file < 0 || first < 0 || count <= 0) return false;
    park_heads = static_cast<uint8_t *>(
        mem_host_alloc(nullptr, static_cast<std::size_t>(count) * static_cast<std::size_t>(NODE_SIZE_TRACE_HEADER)));
    if (!park_heads) return false;
    park_file = file;
    park_first = first;
    park_count = count;
    return true;
}

int node_park_file() { return park_file; }

void node_park_stop() {
    mem_host_free(park_heads);
    park_heads = nullptr;
    park_file = -1;
    park_first = park_count = 0;
}

bool node_park(NodeEntry *table, int index, int32_t offset) {
    if (!table || park_file < 0 || index < park_first || index - park_first >= park_count) return false;
    NodeEntry &e = table[index];
    if (!e.block || e.size <= 0 || offset <= 0) return false;
    if (e.type == NODE_TRACE && e.size >= NODE_SIZE_TRACE_HEADER)
        std::memcpy(park_heads + static_cast<std::size_t>(index - park_first) * NODE_SIZE_TRACE_HEADER, e.block,
                    NODE_SIZE_TRACE_HEADER);
    mem_free_reserved(e.block);
    e.block = nullptr;
    e.offset = offset;
    e.parked = 1;
    return true;
}

const uint8_t *node_parked_head(const NodeEntry *table, int index) {
    if (!table || index < park_first || index - park_first >= park_count || !table[index].parked ||
        table[index].type != NODE_TRACE || table[index].size < NODE_SIZE_TRACE_HEADER)
        return nullptr;
    return park_heads + static_cast<std::size_t>(index - park_first) * NODE_SIZE_TRACE_HEADER;
}

// The entry is no longer parked; its reservation goes.
static void unpark(NodeEntry &e) {
    if (!e.parked) return;
    e.parked = 0;
    mem_unreserve(static_cast<std::size_t>(e.size));
}

int node_unpark_all(NodeEntry *table, int count) {
    for (int i = 0; table && i < count; ++i)
        if (table[i].type != NODE_FREE && table[i].parked) {
            const int rc = node_load(table, i, -1);
            if (rc < 0) return rc;
        }
    return NODE_OK;
}

void node_park_settle(NodeEntry *table, int count) {
    for (int i = 0; table && i < count; ++i)
        if (table[i].type != NODE_FREE) unpark(table[i]);
}

NodeEntry *node_table_alloc(int count) {
    if (count <= 0) return nullptr;
    return mem_new_array<NodeEntry>(static_cast<std::size_t>(count));
}

void node_table_free(NodeEntry *table, int count) {
    if (!table) return;
    for (int i = 0; i < count; ++i) {
        if (table[i].type != NODE_FREE && table[i].block) mem_free(table[i].block);
        if (table[i].type != NODE_FREE) unpark(table[i]);
        table[i].block = nullptr;
    }
    mem_free(table);
}

int node_table_grow(NodeDirectory *dir, int n) {
    if (!dir || n <= 0) return NODE_ERR_READ;
    long total = static_cast<long>(dir->count) + n;
    if (total > INT16_MAX) return NODE_ERR_READ;
    void *grown = mem_realloc(dir->entries, static_cast<std::size_t>(total) * sizeof(NodeEntry));
    if (!grown) return NODE_ERR_READ;
    dir->entries = static_cast<NodeEntry *>(grown); // mem_realloc zeroes the new entries
    dir->count = static_cast<int16_t>(total);
    return NODE_OK;
}

bool node_directory_full(const NodeDirectory *dir) {
    if (!dir || !dir->entries || dir->count < INT16_MAX) return false;
    for (int i = 0; i < dir->count; ++i)
        if (dir->entries[i].type == NODE_FREE) return false;
    return true;
}

bool node_valid(const NodeEntry *table, int count, int index) {
    return table && index >= 0 && index < count && table[index].type != NODE_FREE;
}

static void append_child(NodeEntry *table, int parent, int slot) {
    NodeEntry &p = table[parent];
    if (p.child < 0) {
        p.child = static_cast<int16_t>(slot);
        table[slot].prev = -1;
        return;
    }
    int last = p.child;
    while (table[last].next >= 0) last = table[last].next;
    table[last].next = static_cast<int16_t>(slot);
    table[slot].prev = static_cast<int16_t>(last);
}

// A block just loaded or made is in use by whoever asked for it.
static void touch(NodeEntry &e) { e.used = mem_use_stamp(); }

static void set_pending(NodeEntry &e, int parent) {
    e.type = NODE_PENDING;
    e.size = 0;
    e.block = nullptr;
    e.differs = 0;
    e.parent = static_cast<int16_t>(parent);
    e.prev = e.next = e.child = -1;
}

// Frees of slots so far, in any table. Freeing outside this file (saving
// drops unreachable entries) always unloads the entry first, so an unload
// counts as well: a directory's hint is trusted only while this is unchanged.
static uint32_t frees = 0;

uint32_t node_frees() { return frees; }

// Region lists made so far, in any table (node_region_epoch).
static uint32_t region_makes = 0;

static bool region_type(uint8_t type) {
    return type == NODE_REGIONS_9 || type == NODE_REGIONS_11 || type == NODE_REGIONS_12;
}

uint32_t node_region_epoch() { return region_makes; }

// The lowest free slot below count from index `from` on, or -1.
static int scan_free(const NodeEntry *table, int from, int count) {
    for (int i = from; i < count; ++i)
        if (table[i].type == NODE_FREE) return i;
    return -1;
}

// The lowest free slot of dir, or -1; starts at the directory's hint when it
// still holds. The caller takes the slot it gets, so the hint moves past it.
static int take_lowest_free(NodeDirectory *dir) {
    int from = dir->free_epoch == frees && dir->free_hint <= dir->count ? dir->free_hint : 0;
    int slot = scan_free(dir->entries, from, dir->count);
    dir->free_hint = static_cast<int16_t>(slot < 0 ? dir->count : slot + 1);
    dir->free_epoch = frees;
    return slot;
}

static int take_slot(NodeEntry *table, int slot, int parent) {
    set_pending(table[slot], parent);
    if (parent >= 0) append_child(table, parent, slot);
    return slot;
}

int node_new(NodeEntry *table, int parent, int count) {
    if (!table) return NODE_ERR_ROOM;
    int slot = scan_free(table, 0, count);
    return slot < 0 ? NODE_ERR_ROOM : take_slot(table, slot, parent);
}

// A freshly linked entry gets its type and a block of `size` bytes (none for
// 0): `given` when not null, else a zeroed one. When the block cannot be had
// the slot is given back, since an entry without its block would be read as
// an unloaded block at offset 0.
static bool give_block(NodeDirectory *dir, int slot, uint8_t type, int size, uint8_t *given) {
    NodeEntry &e = dir->entries[slot];
    if (region_type(type)) ++region_makes;
    e.type = type;
    e.size = static_cast<int16_t>(size);
    e.offset = 0;
    if (size > 0) {
        e.block = given ? given : static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(size)));
        if (!e.block) {
            node_delete(dir->entries, slot);
            return false;
        }
        touch(e);
    }
    return true;
}

int node_create(NodeDirectory *dir, int parent, uint8_t type, int size) {
    return node_create_with(dir, parent, type, size, nullptr);
}

int node_create_with(NodeDirectory *dir, int parent, uint8_t type, int size, uint8_t *block) {
    if (!dir || size < 0 || size > INT16_MAX) return NODE_ERR_ROOM;
    int slot = take_lowest_free(dir);
    if (slot < 0) {
        if (node_table_grow(dir, 1) != NODE_OK) return NODE_ERR_ROOM;
        slot = take_lowest_free(dir);
        if (slot < 0) return NODE_ERR_ROOM;
    }
    take_slot(dir->entries, slot, parent);
    return give_block(dir, slot, type, size, block) ? slot : NODE_ERR_READ;
}

int node_new_sibling(NodeDirectory *dir, int reference, int after) {
    if (!dir || reference < 0 || reference >= dir->count) return NODE_ERR_READ;
    NodeEntry *t = dir->entries;
    int slot = take_lowest_free(dir);
    if (slot < 0) return NODE_ERR_ROOM;
    NodeEntry &ref = t[reference];
    set_pending(t[slot], ref.parent);
    if (after) {
        t[slot].prev = static_cast<int16_t>(reference);
        t[slot].next = ref.next;
        if (ref.next >= 0) t[ref.next].prev = static_cast<int16_t>(slot);
        ref.next = static_cast<int16_t>(slot);
    } else {
        t[slot].next = static_cast<int16_t>(reference);
        t[slot].prev = ref.prev;
        if (ref.prev >= 0)
            t[ref.prev].next = static_cast<int16_t>(slot);
        else if (ref.parent >= 0)
            t[ref.parent].child = static_cast<int16_t>(slot);
        ref.prev = static_cast<int16_t>(slot);
    }
    return slot;
}

int node_insert_sibling(NodeDirectory *dir, int reference, int size, int after) {
    return node_insert_sibling_with(dir, reference, size, after, nullptr);
}

int node_insert_sibling_with(NodeDirectory *dir, int reference, int size, int after, uint8_t *block) {
    if (!dir || reference < 0 || reference >= dir->count || size < 0 || size > INT16_MAX) return NODE_ERR_ROOM;
    int slot = node_new_sibling(dir, reference, after);
    if (slot == NODE_ERR_ROOM) {
        if (node_table_grow(dir, 1) != NODE_OK) return NODE_ERR_ROOM;
        slot = node_new_sibling(dir, reference, after);
    }
    if (slot < 0) return NODE_ERR_ROOM;
    return give_block(dir, slot, dir->entries[reference].type, size, block) ? slot : NODE_ERR_ROOM;
}

void node_unlink(NodeEntry *table, int index) {
    NodeEntry &e = table[index];
    if (e.prev >= 0)
        table[e.prev].next = e.next;
    else if (e.parent >= 0 && table[e.parent].child == index)
        table[e.parent].child = e.next;
    if (e.next >= 0) table[e.next].prev = e.prev;
    e.prev = e.next = -1;
}

void node_link_after(NodeEntry *table, int index, int reference) {
    NodeEntry &ref = table[reference];
    NodeEntry &e = table[index];
    e.parent = ref.parent;
    e.prev = static_cast<int16_t>(reference);
    e.next = ref.next;
    if (ref.next >= 0) table[ref.next].prev = static_cast<int16_t>(index);
    ref.next = static_cast<int16_t>(index);
}

static void free_slot(NodeEntry *table, int index) {
    node_unload(table, index); // counts the free

    node_unlink(table, index);
    table[index].type = NODE_FREE;
    table[index].child = -1;
}

void node_delete(NodeEntry *table, int index) {
    if (!table || index < 0 || table[index].type == NODE_FREE) return;
    // Remove the deepest descendants first until index has no children.
    while (table[index].child >= 0) {
        int leaf = table[index].child;
        while (table[leaf].child >= 0) leaf = table[leaf].child;
        free_slot(table, leaf);
    }
    free_slot(table, index);
}

int node_unload(NodeEntry *table, int index) {
    ++frees;
    if (table && index >= 0 && table[index].block) {
        mem_free(table[index].block);
        table[index].block = nullptr;
    }
    if (table && index >= 0) unpark(table[index]); // it goes, with the parked bytes
    return NODE_OK;
}

// A trace block must hold exactly its header and one code per sample.
static bool trace_block_sound(const uint8_t *b, int size) {
    if (size < NODE_SIZE_TRACE_HEADER || (size - NODE_SIZE_TRACE_HEADER) % 2 != 0) return false;
    long n = static_cast<long>(le_get_s16(b + 6)) - le_get_s16(b + 2);
    return n == (size - NODE_SIZE_TRACE_HEADER) / 2;
}

// One call of the host: a data set of thousands of traces loads as many
// blocks when it is first walked.
static int read_at(int file, int32_t offset, uint8_t *buf, int size) {
    if (file < 0 || offset < 0) return NODE_ERR_READ;
    return dos_read_at(file, offset, buf, size) == size ? NODE_OK : NODE_ERR_READ;
}

int node_load(NodeEntry *table, int index, int file) {
    if (!table) return NODE_ERR_READ;
    if (index < 0 || table[index].type == NODE_FREE) return NODE_ERR_NOT_FOUND;
    NodeEntry &e = table[index];
    if (e.size <= 0) return index;
    if (e.block) {
        touch(e);
        return index;
    }
    if (e.parked) {
        // Paid for by its reservation; the bytes differ from the data-set file.
        if (park_file < 0) return NODE_ERR_READ;
        auto *b = static_cast<uint8_t *>(mem_alloc_reserved(static_cast<std::size_t>(e.size)));
        if (!b) return NODE_ERR_ROOM;
        if (read_at(park_file, e.offset, b, e.size) != NODE_OK) {
            mem_free_reserved(b);
            return NODE_ERR_READ;
        }
        e.block = b;
        e.parked = 0;
        e.offset = 0;
        e.differs = 1;
        touch(e);
        return index;
    }
    // Read whole, or given back.
    auto *b = static_cast<uint8_t *>(mem_alloc_uninit(static_cast<std::size_t>(e.size)));
    if (!b) return NODE_ERR_ROOM;
    int rc = read_at(file, e.offset, b, e.size);
    if (rc == NODE_OK && e.type == NODE_TRACE && !trace_block_sound(b, e.size)) rc = NODE_ERR_READ;
    if (rc != NODE_OK) {
        mem_free(b);
        return NODE_ERR_READ;
    }
    e.block = b;
    e.differs = 0;
    touch(e);
    return index;
}

int node_copy_in(NodeEntry *table, int index, const NodeEntry *source, int source_file) {
    if (!table || !source || index < 0) return NODE_ERR_READ;
    node_unload(table, index);
    NodeEntry &e = table[index];
    if (region_type(source->type)) ++region_makes;
    e.type = source->type;
    e.size = source->size;
    e.offset = 0;
    e.differs = 0;
    if (source->size <= 0) return NODE_OK;
    // Copied or read whole, or given back.
    auto *b = static_cast<uint8_t *>(mem_alloc_uninit(static_cast<std::size_t>(source->size)));
    if (!b) return NODE_ERR_ROOM;
    if (source->block) {
        std::memcpy(b, source->block, static_cast<std::size_t>(source->size));
    } else if (read_at(source->parked ? park_file : source_file, source->offset, b, source->size) != NODE_OK) {
        mem_free(b);
        return NODE_ERR_READ;
    }
    e.block = b;
    touch(e);
    return NODE_OK;
}

bool node_in_use(const NodeEntry *table, int index) {
    return table && index >= 0 && table[index].block && table[index].used > mem_settled_stamp();
}

void node_release(NodeEntry *table, int index) {
    if (node_in_use(table, index)) table[index].used = mem_settled_stamp();
}

// Whether the size bytes at offset of file are exactly b; compared a piece at
// a time, since there is no memory to spare when this runs.
static bool same_as_file(const uint8_t *b, int size, int file, int32_t offset) {
    if (file < 0 || offset <= 0 || dos_seek(file, offset, DOS_SEEK_SET) != offset) return false;
    uint8_t piece[2048];
    for (int at = 0; at < size;) {
        int n = size - at < static_cast<int>(sizeof piece) ? size - at : static_cast<int>(sizeof piece);
        if (dos_read(file, piece, n) != n || std::memcmp(piece, b + at, static_cast<std::size_t>(n)) != 0) return false;
        at += n;
    }
    return true;
}

long node_reclaim(NodeEntry *table, int index, int file) {
    if (!table || index < 0) return 0;
    NodeEntry &e = table[index];
    if (!e.block || e.differs || e.size <= 0 || e.offset <= 0 || node_in_use(table, index)) return 0;
    if (!same_as_file(e.block, e.size, file, e.offset)) {
        e.differs = 1; // changed in memory (or unreadable): only a save makes it droppable
        return 0;
    }
    // Freed without counting as a free: the slot stays taken, so the free-slot
    // hints of the directories still hold.
    mem_free(e.block);
    e.block = nullptr;
    return e.size;
}

int node_scan_next(const NodeEntry *table, int start, uint8_t type) {
    if (!table) return -1;
    for (int i = start; i >= 0; i = table[i].next)
        if (table[i].type == type) return i;
    return -1;
}

int node_scan_prev(const NodeEntry *table, int start, uint8_t type) {
    if (!table || start < 0) return -1;
    for (int i = table[start].prev; i >= 0; i = table[i].prev)
        if (table[i].type == type) return i;
    return -1;
}

int node_find_next(NodeEntry *table, int start, uint8_t type, int file) {
    return node_load(table, node_scan_next(table, start, type), file);
}

int node_find_prev(NodeEntry *table, int start, uint8_t type, int file) {
    return node_load(table, node_scan_prev(table, start, type), file);
}

int node_find_nth(NodeEntry *table, int start, uint8_t type, int n, int backwards, int file) {
    if (!table) return NODE_ERR_READ;
    for (int i = start; i >= 0; i = backwards ? table[i].prev : table[i].next) {
        if (table[i].type != type) continue;
        if (n-- == 0) return node_load(table, i, file);
    }
    return NODE_ERR_NOT_FOUND;
}

int node_subtree_count(const NodeEntry *table, int index, int running, uint8_t type) {
    if (!table || index < 0) return running;
    int i = index;
    for (;;) {
        if (type == 0 || table[i].type == type) ++running;
        if (table[i].child >= 0) {
            i = table[i].child;
            continue;
        }
        while (i != index && table[i].next < 0) i = table[i].parent;
        if (i == index) return running;
        i = table[i].next;
    }
}
