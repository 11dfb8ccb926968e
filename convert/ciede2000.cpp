/*
 * Converts colours to CIELAB planes and measures CIEDE2000 differences over arrays of them. The
 * arithmetic comes from ciede2000_delta.inc, which is included once for each vector width, each
 * time in a namespace of its own with V, VI, VU and the VKC_ macros set for that width. The array
 * functions run the widest build the processor has first, let narrower ones go on from the index
 * reached, and leave the remainder to the scalar build. The functions for single colours call the
 * array ones with a count of 1, so there is one path to keep right.
 */
#include "ciede2000.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

#include "colour_simd.h"
#include "oklab.h"

namespace vkc {

namespace {

// Inlined into the loops, or they do not vectorise.
#if defined(__GNUC__)
#define VKC_INLINE inline __attribute__((always_inline))
#else
#define VKC_INLINE inline
#endif

constexpr float pi = 3.14159265358979f;
constexpr float deg = 180 / pi, rad = pi / 180;

} // namespace

// The formula one colour at a time.
namespace scalar {
using V = float;
using VI = int32_t;
using VU = uint32_t;
// The scalar meanings of the names the formula is written in. They are undefined after the
// inclusion so that the vector builds can define them anew.
#define VKC_SQRT std::sqrt
#define VKC_ABS std::fabs
#define VKC_TO_INT(x) ((int32_t)(x))
#define VKC_TO_FLOAT(x) ((float)(x))
#define VKC_AS_FLOAT as_float
#define VKC_BITS bits_of
#include "ciede2000_delta.inc"
#undef VKC_SQRT
#undef VKC_ABS
#undef VKC_TO_INT
#undef VKC_TO_FLOAT
#undef VKC_AS_FLOAT
#undef VKC_BITS
} // namespace scalar

// Four, and where GCC builds them for processors with AVX2 and AVX-512F,
// eight and sixteen at a time. The file is built with -ffp-contract=off,
// so no a * b + c becomes a fused multiply-add and every width rounds
// alike.
#if defined(__x86_64__) && defined(__GNUC__)
#define VKC_WIDE 1
// Lane by lane and by value, truncating towards zero as the scalar cast does.
#define VKC_TO_INT(x) __builtin_convertvector(x, VI)
#define VKC_TO_FLOAT(x) __builtin_convertvector(x, V)
// A cast between vectors of equal size keeps the bits: a lane of 1.0f gives 0x3f800000 through
// VKC_BITS, but 1 through VKC_TO_INT.
#define VKC_AS_FLOAT(x) ((V)(x))
#define VKC_BITS(x) ((VU)(x))
// Clears the sign bit: -2.0f is 0xc0000000 and becomes 0x40000000, which is 2.0f.
#define VKC_ABS(x) ((V)((VI)(x)&0x7fffffff))
namespace wide4 {
typedef float V __attribute__((vector_size(16)));
typedef int32_t VI __attribute__((vector_size(16)));
typedef uint32_t VU __attribute__((vector_size(16)));
#define VKC_SQRT __builtin_ia32_sqrtps
#include "ciede2000_delta.inc"
#undef VKC_SQRT
} // namespace wide4
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("avx2")
namespace wide8 {
typedef float V __attribute__((vector_size(32)));
typedef int32_t VI __attribute__((vector_size(32)));
typedef uint32_t VU __attribute__((vector_size(32)));
#define VKC_SQRT __builtin_ia32_sqrtps256
#include "ciede2000_delta.inc"
#undef VKC_SQRT
} // namespace wide8
#pragma GCC pop_options
// Stands for both wide8 and wide16, under the same condition as the cpu_has_ flags in
// colour_simd.h.
#define VKC_WIDE8 1
#pragma GCC push_options
#pragma GCC target("avx512f")
namespace wide16 {
typedef float V __attribute__((vector_size(64)));
typedef int32_t VI __attribute__((vector_size(64)));
typedef uint32_t VU __attribute__((vector_size(64)));
VKC_INLINE V sqrt16(V x)
{
    // The mask of all ones takes the root in all sixteen lanes, so the second argument, which
    // would fill masked lanes, has no effect.
    return (V)__builtin_ia32_sqrtps512_mask((__v16sf)x, (__v16sf)x, (__mmask16)-1, _MM_FROUND_CUR_DIRECTION);
}
#define VKC_SQRT sqrt16
#include "ciede2000_delta.inc"
#undef VKC_SQRT
} // namespace wide16
#pragma GCC pop_options
#endif
#undef VKC_TO_INT
#undef VKC_TO_FLOAT
#undef VKC_AS_FLOAT
#undef VKC_BITS
#undef VKC_ABS
#endif

void cielab_from_linear(const float *r, const float *g, const float *b, int n, float *l_out, float *a_out, float *b_out,
                        float *c_out)
{
    int i = 0;
#if defined(VKC_WIDE8)
    // i counts the colours done. The tests are not alternatives: with whole vectors taken at each
    // width, 31 colours go as 16 + 8 + 4 and 3 scalar ones.
    if (cpu_has_avx512)
        i = wide16::cielab_of_linear(r, g, b, n, l_out, a_out, b_out, c_out);
    if (cpu_has_avx2)
        i += wide8::cielab_of_linear(r + i, g + i, b + i, n - i, l_out + i, a_out + i, b_out + i, c_out + i);
#endif
#if defined(VKC_WIDE)
    i += wide4::cielab_of_linear(r + i, g + i, b + i, n - i, l_out + i, a_out + i, b_out + i, c_out + i);
#endif
    for (; i < n; i++) {
        // Clamps to 0..1. Written this way round, a NaN fails the first comparison and becomes 0.
        float cr = r[i] > 0 ? (r[i] < 1 ? r[i] : 1) : 0;
        float cg = g[i] > 0 ? (g[i] < 1 ? g[i] : 1) : 0;
        float cb = b[i] > 0 ? (b[i] < 1 ? b[i] : 1) : 0;
        scalar::to_cielab(cr, cg, cb, l_out[i], a_out[i], b_out[i], c_out[i]);
    }
}

void cielab_from_srgb(const unsigned char *rgb_bytes, int n, float *l, float *a, float *b, float *c)
{
    // The linear planes are held on the stack, so a long row goes through in pieces: 600 colours
    // as 256, 256 and 88.
    constexpr int chunk = 256;
    float r[chunk], g[chunk], bl[chunk];
    for (int start = 0; start < n; start += chunk) {
        int k = n - start < chunk ? n - start : chunk;
        linear_from_srgb(rgb_bytes + 3 * start, k, r, g, bl);
        cielab_from_linear(r, g, bl, k, l + start, a + start, b + start, c + start);
    }
}

cielab cielab_of(unsigned char r, unsigned char g, unsigned char b)
{
    unsigned char bytes[3] = {r, g, b};
    cielab out;
    cielab_from_srgb(bytes, 1, &out.l, &out.a, &out.b, &out.c);
    return out;
}

void ciede2000(const float *l, const float *a, const float *b, const float *c, int n, const cielab &q, float *out)
{
    int i = 0;
#if defined(VKC_WIDE8)
    if (cpu_has_avx512)
        i = wide16::against(l, a, b, c, n, q, out);
    if (cpu_has_avx2)
        i += wide8::against(l + i, a + i, b + i, c + i, n - i, q, out + i);
#endif
#if defined(VKC_WIDE)
    i += wide4::against(l + i, a + i, b + i, c + i, n - i, q, out + i);
#endif
    for (; i < n; i++)
        out[i] = scalar::delta_e(l[i], a[i], b[i], c[i], q.l, q.a, q.b, q.c);
}

void ciede2000_pairs(const float *l1, const float *a1, const float *b1, const float *c1, const float *l2,
                     const float *a2, const float *b2, const float *c2, int n, float *out)
{
    int i = 0;
#if defined(VKC_WIDE8)
    if (cpu_has_avx512)
        i = wide16::pairwise(l1, a1, b1, c1, l2, a2, b2, c2, n, out);
    if (cpu_has_avx2)
        i += wide8::pairwise(l1 + i, a1 + i, b1 + i, c1 + i, l2 + i, a2 + i, b2 + i, c2 + i, n - i, out + i);
#endif
#if defined(VKC_WIDE)
    i += wide4::pairwise(l1 + i, a1 + i, b1 + i, c1 + i, l2 + i, a2 + i, b2 + i, c2 + i, n - i, out + i);
#endif
    // Element i is compared with element i alone, so all eight planes must have n values.
    for (; i < n; i++)
        out[i] = scalar::delta_e(l1[i], a1[i], b1[i], c1[i], l2[i], a2[i], b2[i], c2[i]);
}

float ciede2000(const cielab &p, const cielab &q)
{
    float out;
    // The fields serve as arrays of one element; a larger count would read p.a as the second
    // lightness.
    ciede2000(&p.l, &p.a, &p.b, &p.c, 1, q, &out);
    return out;
}

} // namespace vkc
