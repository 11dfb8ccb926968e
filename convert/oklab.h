// OKLab, the perceptual colour space the import measures its error in.
#ifndef VELLUMKIT_CONVERT_OKLAB_H
#define VELLUMKIT_CONVERT_OKLAB_H

#include "palette.h"

namespace vkc {

struct lab {
    float l, a, b;
};

// sRGB bytes to OKLab. Every caller gets the same floats for the same
// bytes, so a picture's pixel and the palette colour it equals are at
// distance zero.
lab oklab_from_srgb(rgb c);
// Many pixels at once: n pixels of three bytes to three arrays.
void oklab_from_srgb(const unsigned char *rgb_bytes, int n, float *l, float *a, float *b);

// Linear light (0..1, clamped to it) to OKLab, n values at once.
void oklab_from_linear(const float *r, const float *g, const float *b, int n, float *l_out, float *a_out, float *b_out);
// An sRGB byte in linear light, 0..1; and n pixels of three bytes at once.
float srgb_linear(unsigned char v);
void linear_from_srgb(const unsigned char *rgb_bytes, int n, float *r, float *g, float *b);

inline float lab_distance2(const lab &p, const lab &q)
{
    float dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

} // namespace vkc

#endif
