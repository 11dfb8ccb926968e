// The readers behind read.h, a file each: recognition (recognise.cpp),
// pictures (picture.cpp), tapes (tape.cpp), snapshots (snapshot.cpp) and
// archives (archive.cpp).
#ifndef VELLUMKIT_CONVERT_READERS_H
#define VELLUMKIT_CONVERT_READERS_H

#include <functional>
#include <string>
#include <vector>

#include <libspectrum.h>

#include "read.h"

namespace vkc {
namespace readers {

// A file name's extension in lower case, "" when it has none.
std::string lower_extension(const std::string &name);

inline unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }
inline unsigned be16(const unsigned char *p) { return p[0] << 8 | p[1]; }
inline unsigned long le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (unsigned long)p[3] << 24; }
inline unsigned long be32(const unsigned char *p) { return (unsigned long)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// ---- Recognition (recognise.cpp)

struct identified {
    input_kind kind;
    libspectrum_id_t id = LIBSPECTRUM_ID_UNKNOWN;
    const char *picture = nullptr;
};
result<identified> identify(const unsigned char *data, size_t size, const std::string &name);

// ---- Pictures (picture.cpp)

// The picture format a file's signature names: the strong signatures, or
// the weak ones (a few bytes a SCREEN$ may start with by chance, and TGA
// by name). nullptr when none.
const char *picture_type_of(const unsigned char *data, size_t size, const std::string &name, bool strong);

struct dims {
    long long width = -1, height = -1;
    bool whole = true; // false: the header tells the size, then breaks off
};
// The size a picture announces, read from its header without decoding.
dims picture_dims(const char *type, const unsigned char *data, size_t size);

// ---- Tapes (tape.cpp)

struct tape_ptr {
    libspectrum_tape *t = libspectrum_tape_alloc();
    bool broken = false; // left as it is, leaked: freeing it would crash
    ~tape_ptr()
    {
        if (!broken)
            libspectrum_tape_free(t);
    }
};

struct found_screen {
    tape_screen entry;
    const unsigned char *data; // the 6912 bytes
};
result<std::vector<found_screen>> read_tape_screens(tape_ptr &tape, const identified &k, const unsigned char *data,
                                                    size_t size);

// ---- Snapshots (snapshot.cpp)

result<screen> snapshot_screen(const identified &k, const unsigned char *data, size_t size);

// ---- Archives (archive.cpp)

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
