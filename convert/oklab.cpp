#include "oklab.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// Cube root of x in [0, 1]: a first guess from the float's bits, then
// three Newton steps, which reach float precision. std::cbrt costs five
// times as much and is not vectorised.
inline float cube_root(float x)
{
    uint32_t i;
    std::memcpy(&i, &x, sizeof i);
    i = i / 3 + 0x2a5137a0u;
    float y;
    std::memcpy(&y, &i, sizeof y);
    for (int step = 0; step < 3; step++)
        y = (2.0f * y + x / (y * y)) * (1.0f / 3.0f);
    return y;
}

inline void to_lab(float r, float g, float b, float &lo, float &ao, float &bo)
{
    float l = cube_root(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    float m = cube_root(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    float s = cube_root(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    lo = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
    ao = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
    bo = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
}

} // namespace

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
        for (int i = 0; i < k; i++)
            to_lab(r[i], g[i], bl[i], l[start + i], a[start + i], b[start + i]);
    }
}

void oklab_from_linear(const float *r, const float *g, const float *b, int n, float *l_out, float *a_out, float *b_out)
{
    for (int i = 0; i < n; i++) {
        float cr = r[i] > 0 ? (r[i] < 1 ? r[i] : 1) : 0;
        float cg = g[i] > 0 ? (g[i] < 1 ? g[i] : 1) : 0;
        float cb = b[i] > 0 ? (b[i] < 1 ? b[i] : 1) : 0;
        to_lab(cr, cg, cb, l_out[i], a_out[i], b_out[i]);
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
