// Values the converter works on: a screen, a picture, and results that
// carry either a value or the reason it could not be had.
#ifndef VELLUMKIT_CONVERT_SCREEN_H
#define VELLUMKIT_CONVERT_SCREEN_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modes.h"
#include "zxformat.h"

namespace vkc {

// A screen is a mode and what that mode stores. The standard screen keeps
// its 6912 bytes in `bytes`; every other mode keeps its file's bytes in
// `store`, and `bytes` is unused.
struct screen {
    unsigned char bytes[screen_size] = {};
    int border = -1;     // 0..7 when the source knows the BORDER colour
    std::string warning; // what was wrong with the source, read anyway; empty when nothing
    screen_mode mode = screen_mode::standard;
    std::vector<unsigned char> store;
};

// The screen's bytes as its mode's file lays them out.
inline const unsigned char *screen_data(const screen &s)
{
    return s.mode == screen_mode::standard ? s.bytes : s.store.data();
}
inline size_t screen_data_size(const screen &s)
{
    return s.mode == screen_mode::standard ? screen_size : s.store.size();
}
// A screen of mode `m` from its file's bytes (`size` of them, the mode's).
screen make_screen(screen_mode m, const unsigned char *data, size_t size);
inline screen_layers screen_unpack(const screen &s)
{
    return unpack_screen(s.mode, screen_data(s), screen_data_size(s));
}

using bytes = std::vector<unsigned char>;

// 8-bit sRGB, three bytes a pixel, rows top to bottom.
struct rgb_image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// What went wrong, for code to act on; the message says it to people.
enum class error_kind {
    refused,   // not of a kind read here, or not something this output can hold
    damaged,   // of a known kind, but cut short or corrupt
    too_large, // past one of the limits
    missing,   // read, but without what was asked for (no screen, no screen N)
    io,        // the system would not read or write the file
    internal,  // out of memory, or a library failing on good input
};

struct error {
    std::string message;
    error_kind kind = error_kind::refused;
};

template <class T> struct result {
    std::optional<T> value;
    std::string message; // why there is no value
    error_kind kind = error_kind::refused;

    result(T v) : value(std::move(v)) {}
    result(error e) : message(std::move(e.message)), kind(e.kind) {}
    // The error, to hand on as it is.
    error failure() const { return error{message, kind}; }
    explicit operator bool() const { return value.has_value(); }
    T &operator*() { return *value; }
    const T &operator*() const { return *value; }
    T *operator->() { return &*value; }
    const T *operator->() const { return &*value; }
};

} // namespace vkc

#endif
