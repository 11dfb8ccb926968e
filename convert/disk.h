// TR-DOS disk images (TRD, SCL) and single files taken off a disk (Hobeta,
// +3DOS): the screens in them.
#ifndef VELLUMKIT_CONVERT_DISK_H
#define VELLUMKIT_CONVERT_DISK_H

#include <string>
#include <vector>

#include "recognise.h"

namespace vkc {
namespace readers {

// The disk format a file's content shows: SCL and +3DOS by their
// signatures, Hobeta by a name ending in $ or ! and a type letter (or else
// a header whose lengths fit and whose checksum is right), TRD by the
// TR-DOS id in its disk information sector, its size, and its name or the
// rest of that sector. none when none. Never consulted for a file of a
// SCREEN$'s size, which none of these can be when it holds a screen.
disk_format disk_format_of(const unsigned char *data, size_t size, const std::string &name);

struct disk_files {
    std::vector<found_screen> screens; // CODE files of 6912 or 6144 bytes, in catalogue order
    std::string warning;               // what was wrong but did not stop the reading; empty when nothing
};
result<disk_files> read_disk_screens(disk_format f, const unsigned char *data, size_t size);

} // namespace readers
} // namespace vkc

#endif
