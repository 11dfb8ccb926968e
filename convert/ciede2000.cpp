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

// Cube root of x >= 0: a first guess from the float's bits, then Newton.
VKC_INLINE float cube_root(float x)
{
    uint32_t i;
    std::memcpy(&i, &x, sizeof i);
    i = i / 3 + 0x2a5137a0u;
    float y;
    std::memcpy(&y, &i, sizeof y);
    for (int step = 0; step < 4; step++)
        y = (2.0f * y + x / (y * y)) * (1.0f / 3.0f);
    return y;
}

// CIELAB's f(t), D65 white.
VKC_INLINE float lab_f(float t)
{
    constexpr float eps = 216.0f / 24389, kappa = 24389.0f / 27;
    return t > eps ? cube_root(t) : (kappa * t + 16) / 116;
}

VKC_INLINE void to_cielab(float r, float g, float b, float &l, float &a, float &bo, float &c)
{
    float x = (0.4124564f * r + 0.3575761f * g + 0.1804375f * b) / 0.95047f;
    float y = 0.2126729f * r + 0.7151522f * g + 0.0721750f * b;
    float z = (0.0193339f * r + 0.1191920f * g + 0.9503041f * b) / 1.08883f;
    float fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
    l = 116 * fy - 16;
    a = 500 * (fx - fy);
    bo = 200 * (fy - fz);
    c = std::sqrt(a * a + bo * bo);
}

// atan2 in degrees, 0..360; 0 for (0, 0).
VKC_INLINE float atan2_deg(float y, float x)
{
    float ax = std::fabs(x), ay = std::fabs(y);
    bool swap = ay > ax;
    float num = swap ? ax : ay, den = swap ? ay : ax;
    float t = den > 0 ? num / den : 0; // 0..1
    bool big = t > 0.41421356f;        // past tan(pi / 8)
    float u = big ? (t - 1) / (t + 1) : t;
    float z = u * u;
    float at = (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * u +
               u + (big ? pi / 4 : 0);
    at = swap ? pi / 2 - at : at;
    at = x < 0 ? pi - at : at;
    at = y < 0 ? -at : at;
    float d = at * deg;
    return d < 0 ? d + 360 : d;
}

// Sine and cosine of an angle in degrees, -720..720.
VKC_INLINE void sincos_deg(float d, float &s, float &c)
{
    int j = (int)(d * (1.0f / 90) + 8.5f) - 8; // nearest quarter turn
    float r = (d - 90.0f * (float)j) * rad;    // -pi/4..pi/4
    float z = r * r;
    float sp = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    float cp =
        ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z - 0.5f * z + 1.0f;
    int q = j & 3;
    s = q == 0 ? sp : q == 1 ? cp : q == 2 ? -sp : -cp;
    c = q == 0 ? cp : q == 1 ? -sp : q == 2 ? -cp : sp;
}

// exp(-t) for t >= 0 (0 past 80).
VKC_INLINE float exp_neg(float t)
{
    float x = -(t < 80 ? t : 80);
    float n = (float)((int)(x * 1.44269504f - 0.5f)); // x <= 0: rounds to nearest
    x = x - n * 0.693359375f - n * -2.12194440e-4f;
    float z = x * x;
    float y = ((((1.9875691500e-4f * x + 1.3981999507e-3f) * x + 8.3334519073e-3f) * x + 4.1665795894e-2f) * x +
               1.6666665459e-1f) *
                  x +
              5.0000001201e-1f;
    y = y * z + x + 1;
    int32_t bits = ((int32_t)n + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return t < 80 ? y * scale : 0;
}

VKC_INLINE float pow7(float x)
{
    float x2 = x * x, x3 = x2 * x;
    return x3 * x3 * x;
}

// The formula as Sharma, Wu and Dalal set it out.
VKC_INLINE float delta_e(float l1, float a1, float b1, float c1, float l2, float a2, float b2, float c2)
{
    constexpr float p25_7 = 6103515625.0f; // 25^7
    float cb7 = pow7(0.5f * (c1 + c2));
    float g = 0.5f * (1 - std::sqrt(cb7 / (cb7 + p25_7)));
    float a1p = (1 + g) * a1, a2p = (1 + g) * a2;
    float c1p = std::sqrt(a1p * a1p + b1 * b1), c2p = std::sqrt(a2p * a2p + b2 * b2);
    float h1 = atan2_deg(b1, a1p), h2 = atan2_deg(b2, a2p);
    bool chromatic = c1p * c2p > 0;
    float dh = h2 - h1;
    dh = dh > 180 ? dh - 360 : dh < -180 ? dh + 360 : dh;
    dh = chromatic ? dh : 0;
    float s_half, c_half;
    sincos_deg(0.5f * dh, s_half, c_half);
    float dl = l2 - l1, dc = c2p - c1p, dhh = 2 * std::sqrt(c1p * c2p) * s_half;
    float lb = 0.5f * (l1 + l2), cbp = 0.5f * (c1p + c2p);
    float hs = h1 + h2;
    float hb = !chromatic                  ? hs
               : std::fabs(h1 - h2) <= 180 ? 0.5f * hs
               : hs < 360                  ? 0.5f * (hs + 360)
                                           : 0.5f * (hs - 360);
    float s1, co1;
    sincos_deg(hb, s1, co1);
    // T from multiples of the mean hue.
    float co2 = 2 * co1 * co1 - 1, s2 = 2 * s1 * co1;
    float co3 = co1 * (4 * co1 * co1 - 3), s3 = s1 * (3 - 4 * s1 * s1);
    float co4 = 2 * co2 * co2 - 1, s4 = 2 * s2 * co2;
    constexpr float cos30 = 0.86602540f, sin30 = 0.5f, cos6 = 0.99452190f, sin6 = 0.10452846f;
    constexpr float cos63 = 0.45399050f, sin63 = 0.89100652f;
    float t = 1 - 0.17f * (co1 * cos30 + s1 * sin30) + 0.24f * co2 + 0.32f * (co3 * cos6 - s3 * sin6) -
              0.20f * (co4 * cos63 + s4 * sin63);
    float x = (hb - 275) * (1.0f / 25);
    float dtheta = 30 * exp_neg(x * x);
    float cbp7 = pow7(cbp);
    float rc = 2 * std::sqrt(cbp7 / (cbp7 + p25_7));
    float l50 = (lb - 50) * (lb - 50);
    float sl = 1 + 0.015f * l50 / std::sqrt(20 + l50), sc = 1 + 0.045f * cbp, sh = 1 + 0.015f * cbp * t;
    float s_rot, c_rot;
    sincos_deg(2 * dtheta, s_rot, c_rot);
    float rt = -s_rot * rc;
    float tl = dl / sl, tc = dc / sc, th = dhh / sh;
    float sum = tl * tl + tc * tc + th * th + rt * tc * th;
    return std::sqrt(sum > 0 ? sum : 0);
}

} // namespace

void cielab_from_linear(const float *r, const float *g, const float *b, int n, float *l_out, float *a_out, float *b_out,
                        float *c_out)
{
    for (int i = 0; i < n; i++) {
        float cr = r[i] > 0 ? (r[i] < 1 ? r[i] : 1) : 0;
        float cg = g[i] > 0 ? (g[i] < 1 ? g[i] : 1) : 0;
        float cb = b[i] > 0 ? (b[i] < 1 ? b[i] : 1) : 0;
        to_cielab(cr, cg, cb, l_out[i], a_out[i], b_out[i], c_out[i]);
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
    const float ql = q.l, qa = q.a, qb = q.b, qc = q.c;
    for (int i = 0; i < n; i++)
        out[i] = delta_e(l[i], a[i], b[i], c[i], ql, qa, qb, qc);
}

void ciede2000_pairs(const float *l1, const float *a1, const float *b1, const float *c1, const float *l2,
                     const float *a2, const float *b2, const float *c2, int n, float *out)
{
    for (int i = 0; i < n; i++)
        out[i] = delta_e(l1[i], a1[i], b1[i], c1[i], l2[i], a2[i], b2[i], c2[i]);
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

VKC_INLINE float lower_bound_one(float l1, float a1, float b1, float c1, const ciede2000_bound &bq)
{
    constexpr float p25_7 = 6103515625.0f;
    const cielab &q = bq.q;
    float cb7 = pow7(0.5f * (c1 + q.c));
    float g1 = 1.5f - 0.5f * std::sqrt(cb7 / (cb7 + p25_7));
    float a1p = g1 * a1, a2p = g1 * q.a;
    float c1sq = a1p * a1p + b1 * b1, c2sq = a2p * a2p + q.b * q.b;
    float c1c2 = std::sqrt(c1sq * c2sq), dot = a1p * a2p + b1 * q.b;
    float dc2 = std::fmax(0.0f, c1sq + c2sq - 2 * (1 + bound_slack) * c1c2);
    float dh2 = std::fmax(0.0f, 2 * ((1 - bound_slack) * c1c2 - dot));
    float cbp = 0.5f * (1 + bound_slack) * std::sqrt(c1sq + c2sq + 2 * (1 + bound_slack) * c1c2);
    float sc = 1 + 0.045f * cbp, sh = 1 + sh_slope * cbp;
    float sl = 1 + 0.015f * std::fabs(0.5f * (l1 + q.l) - 50), dl = l1 - q.l;
    float tc2 = dc2 / (sc * sc), th2 = dh2 / (sh * sh), m2 = std::fmax(tc2, th2), n2 = std::fmin(tc2, th2);
    const float r = bq.rt;
    float chroma =
        4 * n2 >= r * r * m2 ? tc2 + th2 - r * (1 + bound_slack) * std::sqrt(tc2 * th2) : m2 * (1 - 0.25f * r * r);
    float sum = dl * dl / (sl * sl) + std::fmax(0.0f, chroma);
    return std::fmax(0.0f, std::sqrt(sum) * bound_shrink - 1e-3f);
}

} // namespace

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

// GCC builds an eight-wide loop too (clang has no pragma for it).
#if !defined(__clang__)
#define VKC_AVX_BOUND 1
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
    int i = 0;
#if defined(VKC_FAST_BOUND)
    // Which estimates are used changes only how much the import passes
    // over, never what it finds.
#if defined(VKC_AVX_BOUND)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        i = lower_bound_avx(l, a, b, c, n, bq, out);
#endif
    i += lower_bound_sse(l + i, a + i, b + i, c + i, n - i, bq, out + i);
#endif
    for (; i < n; i++)
        out[i] = lower_bound_one(l[i], a[i], b[i], c[i], bq);
}

} // namespace vkc
