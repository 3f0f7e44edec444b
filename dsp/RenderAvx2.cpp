// The render path again for x86-64 processors with AVX2 and FMA, chosen at run time
// (Kernel::Impl::avx2Path). Same arithmetic as the baseline copy: the VEX forms of the same
// instructions give the same results, and no multiply-add is contracted (ISO C++ mode).
//
// The target applies only below the includes: every inline function of a header keeps the
// baseline target, so an out-of-line copy that the linker may pick for the whole program
// never holds AVX code. GCC inlines them into the AVX2 functions all the same.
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
#pragma GCC push_options
#pragma GCC target("avx2,fma")

// The target pragma does not define __AVX2__ / __FMA__ for C++; this marks the copy.
#define CORVANE_RENDER_AVX2 1
#define CORVANE_PATH(name) name##Avx2
#include "dsp/RenderPath.inl"
#undef CORVANE_PATH
#undef CORVANE_RENDER_AVX2

#pragma GCC pop_options
#endif
