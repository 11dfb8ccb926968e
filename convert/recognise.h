// Telling what a file is (recognise.cpp): by its content first, by its name
// second. What each format's signature is lives with the format.
#ifndef VELLUMKIT_CONVERT_RECOGNISE_H
#define VELLUMKIT_CONVERT_RECOGNISE_H

#include <string>

#include <libspectrum.h>

#include "byte_order.h"
#include "file_name.h"
#include "read.h"

namespace vkc {
namespace readers {

enum class disk_format { none, trd, scl, hobeta, plus3dos };

struct identified {
    input_kind kind;
    libspectrum_id_t id = LIBSPECTRUM_ID_UNKNOWN;
    const char *picture = nullptr;
    disk_format disk = disk_format::none;
    screen_mode mode = screen_mode::standard; // of a screen file
};
result<identified> identify(const unsigned char *data, size_t size, const std::string &name);

// The lengths of an SNA snapshot: 48K, and 128K with 5 or 6 pages.
inline bool sna_size(size_t size) { return size == 49179 || size == 131103 || size == 147487; }

} // namespace readers
} // namespace vkc

#endif
