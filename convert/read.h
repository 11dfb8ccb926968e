// Reading a SCREEN$ out of whatever holds one: a raw SCREEN$ file, a
// picture, a tape, a snapshot, a disk image or a file taken off a disk, or
// an archive (zip, gzip, bzip2) of them.
#ifndef VELLUMKIT_CONVERT_READ_H
#define VELLUMKIT_CONVERT_READ_H

#include <string>
#include <vector>

#include "import.h"
#include "converter_limits.h"
#include "screen.h"

namespace vkc {

// disk: a TR-DOS image (TRD, SCL); disk_file: one file taken off a disk
// with its header (Hobeta, +3DOS); archive: zip, gzip, bzip2.
enum class input_kind { scr, picture, tape, snapshot, disk, disk_file, archive };
const char *input_kind_name(input_kind kind);

struct read_options {
    int index = 1; // which screen of a tape, disk or archive, counted from 1 in their order
    import_options import;
};

// Why a file of no kind read here is refused.
extern const char unknown_input_message[];

// The kind of a file, by its content first and by its name second.
result<input_kind> detect_kind(const std::string &path);
// The same for bytes already in memory; `name` only breaks ties.
result<input_kind> detect_kind(const unsigned char *data, size_t size, const std::string &name);
// The kind a file taken for a SCREEN$ also starts like, by a short
// signature (a BMP whose header makes sense, a .tap's header block), or
// nullptr: such a SCREEN$ is better kept as it is than written over.
const char *other_signature(const unsigned char *data, size_t size, const std::string &name);

// The screen a file holds. screen.border is set when the source knows the
// BORDER colour (a snapshot); screen.warning when the file was read despite
// a fault (a wrong header checksum, a catalogue entry past the end).
result<screen> read_input(const std::string &path, const read_options &options);
result<screen> read_input(const unsigned char *data, size_t size, const std::string &name, const read_options &options);

// A screen found on a tape, a disk, or in an archive's member.
struct tape_screen {
    int index;          // counted from 1, as --index takes it
    int block;          // the data block's number on the tape, from 0 as tzxlist counts;
                        // on a disk the file's entry in the catalogue, from 0; -1 when neither
    std::string name;   // the header's file name; empty when headerless
    int start = -1;     // the header's start address; -1 when headerless
    std::string member; // the archive member holding it; empty when not in an archive
    std::string found;  // how it was found: "CODE file", "headerless block", "RAM page 5", ...
};
// The screens on a tape, a disk or in a disk file. `warning`, when given,
// gets what was wrong but did not stop the listing. A tape or disk without
// a screen is an error saying why (what was looked for, the entries it
// skipped). A snapshot, a picture or a screen file holds one. An archive
// lists every screen of every member in order.
result<std::vector<tape_screen>> list_screens(const std::string &path, std::string *warning = nullptr);
result<std::vector<tape_screen>> list_screens(const unsigned char *data, size_t size, const std::string &name,
                                              std::string *warning = nullptr);

// The bytes of a screen found on a tape or a disk, for the readers.
struct found_screen {
    tape_screen entry;
    const unsigned char *data; // the screen's bytes
    int length = screen_size;  // 6912, or 6144 for a bitmap without attributes
};

// The whole file, refused when it is not a regular file or is too large.
result<std::vector<unsigned char>> read_file(const std::string &path);

} // namespace vkc

#endif
