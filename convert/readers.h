// The readers behind read.h, a file each: recognition (recognise.cpp),
// pictures (picture.cpp), tapes (tape.cpp) and snapshots (snapshot.cpp).
#ifndef VELLUMKIT_CONVERT_READERS_H
#define VELLUMKIT_CONVERT_READERS_H

#include <string>
#include <vector>

#include <libspectrum.h>

#include "file_name.h"
#include "read.h"

namespace vkc {
namespace readers {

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

} // namespace readers
} // namespace vkc

#endif
