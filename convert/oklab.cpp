#include "oklab.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "colour_simd.h"

namespace vkc {

namespace {

// sRGB byte to linear light, once for all 256 values.
struct linear_table {
    float v[256];
    linear_table()
    {
        for (int i = 0; i < 256; i++) {
            double c = i / 255.0;
            v[i] = (float)(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
    }
};
const linear_table srgb_to_linear;

#if defined(__GNUC__)
#define VKC_INLINE inline __attribute__((always_inline))
#else
#define VKC_INLINE inline
#endif

} // namespace

// The formula one colour at a time, then, on x86-64 with GCC, 4, 8 and 16
// at a time where the processor has them: the same operations in the same
// order, so every width gives the very same bits.
namespace ok_scalar {
using V = float;
#define VKC_BITS bits_of
#define VKC_AS_FLOAT as_float
#include "oklab_formula.inc"
#undef VKC_BITS
#undef VKC_AS_FLOAT
} // namespace ok_scalar

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VKC_WIDE 1
#define VKC_BITS(x) ((VU)(x))
#define VKC_AS_FLOAT(x) ((V)(x))
namespace ok_wide4 {
typedef float V __attribute__((vector_size(16)));
typedef uint32_t VU __attribute__((vector_size(16)));
#include "oklab_formula.inc"
} // namespace ok_wide4
#pragma GCC push_options
#pragma GCC target("avx2")
namespace ok_wide8 {
typedef float V __attribute__((vector_size(32)));
typedef uint32_t VU __attribute__((vector_size(32)));
#include "oklab_formula.inc"
} // namespace ok_wide8
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f")
namespace ok_wide16 {
typedef float V __attribute__((vector_size(64)));
typedef uint32_t VU __attribute__((vector_size(64)));
#include "oklab_formula.inc"
} // namespace ok_wide16
#pragma GCC pop_options
#undef VKC_BITS
#undef VKC_AS_FLOAT
#undef VKC_WIDE
#define VKC_OK_WIDE 1
#endif

lab oklab_from_srgb(rgb c)
{
    // Through the same code as whole pictures, for the very same floats.
    unsigned char bytes[3] = {c.r, c.g, c.b};
    lab out;
    oklab_from_srgb(bytes, 1, &out.l, &out.a, &out.b);
    return out;
}

void oklab_from_srgb(const unsigned char *rgb_bytes, int n, float *l, float *a, float *b)
{
    // The table look-ups first, then the arithmetic, which vectorises.
    constexpr int chunk = 256;
    float r[chunk], g[chunk], bl[chunk];
    for (int start = 0; start < n; start += chunk) {
        int k = std::min(chunk, n - start);
        const unsigned char *p = rgb_bytes + 3 * start;
        for (int i = 0; i < k; i++) {
            r[i] = srgb_to_linear.v[p[3 * i]];
            g[i] = srgb_to_linear.v[p[3 * i + 1]];
            bl[i] = srgb_to_linear.v[p[3 * i + 2]];
        }
        oklab_from_linear(r, g, bl, k, l + start, a + start, b + start);
    }
}

void oklab_from_linear(const float *r, const float *g, const float *b, int n, float *l_out, float *a_out, float *b_out)
{
    int i = 0;
#if defined(VKC_OK_WIDE)
    if (cpu_has_avx512)
        i = ok_wide16::oklab_of_linear(r, g, b, n, l_out, a_out, b_out);
    if (cpu_has_avx2)
        i += ok_wide8::oklab_of_linear(r + i, g + i, b + i, n - i, l_out + i, a_out + i, b_out + i);
    i += ok_wide4::oklab_of_linear(r + i, g + i, b + i, n - i, l_out + i, a_out + i, b_out + i);
#endif
    for (; i < n; i++) {
        float cr = r[i] > 0 ? (r[i] < 1 ? r[i] : 1) : 0;
        float cg = g[i] > 0 ? (g[i] < 1 ? g[i] : 1) : 0;
        float cb = b[i] > 0 ? (b[i] < 1 ? b[i] : 1) : 0;
        ok_scalar::to_lab(cr, cg, cb, l_out[i], a_out[i], b_out[i]);
    }
}

float srgb_linear(unsigned char v) { return srgb_to_linear.v[v]; }

void linear_from_srgb(const unsigned char *rgb_bytes, int n, float *r, float *g, float *b)
{
    for (int i = 0; i < n; i++) {
        r[i] = srgb_to_linear.v[rgb_bytes[3 * i]];
        g[i] = srgb_to_linear.v[rgb_bytes[3 * i + 1]];
        b[i] = srgb_to_linear.v[rgb_bytes[3 * i + 2]];
    }
}

} // namespace vkc
