// A float's bits as an integer and back, for the colour formulas' scalar
// builds (their vector builds cast).
#ifndef VELLUMKIT_CONVERT_FLOAT_BITS_H
#define VELLUMKIT_CONVERT_FLOAT_BITS_H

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

} // namespace vkc

#endif
