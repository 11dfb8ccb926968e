// CIELAB and the CIEDE2000 colour difference, the import's default measure:
// made to match the differences people see, where OKLab's plain distance
// puts dark neutral colours nearer to red and blue than to black.
#ifndef VELLUMKIT_CONVERT_CIEDE2000_H
#define VELLUMKIT_CONVERT_CIEDE2000_H

namespace vkc {

// A colour in CIELAB (D65 white) with its chroma sqrt(a^2 + b^2), which
// every difference needs.
struct cielab {
    float l, a, b, c;
};

// n colours of three sRGB bytes, or of linear light (0..1, clamped), to
// CIELAB planes; c gets the chroma.
void cielab_from_srgb(const unsigned char *rgb_bytes, int n, float *l, float *a, float *b, float *c);
void cielab_from_linear(const float *r, const float *g, const float *b, int n, float *l_out, float *a_out, float *b_out,
                        float *c_out);
cielab cielab_of(unsigned char r, unsigned char g, unsigned char b);

// CIEDE2000 (kL = kC = kH = 1) in float, the same in every build: each of
// n colours against q, or pairwise. Angles and exponentials come from
// polynomials accurate to float's precision, so the loops vectorise.
void ciede2000(const float *l, const float *a, const float *b, const float *c, int n, const cielab &q, float *out);
void ciede2000_pairs(const float *l1, const float *a1, const float *b1, const float *c1, const float *l2,
                     const float *a2, const float *b2, const float *c2, int n, float *out);
float ciede2000(const cielab &p, const cielab &q);

} // namespace vkc

#endif
