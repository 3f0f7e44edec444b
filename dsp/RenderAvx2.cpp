// The render path again for x86-64 processors with AVX2 and FMA, chosen at run time
// (Kernel::Impl::avx2Path). Its own vector forms use multiply-adds where they shorten a
// recursion (the detector tests hold both copies to the same reference); the compiler
// contracts nothing else (-ffp-contract=off), so the shared scalar code computes what the
// baseline copy computes.
//
// The target applies only below the includes: every inline function of a header keeps the
// baseline target, so an out-of-line copy that the linker may pick for the whole program
// never holds AVX code. GCC and clang inline them into the AVX2 functions all the same.
#include "dsp/KernelImpl.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#if CORVANE_HAS_AVX2_PATH
#include <immintrin.h>
#endif
#include <limits>
#include <type_traits>

#if CORVANE_HAS_AVX2_PATH
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

// The target pragma does not define __AVX2__ / __FMA__ for C++; this marks the copy.
#define CORVANE_RENDER_AVX2 1
#define CORVANE_PATH(name) name##Avx2
#include "dsp/RenderPath.inl"
#undef CORVANE_PATH
#undef CORVANE_RENDER_AVX2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
