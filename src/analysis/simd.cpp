// The choice of the code path of the analysis loops.
#include "analysis/simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by SimdPath value, so the order must follow the enum; simd_name and simd_parse both read
// it.
constexpr const char *NAMES[SIMD_PATHS] = {
    "scalar", // SIMD_SCALAR
    "avx2",   // SIMD_AVX2
    "avx512", // SIMD_AVX512
};

// The widest path available, or the one RVL_SIMD names when that one is.
int first_path() {
    const char *wanted = std::getenv("RVL_SIMD");
    const int named = wanted ? simd_parse(wanted) : -1;
    // An unset, unknown or unavailable name falls through to the search, which tries 2, then 1.
    if (named >= 0 && simd_available(named)) return named;
    for (int p = SIMD_PATHS - 1; p > SIMD_SCALAR; --p)
        if (simd_available(p)) return p;
    return SIMD_SCALAR;
}

std::atomic<int> &current() {
    // Initialised once, at the first use even from several threads, so later changes to RVL_SIMD
    // have no effect.
    static std::atomic<int> path{first_path()};
    return path;
}

} // namespace

bool simd_available(int path) {
    switch (path) {
    case SIMD_SCALAR:
        return true;
#if RVL_SIMD_X86
    case SIMD_AVX2:
        return __builtin_cpu_supports("avx2");
    case SIMD_AVX512:
        // Tests each feature in RVL_SIMD_AVX512_TARGET, since the compiler may use any of them in
        // that variant.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

int simd_path() { return current().load(std::memory_order_relaxed); }

int simd_force(int path) {
    // Keeps the stored path a valid index: simd_call looks up its table without a bounds check.
    if (!simd_available(path)) return -1;
    current().store(path, std::memory_order_relaxed);
    return 0;
}

const char *simd_name(int path) { return path >= 0 && path < SIMD_PATHS ? NAMES[path] : "?"; }

int simd_parse(const char *name) {
    // The match is exact and case-sensitive: "avx2" gives 1, "AVX2" gives -1.
    for (int p = 0; p < SIMD_PATHS; ++p)
        if (std::strcmp(name, NAMES[p]) == 0) return p;
    return -1;
}
