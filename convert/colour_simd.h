// What the colour formulas (ciede2000.cpp, oklab.cpp) share: a float's
// bits as an integer and back for their scalar builds (their vector builds
// cast), and which vector widths the processor has.
#ifndef VELLUMKIT_CONVERT_COLOUR_SIMD_H
#define VELLUMKIT_CONVERT_COLOUR_SIMD_H

#include <cstdint>
#include <cstring>

namespace vkc {

inline uint32_t bits_of(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

template <class T> inline float as_float(T bits)
{
    static_assert(sizeof(T) == sizeof(float), "32 bits");
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Eight floats at a time with AVX2, sixteen with AVX-512F.
inline const bool cpu_has_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
inline const bool cpu_has_avx512 = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f"));
#endif

} // namespace vkc

#endif
