// The allocator keeps a small header in front of each block with its size, so
// that the budget can be charged and released exactly, and the size of the
// host block behind it (its capacity), which may be larger; or IN_SLAB for a
// block cut from a slab of a thread (mem_host_alloc).
#include "mem.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>

namespace {

struct State {
    std::size_t budget = MEM_DEFAULT_BUDGET;
    std::size_t in_use = 0;  // bytes handed out, headers not counted
    std::size_t blocks = 0;  // live blocks
    long count = 0;          // allocations attempted
    long refused = 0;        // of them, refused for want of memory (or injected)
    long fail_nth = 0;       // countdown to the injected failure; 0 = off
    bool fail_every = false; // once fired, keep failing
    bool failing = false;
    std::size_t peak = 0; // high-water mark of in_use
    MemReclaimHook reclaim = nullptr;
    bool reclaiming = false; // the hook is running
    uint64_t stamp = 0;      // last use stamp given
    uint64_t settled = 0;    // stamp at the last settle
};

State g;

// 16 bytes keeps every block aligned for doubles and 64-bit values.
constexpr std::size_t HEADER = 16;

bool injected_failure() {
    ++g.count;
    if (g.failing) return true;
    if (g.fail_nth > 0 && --g.fail_nth == 0) {
        g.failing = g.fail_every;
        return true;
    }
    return false;
}

void *refuse() {
    ++g.refused;
    return nullptr;
}

std::size_t &size_of(void *p) { return *reinterpret_cast<std::size_t *>(static_cast<unsigned char *>(p) - HEADER); }
std::size_t &capacity_of(void *p) {
    return *reinterpret_cast<std::size_t *>(static_cast<unsigned char *>(p) - HEADER + sizeof(std::size_t));
}
static_assert(HEADER >= 2 * sizeof(std::size_t));

// Host memory that goes on large pages comes in multiples of this size, on
// a boundary of it.
constexpr std::size_t HUGE_PAGE = 2u << 20;

// n bytes (a multiple of HUGE_PAGE) of fresh host pages on a HUGE_PAGE
// boundary, asked for as large pages (advice only: a host without them gives
// small ones); null when the host refuses. Freed with munmap.
unsigned char *map_huge_aligned(std::size_t n) {
    void *m = ::mmap(nullptr, n + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    auto *raw = static_cast<unsigned char *>(m);
    const std::size_t lead = (HUGE_PAGE - reinterpret_cast<std::uintptr_t>(raw) % HUGE_PAGE) % HUGE_PAGE;
    if (lead > 0) ::munmap(raw, lead);
    ::munmap(raw + lead + n, HUGE_PAGE - lead);
    ::madvise(raw + lead, n, MADV_HUGEPAGE);
    return raw + lead;
}

// --- slabs ------------------------------------------------------------------------
// A slab is SLAB bytes of the host on a boundary of its size, so that a block
// finds its slab from its address. It counts its live blocks, and one more
// while a thread still cuts blocks from it; the last to go unmaps it. It
// comes straight from the host's pages, made present at once by the thread
// that will fill them, as one large page where the host gives those: no call
// of the host's allocator, whose per-thread heaps grow a page at a time, each
// step stopping every thread that touches fresh memory, and no fault for
// each small page. (Measured on 1, 4 and 15 threads against small pages made
// present at once, or faulted in as they are touched: never slower, and by
// a tenth on one thread.)
constexpr std::size_t SLAB = HUGE_PAGE;
constexpr std::size_t SLAB_HEAD = 64; // the count, then the blocks
constexpr std::size_t IN_SLAB = ~std::size_t{0};
constexpr std::size_t SLAB_LARGEST = SLAB / 16; // larger blocks come from malloc

std::atomic<long> *slab_refs(unsigned char *slab) { return reinterpret_cast<std::atomic<long> *>(slab); }

// Slabs whose blocks are all gone wait here for the next thread that needs
// one, up to SLABS_KEPT of them: a run whose results leave memory as they are
// written out cuts them from the same few slabs over and over, and fresh
// pages of the host (which it must clear, and on a virtual machine sometimes
// fetch first) are the dearest memory there is. mem_slabs_trim unmaps them.
constexpr int SLABS_KEPT = 64;
std::mutex kept_lock;
unsigned char *kept[SLABS_KEPT];
int kept_count = 0;

unsigned char *slab_new() {
    unsigned char *slab = nullptr;
    {
        std::lock_guard<std::mutex> hold(kept_lock);
        if (kept_count > 0) slab = kept[--kept_count];
    }
    if (!slab) {
        slab = map_huge_aligned(SLAB);
        if (!slab) return nullptr;
        // Advice only: a host without it fills the pages on first touch.
        ::madvise(slab, SLAB, MADV_POPULATE_WRITE);
    }
    new (slab) std::atomic<long>(1);
    return slab;
}

void slab_unref(unsigned char *slab) {
    if (slab_refs(slab)->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        std::lock_guard<std::mutex> hold(kept_lock);
        if (kept_count < SLABS_KEPT) {
            kept[kept_count++] = slab;
            return;
        }
    }
    ::munmap(slab, SLAB);
}

// Gives the host memory of block p back, wherever it came from.
void host_release(void *p) {
    if (capacity_of(p) == IN_SLAB)
        slab_unref(reinterpret_cast<unsigned char *>(reinterpret_cast<std::uintptr_t>(p) & ~(SLAB - 1)));
    else
        std::free(static_cast<unsigned char *>(p) - HEADER);
}

// --- runs: one host allocation that blocks are carved from -----------------------

struct Run {
    unsigned char *base;
    std::size_t host_bytes; // mapped (huge-page runs) or from calloc
    bool mapped;
    std::size_t live; // carved blocks not yet freed
    Run *next;        // the runs that still have blocks
};
Run *runs = nullptr;

// The open run: where the next block goes and the bytes charged for blocks
// not carved yet.
struct OpenRun {
    Run *run = nullptr;
    std::size_t at = 0, charged = 0;
};
OpenRun open_run;

// Runs of HUGE_PAGE bytes or more go on huge pages where the host has them.

// The run block p was carved from, or null for a block of its own.
Run *run_of(const void *p) {
    for (Run *r = runs; r; r = r->next)
        if (p >= r->base && p < r->base + r->host_bytes) return r;
    return nullptr;
}

void run_free(Run *r) {
    for (Run **at = &runs; *at; at = &(*at)->next)
        if (*at == r) {
            *at = r->next;
            break;
        }
    if (r->mapped)
        munmap(r->base, r->host_bytes);
    else
        std::free(r->base);
    std::free(r);
}

// Host memory of n bytes, zeroed; a large one aligned to and advised onto
// huge pages. Null when the host refuses.
Run *run_new(std::size_t n) {
    auto *r = static_cast<Run *>(std::calloc(1, sizeof(Run)));
    if (!r) return nullptr;
    if (n >= HUGE_PAGE) {
        const std::size_t whole = (n + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
        r->base = map_huge_aligned(whole);
        if (r->base) {
            r->host_bytes = whole;
            r->mapped = true;
        }
    }
    if (!r->base) {
        r->base = static_cast<unsigned char *>(std::calloc(1, n));
        r->host_bytes = n;
    }
    if (!r->base) {
        std::free(r);
        return nullptr;
    }
    r->next = runs;
    runs = r;
    return r;
}

// Frees p when it was carved from a run (the run goes with its last block).
bool free_carved(void *p) {
    Run *r = runs ? run_of(p) : nullptr;
    if (!r) return false;
    g.in_use -= size_of(p);
    --g.blocks;
    if (--r->live == 0 && r != open_run.run) run_free(r);
    return true;
}

// A block of n bytes from the open run, or null when it does not fit.
void *carve(std::size_t n) {
    OpenRun &o = open_run;
    const std::size_t step = HEADER + (n + HEADER - 1) / HEADER * HEADER;
    if (!o.run || n > o.charged || step > o.run->host_bytes - o.at) return nullptr;
    void *p = o.run->base + o.at + HEADER;
    o.at += step;
    o.charged -= n;
    size_of(p) = n;
    capacity_of(p) = n;
    ++o.run->live;
    ++g.blocks;
    return p;
}

// Whether `more` bytes fit the budget, after asking the reclaim hook when
// they do not.
bool room_for(std::size_t more) {
    if (more <= mem_available()) return true;
    if (!g.reclaim || g.reclaiming || more > g.budget) return false;
    g.reclaiming = true;
    g.reclaim(more - mem_available());
    g.reclaiming = false;
    return more <= mem_available();
}

void charge(std::size_t n) {
    g.in_use += n;
    if (g.in_use > g.peak) g.peak = g.in_use;
}

// A block of n bytes from the host, zeroed or not; the budget is checked first.
void *take(std::size_t n, bool zero) {
    if (injected_failure()) return refuse();
    if (n == 0) return nullptr;
    if (void *p = carve(n)) return p;
    if (!room_for(n)) return refuse(); // in use may exceed a lowered budget
    auto *raw = static_cast<unsigned char *>(zero ? std::calloc(1, n + HEADER) : std::malloc(n + HEADER));
    if (!raw) return refuse();
    void *p = raw + HEADER;
    size_of(p) = n;
    capacity_of(p) = n;
    charge(n);
    ++g.blocks;
    return p;
}

} // namespace

void *mem_alloc(std::size_t n) { return take(n, true); }
void *mem_alloc_uninit(std::size_t n) { return take(n, false); }

void *mem_realloc(void *p, std::size_t n) {
    if (!p) return mem_alloc(n);
    if (injected_failure()) return refuse();
    std::size_t old = size_of(p);
    if (n == 0) return nullptr;
    if (runs && run_of(p)) { // a carved block moves to one of its own
        void *q = mem_alloc(n);
        if (!q) return nullptr;
        std::memcpy(q, p, old < n ? old : n);
        mem_free(p);
        return q;
    }
    if (n > old && !room_for(n - old)) return refuse();
    void *q = p;
    if (capacity_of(p) == IN_SLAB && n > old) {
        // Out of its slab into a block of its own.
        auto *raw = static_cast<unsigned char *>(std::malloc(n + HEADER));
        if (!raw) return refuse();
        q = raw + HEADER;
        std::memcpy(q, p, old);
        capacity_of(q) = n;
        host_release(p);
    } else if (n > capacity_of(p)) {
        // A block grown by small steps (a table an entry at a time) gets
        // half as much again beyond, so that it is copied only now and then;
        // one grown by a leap gets what it asks for.
        const std::size_t capacity = n - old < old / 2 ? n + n / 2 : n;
        auto *raw =
            static_cast<unsigned char *>(std::realloc(static_cast<unsigned char *>(p) - HEADER, capacity + HEADER));
        if (!raw) return refuse();
        q = raw + HEADER;
        capacity_of(q) = capacity;
    }
    if (n > old) std::memset(static_cast<unsigned char *>(q) + old, 0, n - old);
    size_of(q) = n;
    g.in_use -= old;
    charge(n);
    return q;
}

bool mem_reserve(std::size_t n) {
    // The steps of mem_alloc, in its order.
    if (injected_failure() || (n > 0 && !room_for(n))) {
        refuse();
        return false;
    }
    if (n == 0) return false;
    charge(n);
    return true;
}

void mem_unreserve(std::size_t n) { g.in_use -= n; }

void *mem_host_alloc(MemSlab *slab, std::size_t n) {
    if (n == 0) return nullptr;
    const std::size_t need = (n + HEADER + 15) & ~std::size_t{15};
    if (!slab || need > SLAB_LARGEST) {
        auto *raw = static_cast<unsigned char *>(std::malloc(n + HEADER));
        if (!raw) return nullptr;
        void *p = raw + HEADER;
        size_of(p) = n;
        capacity_of(p) = n;
        return p;
    }
    if (!slab->base || slab->used + need > SLAB) {
        mem_slab_done(slab);
        slab->base = slab_new();
        if (!slab->base) return nullptr;
        slab->used = SLAB_HEAD;
    }
    void *p = slab->base + slab->used + HEADER;
    slab->used += need;
    slab_refs(slab->base)->fetch_add(1, std::memory_order_relaxed);
    size_of(p) = n;
    capacity_of(p) = IN_SLAB;
    return p;
}

void mem_slab_done(MemSlab *slab) {
    if (slab->base) slab_unref(slab->base);
    slab->base = nullptr;
    slab->used = 0;
}

void mem_host_free(void *p) {
    if (p) host_release(p);
}

void mem_slabs_trim() {
    std::lock_guard<std::mutex> hold(kept_lock);
    while (kept_count > 0) ::munmap(kept[--kept_count], SLAB);
}

void *mem_alloc_reserved(std::size_t n) {
    void *p = mem_host_alloc(nullptr, n);
    mem_adopt(p);
    return p;
}

void mem_free_reserved(void *p) {
    if (!p) return;
    const std::size_t n = size_of(p);
    if (free_carved(p)) {
        charge(n); // the bytes stay charged
        return;
    }
    --g.blocks;
    host_release(p);
}

void mem_adopt(void *p) {
    if (p) ++g.blocks;
}

void mem_free(void *p) {
    if (!p || free_carved(p)) return;
    g.in_use -= size_of(p);
    --g.blocks;
    host_release(p);
}

bool mem_run_open(std::size_t bytes, std::size_t blocks) {
    Run *r = nullptr;
    if (injected_failure() ||
        (bytes > 0 && !open_run.run && (!room_for(bytes) || !(r = run_new(bytes + blocks * 2 * HEADER))))) {
        refuse();
        return false;
    }
    if (!r) return false; // nothing asked for, or a run open already
    open_run = OpenRun{r, 0, bytes};
    charge(bytes);
    return true;
}

void mem_run_close() {
    Run *r = open_run.run;
    if (!r) return;
    g.in_use -= open_run.charged;
    open_run = OpenRun{};
    if (r->live == 0) run_free(r);
}

void mem_run_populate(std::size_t part, std::size_t parts) {
    const Run *r = open_run.run;
    if (!r || !r->mapped || part >= parts) return;
    const std::size_t pages = r->host_bytes / HUGE_PAGE, from = pages * part / parts, to = pages * (part + 1) / parts;
    if (to > from) ::madvise(r->base + from * HUGE_PAGE, (to - from) * HUGE_PAGE, MADV_POPULATE_WRITE);
}

void mem_set_budget(std::size_t bytes) { g.budget = bytes; }
std::size_t mem_budget() { return g.budget; }
std::size_t mem_in_use() { return g.in_use; }
std::size_t mem_available() { return g.in_use >= g.budget ? 0 : g.budget - g.in_use; }
std::size_t mem_live_blocks() { return g.blocks; }
std::size_t mem_peak() { return g.peak; }
void mem_reset_peak() { g.peak = g.in_use; }

void mem_set_reclaim(MemReclaimHook hook) { g.reclaim = hook; }
uint64_t mem_use_stamp() { return ++g.stamp; }
void mem_settle() { g.settled = g.stamp; }
uint64_t mem_settled_stamp() { return g.settled; }

void mem_budget_text(char *out, std::size_t n) {
    const std::size_t b = g.budget;
    if (b >= 1024u * 1024u && b % (1024u * 1024u) == 0)
        std::snprintf(out, n, "%zu MiB", b / (1024u * 1024u));
    else if (b >= 1024u && b % 1024u == 0)
        std::snprintf(out, n, "%zu KiB", b / 1024u);
    else
        std::snprintf(out, n, "%zu bytes", b);
}

void mem_fail_at(long nth, bool every) {
    g.fail_nth = nth > 0 ? nth : 0;
    g.fail_every = every;
    g.failing = false;
}

long mem_alloc_count() { return g.count; }
long mem_refused_count() { return g.refused; }
