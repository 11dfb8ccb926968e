// Values the converter works on: a screen, a picture, and results that
// carry either a value or the reason it could not be had.
#ifndef VELLUMKIT_CONVERT_SCREEN_H
#define VELLUMKIT_CONVERT_SCREEN_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zxformat.h"

namespace vkc {

struct screen {
    unsigned char bytes[screen_size] = {};
    int border = -1;     // 0..7 when the source knows the BORDER colour
    std::string warning; // what was wrong with the source, read anyway; empty when nothing
};

// 8-bit sRGB, three bytes a pixel, rows top to bottom.
struct rgb_image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

struct error {
    std::string message;
};

template <class T> struct result {
    std::optional<T> value;
    std::string message; // why there is no value

    result(T v) : value(std::move(v)) {}
    result(error e) : message(std::move(e.message)) {}
    explicit operator bool() const { return value.has_value(); }
    T &operator*() { return *value; }
    const T &operator*() const { return *value; }
    T *operator->() { return &*value; }
    const T *operator->() const { return &*value; }
};

} // namespace vkc

#endif
