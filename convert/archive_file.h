// Archives through libarchive: zip, gzip and bzip2, one member at a time.
#ifndef VELLUMKIT_CONVERT_ARCHIVE_FILE_H
#define VELLUMKIT_CONVERT_ARCHIVE_FILE_H

#include <functional>
#include <string>

#include "read.h"

namespace vkc {
namespace readers {

// Zip, gzip and bzip2, by their signatures.
bool archive_signature(const unsigned char *data, size_t size);

// Calls `each` with every member in turn, inflated under the limits of
// read.h; only one member is held at a time, and only during its call.
// `each` returns false to stop. A gzip or bzip2 file has one member, named
// after the file without its extension. An error names the member.
using member_visitor = std::function<bool(const std::string &member, const unsigned char *data, size_t size)>;
result<bool> for_each_member(const unsigned char *data, size_t size, const std::string &name,
                             const member_visitor &each);

result<screen> archive_screen(const unsigned char *data, size_t size, const std::string &name,
                              const read_options &options);
result<std::vector<tape_screen>> archive_screens(const unsigned char *data, size_t size, const std::string &name);

} // namespace readers
} // namespace vkc

#endif
