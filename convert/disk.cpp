// TR-DOS disk images (TRD, SCL) and single files taken off a disk (Hobeta,
// +3DOS): the screens in them, read from their catalogues and headers. No
// library reads these, and every offset and count in them is checked
// against the file's size before it is used.
#include <cstring>

#include "disk.h"

namespace vkc {
namespace readers {

namespace {

constexpr size_t sector = 256;
// TRD: the catalogue fills sectors 0-7 of track 0, 128 entries of 16 bytes;
// sector 8 holds the disk's information, with the TR-DOS id at 0xe7.
constexpr size_t trd_entries = 128, trd_entry = 16, trd_info = 0x800, trd_id_at = 0x8e7;
constexpr unsigned char trd_id = 0x10;
constexpr size_t trd_sectors_per_track = 16;
// 80 tracks on each of two sides; longer images are no TR-DOS disk.
constexpr size_t trd_max_size = 2 * 80 * trd_sectors_per_track * sector;
constexpr size_t hobeta_header = 17, plus3_header = 128;

bool screen_length(size_t n) { return n == (size_t)screen_size || n == (size_t)bitmap_size; }

// A TR-DOS file holds a screen when it has 6912 bytes, whatever its type
// letter (disks keep screens as 'a', '9', 's' and others besides 'C'), or
// when it is a CODE file of 6144 bytes, the bitmap alone.
bool trdos_screen(unsigned char type, size_t length)
{
    return length == (size_t)screen_size || (type == 'C' && length == (size_t)bitmap_size);
}

// How a TR-DOS screen file is listed.
std::string trdos_found(unsigned char type, size_t length)
{
    std::string how = type == 'C'
                          ? "CODE file"
                          : std::string("file of type '") + (type >= 0x20 && type < 0x7f ? (char)type : '?') + "'";
    return length == (size_t)bitmap_size ? how + ", bitmap only" : how;
}

// A TR-DOS file name: 8 characters, space padded.
std::string trdos_name(const unsigned char *p)
{
    std::string name((const char *)p, 8);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
        name.pop_back();
    return name;
}

void note(std::string &to, const std::string &what)
{
    if (!to.empty())
        to += "; ";
    to += what;
}

std::string quoted(const std::string &name)
{
    std::string out = "\"";
    for (unsigned char c : name)
        out += c >= 0x20 && c < 0x7f ? (char)c : '?';
    return out + "\"";
}

// A CODE file of a screen's length, found in a catalogue (TRD or SCL). The
// data is at `offset`; the catalogue entry's number counts from 0.
struct catalogue_file {
    int number;
    const unsigned char *entry; // name 8, type 1, start 2, length 2, sectors 1
    size_t offset;
};

void add_screen(disk_files &out, const catalogue_file &f, const unsigned char *data, size_t size)
{
    const unsigned char *e = f.entry;
    const size_t length = le16(e + 11);
    if (!trdos_screen(e[8], length))
        return;
    const std::string name = trdos_name(e);
    if ((size_t)e[13] * sector < length) {
        note(out.warning, "file " + std::to_string(f.number) + " " + quoted(name) + " announces " +
                              std::to_string(length) + " bytes in " + std::to_string(e[13]) + " sectors; skipped");
        return;
    }
    if (f.offset > size || size - f.offset < length) {
        note(out.warning, "file " + std::to_string(f.number) + " " + quoted(name) +
                              " lies past the end of the image (at byte " + std::to_string(f.offset) + " of " +
                              std::to_string(size) + "); skipped");
        return;
    }
    found_screen s;
    s.entry.index = (int)out.screens.size() + 1;
    s.entry.block = f.number;
    s.entry.name = name;
    s.entry.start = (int)le16(e + 9);
    s.entry.found = trdos_found(e[8], length);
    s.data = data + f.offset;
    s.length = (int)length;
    out.screens.push_back(s);
}

result<disk_files> trd_screens(const unsigned char *data, size_t size)
{
    if (size <= trd_id_at)
        return error{"TR-DOS image cut short before its disk information sector", error_kind::damaged};
    disk_files out;
    for (size_t i = 0; i < trd_entries; i++) {
        const unsigned char *e = data + i * trd_entry;
        if (e[0] == 0x00) // the end of the catalogue
            break;
        if (e[0] == 0x01) // a deleted file
            continue;
        // Tracks are numbered in the image's order, both sides counted.
        const size_t offset = ((size_t)e[15] * trd_sectors_per_track + e[14]) * sector;
        if (e[14] >= trd_sectors_per_track) {
            if (trdos_screen(e[8], le16(e + 11)))
                note(out.warning, "file " + std::to_string(i) + " " + quoted(trdos_name(e)) + " starts at sector " +
                                      std::to_string(e[14]) + " of a 16-sector track; skipped");
            continue;
        }
        add_screen(out, {(int)i, e, offset}, data, size);
    }
    return out;
}

result<disk_files> scl_screens(const unsigned char *data, size_t size)
{
    // "SINCLAIR", the number of files, their 14-byte headers, their sectors
    // one after the other, then the sum of every byte before it.
    if (size < 9)
        return error{"SCL image cut short in its header", error_kind::damaged};
    const size_t count = data[8];
    const size_t headers_end = 9 + count * 14;
    if (headers_end > size)
        return error{"SCL image cut short in its catalogue (" + std::to_string(count) + " files announced)",
                     error_kind::damaged};
    disk_files out;
    size_t offset = headers_end;
    for (size_t i = 0; i < count; i++) {
        const unsigned char *e = data + 9 + i * 14;
        add_screen(out, {(int)i, e, offset}, data, size);
        offset += (size_t)e[13] * sector;
    }
    if (offset > size) {
        note(out.warning, "the image is cut short: its files need " + std::to_string(offset) + " bytes, it has " +
                              std::to_string(size));
    } else if (size - offset < 4) {
        note(out.warning, "the image has no checksum at its end");
    } else {
        unsigned long sum = 0;
        for (size_t i = 0; i < offset; i++)
            sum += data[i];
        const unsigned long stored = le32(data + offset);
        if ((sum & 0xffffffffUL) != stored)
            note(out.warning, "SCL checksum is wrong (stored " + std::to_string(stored) + ", the bytes give " +
                                  std::to_string(sum & 0xffffffffUL) + ")");
    }
    return out;
}

unsigned hobeta_checksum(const unsigned char *h)
{
    unsigned sum = 0;
    for (unsigned i = 0; i < 15; i++)
        sum += h[i] * 257u + i;
    return sum & 0xffff;
}

// The header's lengths fit in the file: the length in the sectors it
// announces, and the data in what follows the header.
bool hobeta_lengths(const unsigned char *data, size_t size)
{
    if (size < hobeta_header)
        return false;
    const size_t length = le16(data + 11), sectors = data[14];
    return length <= sectors * sector && length <= size - hobeta_header;
}

std::string hex4(unsigned v)
{
    static const char digits[] = "0123456789abcdef";
    std::string s = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        s += digits[v >> shift & 15];
    return s;
}

const char *trdos_type(unsigned char t)
{
    switch (t) {
    case 'B':
        return "a BASIC program";
    case 'C':
        return "a CODE file";
    case 'D':
        return "a data array";
    case '#':
        return "a sequential file";
    default:
        return "a file";
    }
}

result<disk_files> hobeta_screen(const unsigned char *data, size_t size)
{
    if (size < hobeta_header)
        return error{"Hobeta file cut short in its header", error_kind::damaged};
    const size_t length = le16(data + 11);
    if (!hobeta_lengths(data, size))
        return error{"Hobeta header announces " + std::to_string(length) + " bytes in " + std::to_string(data[14]) +
                         " sectors, and the file has " + std::to_string(size - hobeta_header) + " after it",
                     error_kind::damaged};
    if (!trdos_screen(data[8], length))
        return error{std::string("no screen: the Hobeta file holds ") + trdos_type(data[8]) + " of " +
                         std::to_string(length) + " bytes, and a screen is 6912 (or a CODE file of 6144)",
                     error_kind::missing};
    disk_files out;
    const unsigned stored = le16(data + 15), computed = hobeta_checksum(data);
    if (stored != computed)
        out.warning = "Hobeta header checksum is wrong (stored " + hex4(stored) + ", the header gives " +
                      hex4(computed) + "); read anyway";
    found_screen s;
    s.entry = {1, 0, trdos_name(data), (int)le16(data + 9), "", trdos_found(data[8], length)};
    s.data = data + hobeta_header;
    s.length = (int)length;
    out.screens.push_back(s);
    return out;
}

result<disk_files> plus3_screen(const unsigned char *data, size_t size)
{
    // "PLUS3DOS", 0x1a, issue, version, the file's length with its header
    // (4 bytes), the BASIC header (type, length, start, ...), and at 127
    // the sum of the bytes before it.
    if (size < plus3_header)
        return error{"+3DOS file cut short in its header", error_kind::damaged};
    const unsigned long file_length = le32(data + 11);
    const size_t length = le16(data + 16);
    if (file_length < plus3_header + length || size < plus3_header + length)
        return error{"+3DOS header announces " + std::to_string(length) + " bytes of data in a file of " +
                         std::to_string(file_length) + " bytes, and the file has " + std::to_string(size),
                     error_kind::damaged};
    static const char *const types[] = {"a BASIC program", "a number array", "a character array", "a CODE file"};
    if (data[15] != 3 || !screen_length(length))
        return error{std::string("no screen: the +3DOS file holds ") + (data[15] < 4 ? types[data[15]] : "a file") +
                         " of " + std::to_string(length) + " bytes",
                     error_kind::missing};
    disk_files out;
    unsigned sum = 0;
    for (size_t i = 0; i < 127; i++)
        sum += data[i];
    if ((sum & 0xff) != data[127])
        out.warning = "+3DOS header checksum is wrong (stored " + std::to_string(data[127]) + ", the header gives " +
                      std::to_string(sum & 0xff) + "); read anyway";
    found_screen s;
    s.entry = {
        1, 0, "", (int)le16(data + 18), "", length == (size_t)bitmap_size ? "CODE file, bitmap only" : "CODE file"};
    s.data = data + plus3_header;
    s.length = (int)length;
    out.screens.push_back(s);
    return out;
}

} // namespace

disk_format disk_format_of(const unsigned char *data, size_t size, const std::string &name)
{
    if (size >= 8 && memcmp(data, "SINCLAIR", 8) == 0)
        return disk_format::scl;
    if (size >= 9 && memcmp(data, "PLUS3DOS\x1a", 9) == 0)
        return disk_format::plus3dos;
    // Hobeta: a name ending in $ or ! and the TR-DOS type letter (the
    // reader says what is wrong with the header, if anything); under any
    // other name, a header whose lengths fit and whose checksum is right,
    // in a file of whole sectors.
    const std::string ext = lower_extension(name);
    if (ext.size() == 2 && (ext[0] == '$' || ext[0] == '!'))
        return disk_format::hobeta;
    if (hobeta_lengths(data, size) && le16(data + 15) == hobeta_checksum(data) && data[14] > 0 &&
        size == hobeta_header + (size_t)data[14] * sector)
        return disk_format::hobeta;
    // TRD: the TR-DOS id, and either the name or a disk information sector
    // that makes sense (a disk type, the first free sector on a track, no
    // more files than the catalogue holds), since a tape may have 0x10
    // there by chance.
    if (size > trd_id_at && size <= trd_max_size && data[trd_id_at] == trd_id) {
        const unsigned char *info = data + trd_info;
        const bool sane = info[0xe3] >= 0x16 && info[0xe3] <= 0x19 && info[0xe1] < trd_sectors_per_track &&
                          info[0xe4] <= trd_entries && info[0xf4] <= info[0xe4];
        if (sane || lower_extension(name) == "trd")
            return disk_format::trd;
    }
    return disk_format::none;
}

result<disk_files> read_disk_screens(disk_format f, const unsigned char *data, size_t size)
{
    switch (f) {
    case disk_format::trd:
        return trd_screens(data, size);
    case disk_format::scl:
        return scl_screens(data, size);
    case disk_format::hobeta:
        return hobeta_screen(data, size);
    case disk_format::plus3dos:
        return plus3_screen(data, size);
    default:
        return error{"not a disk"};
    }
}

} // namespace readers
} // namespace vkc
