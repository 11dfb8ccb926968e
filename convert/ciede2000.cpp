#include "ciede2000.h"

#include <cmath>
#include <cstdint>
#include <cstring>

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
template <class T> VKC_INLINE float as_float(T bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
VKC_INLINE uint32_t bits_of(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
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

// Four and, where GCC builds them for processors with AVX, eight at a time.
#if defined(__x86_64__) && defined(__GNUC__)
#define VKC_WIDE 1
#define VKC_TO_INT(x) __builtin_convertvector(x, VI)
#define VKC_TO_FLOAT(x) __builtin_convertvector(x, V)
#define VKC_AS_FLOAT(x) ((V)(x))
#define VKC_BITS(x) ((VU)(x))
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
#pragma GCC target("avx")
namespace wide8 {
typedef float V __attribute__((vector_size(32)));
typedef int32_t VI __attribute__((vector_size(32)));
typedef uint32_t VU __attribute__((vector_size(32)));
#define VKC_SQRT __builtin_ia32_sqrtps256
#include "ciede2000_delta.inc"
#undef VKC_SQRT
} // namespace wide8
#pragma GCC pop_options
#define VKC_WIDE8 1
#endif
#undef VKC_TO_INT
#undef VKC_TO_FLOAT
#undef VKC_AS_FLOAT
#undef VKC_BITS
#undef VKC_ABS
#endif

namespace {
#if defined(VKC_WIDE8)
const bool has_avx = __builtin_cpu_supports("avx");
#endif
} // namespace

void cielab_from_linear(const float *r, const float *g, const float *b, int n, float *l_out, float *a_out, float *b_out,
                        float *c_out)
{
    int i = 0;
#if defined(VKC_WIDE8)
    if (has_avx)
        i = wide8::cielab_of_linear(r, g, b, n, l_out, a_out, b_out, c_out);
#endif
#if defined(VKC_WIDE)
    i += wide4::cielab_of_linear(r + i, g + i, b + i, n - i, l_out + i, a_out + i, b_out + i, c_out + i);
#endif
    for (; i < n; i++) {
        float cr = r[i] > 0 ? (r[i] < 1 ? r[i] : 1) : 0;
        float cg = g[i] > 0 ? (g[i] < 1 ? g[i] : 1) : 0;
        float cb = b[i] > 0 ? (b[i] < 1 ? b[i] : 1) : 0;
        scalar::to_cielab(cr, cg, cb, l_out[i], a_out[i], b_out[i], c_out[i]);
    }
}

void cielab_from_srgb(const unsigned char *rgb_bytes, int n, float *l, float *a, float *b, float *c)
{
    constexpr int chunk = 256;
    float r[chunk], g[chunk], bl[chunk];
    for (int start = 0; start < n; start += chunk) {
        int k = n - start < chunk ? n - start : chunk;
        const unsigned char *p = rgb_bytes + 3 * start;
        for (int i = 0; i < k; i++) {
            r[i] = srgb_linear(p[3 * i]);
            g[i] = srgb_linear(p[3 * i + 1]);
            bl[i] = srgb_linear(p[3 * i + 2]);
        }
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
    if (has_avx)
        i = wide8::against(l, a, b, c, n, q, out);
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
    if (has_avx)
        i = wide8::pairwise(l1, a1, b1, c1, l2, a2, b2, c2, n, out);
#endif
#if defined(VKC_WIDE)
    i += wide4::pairwise(l1 + i, a1 + i, b1 + i, c1 + i, l2 + i, a2 + i, b2 + i, c2 + i, n - i, out + i);
#endif
    for (; i < n; i++)
        out[i] = scalar::delta_e(l1[i], a1[i], b1[i], c1[i], l2[i], a2[i], b2[i], c2[i]);
}

float ciede2000(const cielab &p, const cielab &q)
{
    float out;
    ciede2000(&p.l, &p.a, &p.b, &p.c, 1, q, &out);
    return out;
}

// The bound: with tl, tc, th the lightness, chroma and hue terms,
// dE^2 = tl^2 + tc^2 + th^2 + RT tc th, and with |RT| <= r < 2 the chroma and
// hue part is at least tc^2 + th^2 - r tc th, whose least value for tc and
// th at least their bounds is at those bounds when the smaller of the two,
// n, has 2n >= r m, m the larger, and else m^2 (1 - r^2 / 4). Then
// SL <= 1 + 0.015 |L - 50| (as x^2 / sqrt(20 + x^2) <= |x|); T <= 1.5725, so
// SH <= 1 + 0.0235875 C'; and dC'^2 + dH'^2 is the squared distance of the
// two colours in the (a', b) plane, split by the product of their chromas.
// Fast roots and reciprocals are good to 3.7e-4; the slack covers them.
ciede2000_bound ciede2000_bound_of(const cielab &q)
{
    ciede2000_bound out{q, 0};
    if (!(q.c > 0))
        return out; // a neutral colour has no hue term, so RT changes nothing
    // The mean hue is within 90 degrees of this colour's hue h2', which
    // lies between its hues for 1 + G = 1 and 1.5. RT = -sin(2 dtheta) RC,
    // RC < 2, dtheta = 30 exp(-((h - 275) / 25)^2) at most 30 degrees.
    const double to_deg = 180 / 3.14159265358979323846;
    double h0 = std::atan2((double)q.b, (double)q.a) * to_deg, h1 = std::atan2((double)q.b, 1.5 * q.a) * to_deg;
    double lo = std::fmin(h0, h1) - 90, hi = std::fmax(h0, h1) + 90, d = 360;
    for (int turn = -2; turn <= 2; turn++) {
        double t = 275 + 360.0 * turn;
        d = std::fmin(d, t < lo ? lo - t : t > hi ? t - hi : 0);
    }
    double dtheta = 30 * std::exp(-(d / 25) * (d / 25));
    double rt = 2 * std::sin(2 * dtheta / to_deg);
    out.rt = (float)(rt + 1e-6);
    return out;
}

namespace {

constexpr float bound_slack = 1e-3f, sh_slope = 0.0235875f, bound_shrink = 1 - 5 * bound_slack;

} // namespace

// One at a time, with exact roots and reciprocals; then four and, where
// GCC builds them, eight at a time with estimates.
#define VKC_VEC float
#define VKC_RSQRT(x) (1 / std::sqrt(x))
#define VKC_RCP(x) (1 / (x))
#define VKC_BOUND_LOOP lower_bound_scalar
#include "ciede2000_bound.inc"
#undef VKC_VEC
#undef VKC_RSQRT
#undef VKC_RCP
#undef VKC_BOUND_LOOP

#if defined(__x86_64__) && defined(__GNUC__)
typedef float vkc_v4 __attribute__((vector_size(16)));
#define VKC_VEC vkc_v4
#define VKC_RSQRT __builtin_ia32_rsqrtps
#define VKC_RCP __builtin_ia32_rcpps
#define VKC_BOUND_LOOP lower_bound_sse
#include "ciede2000_bound.inc"
#undef VKC_VEC
#undef VKC_RSQRT
#undef VKC_RCP
#undef VKC_BOUND_LOOP

#if defined(VKC_WIDE8)
#pragma GCC push_options
#pragma GCC target("avx")
typedef float vkc_v8 __attribute__((vector_size(32)));
#define VKC_VEC vkc_v8
#define VKC_RSQRT __builtin_ia32_rsqrtps256
#define VKC_RCP __builtin_ia32_rcpps256
#define VKC_BOUND_LOOP lower_bound_avx
#include "ciede2000_bound.inc"
#pragma GCC pop_options
#endif
#define VKC_FAST_BOUND 1
#endif

void ciede2000_lower_bound(const float *l, const float *a, const float *b, const float *c, int n,
                           const ciede2000_bound &bq, float *out)
{
    // Which estimates are used changes only how much the import passes
    // over, never what it finds.
    int i = 0;
#if defined(VKC_WIDE8)
    if (has_avx)
        i = lower_bound_avx(l, a, b, c, n, bq, out);
#endif
#if defined(VKC_FAST_BOUND)
    i += lower_bound_sse(l + i, a + i, b + i, c + i, n - i, bq, out + i);
#endif
    lower_bound_scalar(l + i, a + i, b + i, c + i, n - i, bq, out + i);
}

} // namespace vkc
