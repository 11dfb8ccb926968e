// The readers behind read.h, a file each: recognition (recognise.cpp),
// pictures (picture.cpp), tapes (tape.cpp), snapshots (snapshot.cpp) and
// disks (disk.cpp) and archives (archive.cpp).
#ifndef VELLUMKIT_CONVERT_READERS_H
#define VELLUMKIT_CONVERT_READERS_H

#include <functional>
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
    ~tape_ptr() { libspectrum_tape_free(t); }
};

struct found_screen {
    tape_screen entry;
    const unsigned char *data; // the screen's bytes
    int length = screen_size;  // 6912, or 6144 for a bitmap without attributes
};
// What a tape without a screen was searched for.
extern const char tape_screen_layouts[];
result<std::vector<found_screen>> read_tape_screens(tape_ptr &tape, const identified &k, const unsigned char *data,
                                                    size_t size);

// ---- Snapshots (snapshot.cpp)

// `page`, when given, gets the RAM page shown (5, or 7 for a 128K
// machine's shadow screen).
result<screen> snapshot_screen(const identified &k, const unsigned char *data, size_t size, int *page = nullptr);

// ---- Disks (disk.cpp)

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
