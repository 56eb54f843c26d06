// simd - the code paths of the hot loops of the analysis.
//
// The kernels and the cost loops are written as plain loops over blocks of
// outputs so that the compiler vectorises them. On x86-64 hosts with GCC or
// Clang each loop is compiled three times: for the baseline (SIMD_SCALAR), for
// AVX2 and for AVX-512, and one path runs them all, chosen once at the first
// call: the widest the processor runs, unless the environment variable
// RVL_SIMD names another ("scalar", "avx2", "avx512").
//
// Every path performs the same roundings in the same order: no multiply and
// add are ever fused (the whole build compiles with -ffp-contract=off), each
// output is accumulated in its own lane in a fixed order, and no sum is
// reassociated. So the same data give the same bytes on every path.
#pragma once
#include <cstddef>
#include <cstring>

enum SimdPath : int {
    SIMD_SCALAR = 0,
    SIMD_AVX2 = 1,
    SIMD_AVX512 = 2,
    SIMD_PATHS = 3,
};

// Whether this build and this processor can run `path`.
bool simd_available(int path);
// The path the loops take now.
int simd_path();
// Makes every later call take `path`: 0, or -1 when it is not available
// (the path in use stays).
int simd_force(int path);
// "scalar", "avx2" or "avx512"; "?" for anything else.
const char *simd_name(int path);
// The path a name gives (as simd_name writes it), -1 for none.
int simd_parse(const char *name);

// --- compiling a loop once per path ------------------------------------------
// A loop written as an always-inline function `body` is called through
// simd_call<body>(args...): the three instantiations below inline it under
// their own instruction sets, and the table picks the one of the path in use.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RVL_SIMD_X86 1
#define RVL_SIMD_BODY inline __attribute__((always_inline))
// GCC keeps to 256-bit vectors unless told otherwise.
#if defined(__clang__)
#define RVL_SIMD_AVX512_TARGET "avx512f,avx512vl,avx512dq,avx512bw,avx2"
#else
#define RVL_SIMD_AVX512_TARGET "avx512f,avx512vl,avx512dq,avx512bw,avx2,prefer-vector-width=512"
#endif
#else
#define RVL_SIMD_X86 0
#define RVL_SIMD_BODY inline
#endif

template <class F> struct SimdVariants;
template <class R, class... A> struct SimdVariants<R (*)(A...)> {
    using Fn = R (*)(A...);
    template <Fn Body> static R scalar(A... a) { return Body(a...); }
#if RVL_SIMD_X86
    template <Fn Body> __attribute__((target("avx2"))) static R avx2(A... a) { return Body(a...); }
    template <Fn Body> __attribute__((target(RVL_SIMD_AVX512_TARGET))) static R avx512(A... a) { return Body(a...); }
    template <Fn Body> static constexpr Fn table[SIMD_PATHS] = {&scalar<Body>, &avx2<Body>, &avx512<Body>};
#else
    template <Fn Body> static constexpr Fn table[SIMD_PATHS] = {&scalar<Body>, &scalar<Body>, &scalar<Body>};
#endif
};

template <auto Body, class... A> inline auto simd_call(A &&...args) {
    return SimdVariants<decltype(Body)>::template table<Body>[simd_path()](static_cast<A &&>(args)...);
}

// --- eight lanes -----------------------------------------------------------------
// Eight doubles side by side: one register on the AVX-512 path, two or four on
// the narrower ones, with the same operation per lane. Passed by reference
// only, so no vector crosses a call boundary.
inline constexpr int SIMD_LANES = 8;
using SimdLanes = double __attribute__((vector_size(SIMD_LANES * sizeof(double))));

RVL_SIMD_BODY void simd_load(SimdLanes &v, const double *p) { std::memcpy(&v, p, sizeof v); }
RVL_SIMD_BODY void simd_store(double *p, const SimdLanes &v) { std::memcpy(p, &v, sizeof v); }

// out[c][r] = src[r * stride + c] for an 8 x 8 block: three rounds of
// pairwise shuffles.
RVL_SIMD_BODY void simd_transpose8(const double *src, std::size_t stride, SimdLanes (&out)[SIMD_LANES]) {
    SimdLanes r[8], t[8];
    for (int q = 0; q < 8; ++q) simd_load(r[q], src + q * stride);
    for (int q = 0; q < 8; q += 2) {
        t[q] = __builtin_shufflevector(r[q], r[q + 1], 0, 8, 2, 10, 4, 12, 6, 14);
        t[q + 1] = __builtin_shufflevector(r[q], r[q + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
    for (int q = 0; q < 8; q += 4)
        for (int h = 0; h < 2; ++h) {
            r[q + h] = __builtin_shufflevector(t[q + h], t[q + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            r[q + h + 2] = __builtin_shufflevector(t[q + h], t[q + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    for (int h = 0; h < 4; ++h) {
        out[h] = __builtin_shufflevector(r[h], r[h + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        out[h + 4] = __builtin_shufflevector(r[h], r[h + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}
