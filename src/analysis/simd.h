// simd - how the hot loops of the analysis are compiled.
//
// The kernels and the cost loops are written as plain loops over blocks of
// outputs so that the compiler vectorises them. On x86-64 hosts with GCC or
// Clang they are compiled twice, for the baseline and for AVX2 with fused
// multiply-add, and the loader picks the version the processor runs.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__SANITIZE_ADDRESS__)
#define RVL_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define RVL_VECTOR_CLONES
#endif
