// mem - the program's allocator.
//
// Every block of program data (node tables, trace blocks, packet trees, the
// window pool, list buffers) comes from here, so that running out of memory is
// a null return the caller handles, the free-memory figure means something, and
// tests can make the Nth allocation fail.
//
// The allocator keeps a budget in bytes. A request that would take the bytes in
// use past the budget first asks the reclaim hook (below) to free blocks that
// can be had again, and fails when that does not make room. Block headers are
// not charged, so the figures are the program's own sizes.
#pragma once
#include <cstddef>
#include <cstdint>

// Default budget: room for the largest import (4,097 rows of 4,096 two-byte
// sample codes with their 42-byte headers and node entries) with ample spare.
inline constexpr std::size_t MEM_DEFAULT_BUDGET = 64u * 1024u * 1024u;

// Returns a block of n bytes filled with zeros, or nullptr when the budget is
// exhausted, n is 0, or an injected failure fires.
void *mem_alloc(std::size_t n);

// mem_alloc without the zeros: the n bytes are unspecified, so the caller
// writes every one before anything reads it. For blocks filled at once (a
// block copied or computed whole); failures, figures and injected failures
// as mem_alloc.
void *mem_alloc_uninit(std::size_t n);

// Resizes a block from mem_alloc (nullptr p acts as mem_alloc). Bytes past the
// old size are zero. Returns the new block, or nullptr with p left untouched.
// A block that grows keeps some room beyond, so that growing it step by step
// moves it only now and then; a block that shrinks stays where it is. Only
// the size asked for is charged.
void *mem_realloc(void *p, std::size_t n);

// Releases a block from mem_alloc/mem_realloc; nullptr is ignored.
void mem_free(void *p);

// Charges n bytes to the budget as mem_alloc(n) would (the same refusals, the
// reclaim hook, the counts and injected failures) without taking any memory
// of the host: room held for later, given back with mem_unreserve(n) of the
// same n. True when it was charged; a request of 0 bytes is refused as
// mem_alloc refuses it. Counts no live block.
bool mem_reserve(std::size_t n);
void mem_unreserve(std::size_t n);

// Blocks for other threads. The allocator's figures belong to one thread;
// work on other threads gets its blocks through mem_host_alloc: host memory
// of n bytes, unspecified, neither charged nor counted (nullptr when the host
// has none or n is 0). Small blocks are cut one after the other from slabs
// of host memory, so that they cost no call of the host's allocator; each
// thread cuts from a MemSlab of its own (start from MemSlab{}), and gives it
// up with mem_slab_done when it takes no more blocks (the slab then goes
// with its last block); with a null slab the block is one of its own. The owning thread hands such a block back with
// mem_host_free (any thread may) or, holding a reservation of at least its
// size, calls mem_adopt: the block becomes an ordinary block that those n
// reserved bytes pay for (the caller's reservation is that much smaller;
// mem_free gives them back, mem_realloc resizes it).
struct MemSlab {
    unsigned char *base = nullptr;
    std::size_t used = 0;
};
void *mem_host_alloc(MemSlab *slab, std::size_t n);
void mem_slab_done(MemSlab *slab);
void mem_host_free(void *p);
void mem_adopt(void *p);
// Slabs whose blocks are all freed are kept for the next ones asked for (a
// few dozen at most); this gives them back to the host.
void mem_slabs_trim();

// Frees block p (from mem_alloc, or adopted) and keeps its bytes charged, as
// if mem_reserve had reserved them: the memory goes back to the host, the
// budget does not change, and mem_unreserve of its size gives them back. For
// blocks whose contents were put elsewhere that may be read back later.
// Counts no allocation. nullptr is ignored.
void mem_free_reserved(void *p);
// The way back: a block of n bytes (contents unspecified) that n reserved
// bytes pay for, so the budget does not change; null (the reservation kept)
// only when the host has no memory. Counts no allocation.
void *mem_alloc_reserved(std::size_t n);

// Typed helpers: an array of count records of T, zero-filled (T must be a plain
// record that zero bytes make valid).
template <typename T> T *mem_new_array(std::size_t count) { return static_cast<T *>(mem_alloc(count * sizeof(T))); }

// Budget and figures, in bytes.
void mem_set_budget(std::size_t bytes);
std::size_t mem_budget();
std::size_t mem_in_use();
std::size_t mem_available(); // budget - in use
std::size_t mem_live_blocks();
// The budget as a person reads it: "64 MiB", "1536 KiB", "1000 bytes" (whole
// units only), into out (n bytes, at least 24).
void mem_budget_text(char *out, std::size_t n);
// The most bytes in use at any moment since the start or mem_reset_peak.
std::size_t mem_peak();
void mem_reset_peak(); // the peak becomes the bytes in use now

// --- runs of blocks ------------------------------------------------------------
// A command that is about to make many blocks whose total it knows (an import
// of thousands of rows) asks for them at once: mem_run_open charges `bytes`
// as one request (the reclaim hook is asked for the whole shortfall) and takes
// one host allocation with room for `blocks` blocks; until mem_run_close, each
// mem_alloc that fits what is left is carved from it, in order. A carved block
// is an ordinary block (zeroed, freed with mem_free, counted in the figures as
// any other); the host memory goes with the last block of the run. A large
// run lies on huge pages where the host offers them, so filling it takes few
// page faults. mem_run_close gives back the bytes not carved. False (nothing
// charged, no run open) when the budget or the host cannot give them, or a run
// is open already. Counts as one allocation (mem_fail_at).
bool mem_run_open(std::size_t bytes, std::size_t blocks);
void mem_run_close();
// Makes part `part` (0 to parts - 1) of the open run's host memory present,
// so that the fresh pages of a large run are faulted in and zeroed on
// several threads side by side rather than one by one as its blocks are
// first touched. Any thread may call it while the run is open (each part
// once; nothing else of the allocator may run meanwhile); advice only, and
// nothing for a run too small for large pages.
void mem_run_populate(std::size_t part, std::size_t parts);

// --- reclaim --------------------------------------------------------------------
// A layer that keeps blocks it can read again (the node blocks of open data
// sets) installs a hook. When a request would take the bytes in use past the
// budget, the allocator calls it once with the shortfall in bytes; the hook
// frees what it can spare through mem_free, and the request is tried again.
// Requests larger than the whole budget fail without asking. The hook runs
// with reclaiming switched off, so an allocation of its own cannot recurse.
// nullptr removes the hook.
using MemReclaimHook = void (*)(std::size_t shortfall);
void mem_set_reclaim(MemReclaimHook hook);

// Use stamps say which reclaimable blocks are the least recently used and
// which may be held: such a block records a new mem_use_stamp() whenever it
// is used, and the program's main loop calls mem_settle() between commands,
// where no procedure holds a pointer into one. A block whose stamp is above
// mem_settled_stamp() has been used since and may be held by the running
// command, so a hook leaves it alone.
uint64_t mem_use_stamp(); // a new stamp, above every earlier one
void mem_settle();
uint64_t mem_settled_stamp(); // the last stamp given before the last settle

// Failure injection: the nth allocation from now fails (1 = the next one);
// 0 switches it off. With `every` true, every allocation from the nth on fails.
void mem_fail_at(long nth, bool every = false);
// Allocations attempted since start (successful or not).
long mem_alloc_count();
// Allocations refused since start for want of memory (the budget, the host,
// or an injected failure; a request of 0 bytes is not counted). An operation
// that failed while this count moved ran out of memory.
long mem_refused_count();
