// Telling what a file is: by its content first, by its name second.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "recognise.h"

#include "archive_file.h"
#include "disk.h"
#include "picture.h"
#include "snapshot.h"
#include "tape.h"
#include "spectrum.h"

namespace vkc {
namespace readers {

namespace {

// libspectrum formats that carry a signature of their own.
bool signed_format(libspectrum_id_t id)
{
    switch (id) {
    case LIBSPECTRUM_ID_TAPE_TZX:
    case LIBSPECTRUM_ID_TAPE_PZX:
    case LIBSPECTRUM_ID_TAPE_CSW:
    case LIBSPECTRUM_ID_SNAPSHOT_SZX:
    case LIBSPECTRUM_ID_SNAPSHOT_ZXS:
    case LIBSPECTRUM_ID_RECORDING_RZX:
        return true;
    default:
        return false;
    }
}

// libspectrum's guess of a file's type, from its content and its name
// (either may be missing); nothing when it has none.
struct guess {
    libspectrum_id_t id = LIBSPECTRUM_ID_UNKNOWN;
    libspectrum_class_t cls = LIBSPECTRUM_CLASS_UNKNOWN;
    bool tape_or_snapshot() const { return cls == LIBSPECTRUM_CLASS_TAPE || cls == LIBSPECTRUM_CLASS_SNAPSHOT; }
    identified kind() const { return {cls == LIBSPECTRUM_CLASS_TAPE ? input_kind::tape : input_kind::snapshot, id}; }
};

// libspectrum_identify_file would inflate a file that is compressed, or
// only named so, to look inside (for ever, on some): the raw type, then
// its class.
guess spectrum_guess(const unsigned char *data, size_t size, const char *name)
{
    guess g;
    const bool known = libspectrum_identify_file_raw(&g.id, name, data, size) == LIBSPECTRUM_ERROR_NONE &&
                       libspectrum_identify_class(&g.cls, g.id) == LIBSPECTRUM_ERROR_NONE;
    spectrum_message_clear();
    return known ? g : guess{};
}

// "+3 disk images (.dsk) are not read", from a format's name.
std::string not_read(const std::string &name)
{
    std::string plural = name;
    const size_t paren = plural.find(" (");
    plural.insert(paren == std::string::npos ? plural.size() : paren, "s");
    const bool disk = (plural.find("disk image") != std::string::npos && plural.find("hard") == std::string::npos) ||
                      plural.find("Teledisk") != std::string::npos;
    return plural + " are not read" + (disk ? "; TR-DOS disk images (.trd, .scl) are" : "");
}

result<identified> spectrum_kind(const guess &g)
{
    switch (g.cls) {
    case LIBSPECTRUM_CLASS_TAPE:
    case LIBSPECTRUM_CLASS_SNAPSHOT:
        return g.kind();
    case LIBSPECTRUM_CLASS_COMPRESSED:
        return error{"named as a compressed file (zip, gzip, bzip2), but not one"};
    case LIBSPECTRUM_CLASS_RECORDING:
        return error{"input recordings are not read"};
    default:
        // Named so, but not one as disk.cpp tells them.
        if (g.id == LIBSPECTRUM_ID_DISK_TRD || g.id == LIBSPECTRUM_ID_DISK_SCL)
            return error{"not a TR-DOS disk image (no TR-DOS id in a disk information sector that makes sense, nor "
                         "an SCL signature)"};
        if (const char *name = spectrum_format_name(g.id))
            return error{not_read(name)};
        return error{"a Spectrum file with no screen this program reads"};
    }
}

// Archives of formats libarchive reads but that are refused here, by
// their signatures.
const char *unread_archive(const unsigned char *data, size_t size)
{
    static const struct {
        const char *signature;
        size_t length;
        const char *message;
    } kinds[] = {
        {"Rar!\x1a\x07", 6, "RAR archives are not read; zip, gzip and bzip2 are"},
        {"7z\xbc\xaf\x27\x1c", 6, "7-Zip archives are not read; zip, gzip and bzip2 are"},
        {"\xfd"
         "7zXZ",
         6, "xz files are not read; zip, gzip and bzip2 are"},
        {"\x28\xb5\x2f\xfd", 4, "zstd files are not read; zip, gzip and bzip2 are"},
    };
    for (const auto &k : kinds)
        if (size >= k.length && memcmp(data, k.signature, k.length) == 0)
            return k.message;
    return nullptr;
}

// Spectrum picture formats known by their names and not read.
const char *unread_picture(const std::string &ext)
{
    static const struct {
        const char *extensions[4];
        const char *message;
    } kinds[] = {
        {{"mg1", "mg2", "mg4", "mg8"}, "MultiArtist pictures (.mg1, .mg2, .mg4, .mg8) are not read"},
        {{"nxi", "sl2", "sll", "slr"}, "ZX Spectrum Next pictures (.nxi, .sl2, .sll, .slr) are not read"},
    };
    for (const auto &k : kinds)
        for (const char *e : k.extensions)
            if (ext == e)
                return k.message;
    return nullptr;
}

// Only text: printable ASCII, UTF-8 and the spacing controls, as source
// code and notes are, and a snapshot's registers and memory never are.
bool text_file(const unsigned char *data, size_t size)
{
    for (size_t i = 0; i < size; i++)
        if (data[i] == 0 || (data[i] < 0x20 && !strchr("\t\n\r\f\x1a", data[i])) || data[i] == 0x7f)
            return false;
    return true;
}

// The other screen modes, told by size and extension together. A mode's
// own extension with its size, or a .scr of a .scr mode's size, is that
// mode. `unique_size` also takes sizes that only one mode has, whatever
// the name; 12288 bytes, shared by three modes, needs .scr, .mlt or .mc.
// A .ch$ file is told by its header. `why` is set when the name says a
// mode and the size does not match it.
std::optional<screen_mode> screen_mode_file(const unsigned char *data, size_t size, const std::string &ext,
                                            bool unique_size, std::string *why)
{
    int w, h, t;
    if (chr_dimensions(data, size, &w, &h, &t))
        return screen_mode::chr;
    if (ext == "ch$") {
        *why = "not a chr$ file (its header and size disagree)";
        return std::nullopt;
    }
    const mode_info *by_ext = nullptr;
    for (const mode_info &m : all_modes) {
        if (m.mode == screen_mode::standard || m.mode == screen_mode::chr || size != (size_t)m.size)
            continue;
        if (ext == m.extension)
            return m.mode; // .scr of 12288 bytes is the first: Timex hi-colour
        if (ext != "scr")
            for (const mode_info &o : all_modes)
                if (ext == o.extension)
                    by_ext = &o;
    }
    for (const mode_info &m : all_modes)
        if (ext == m.extension && ext != "scr" && m.size > 0)
            *why = std::string("a ") + m.title + " file is " + std::to_string(m.size) + " bytes, not " +
                   std::to_string(size);
    if (by_ext)
        return std::nullopt;
    int count = 0;
    std::optional<screen_mode> only;
    for (const mode_info &m : all_modes)
        if (m.mode != screen_mode::attributes && size == (size_t)m.size && m.mode != screen_mode::standard) {
            count++;
            only = m.mode;
        }
    if (count > 1)
        *why = std::to_string(size) + " bytes is a Timex hi-colour, .mlt or .mc multicolour screen: name it .scr, "
                                      ".mlt or .mc to say which";
    if (count == 1 && unique_size)
        return only;
    return std::nullopt;
}

identified screen_file(screen_mode m)
{
    identified k{input_kind::scr};
    k.mode = m;
    return k;
}

// What reading the file as the tape or snapshot `k` gives: 2 a screen,
// 1 a tape without one, 0 nothing.
int reading_worth(const identified &k, const unsigned char *data, size_t size)
{
    if (k.kind == input_kind::tape) {
        tape_ptr tape;
        result<std::vector<found_screen>> found = read_tape_screens(tape, k, data, size);
        if (!found)
            return 0;
        return found->empty() ? 1 : 2;
    }
    return snapshot_screen(k, data, size) ? 2 : 0;
}

// Block lengths that chain from the start to the very end, as a .tap's
// do whatever its first block; each block has at least its flag and its
// checksum.
bool tap_structure(const unsigned char *data, size_t size)
{
    size_t at = 0;
    while (at + 2 <= size && le16(data + at) >= 2)
        at += 2 + le16(data + at);
    return at == size;
}

// The readings of a file as a tape or snapshot, the likeliest first:
// libspectrum's guess from content and name, from the content alone, then
// a .tap by its structure and an SNA by its size.
std::vector<identified> spectrum_readings(const guess &named, const guess &content, const unsigned char *data,
                                          size_t size)
{
    std::vector<identified> out;
    auto add = [&](identified k) {
        for (const identified &o : out)
            if (o.id == k.id)
                return;
        out.push_back(k);
    };
    for (const guess &g : {named, content})
        if (g.tape_or_snapshot())
            add(g.kind());
    if (tap_structure(data, size))
        add({input_kind::tape, LIBSPECTRUM_ID_TAPE_TAP});
    if (sna_size(size))
        add({input_kind::snapshot, LIBSPECTRUM_ID_SNAPSHOT_SNA});
    return out;
}

// The first reading that finds a screen, else the first that reads.
std::optional<identified> best_reading(const std::vector<identified> &readings, const unsigned char *data, size_t size)
{
    std::optional<identified> best;
    int best_worth = 0;
    for (const identified &k : readings) {
        const int worth = reading_worth(k, data, size);
        if (worth > best_worth)
            best = k, best_worth = worth;
        if (worth == 2)
            break;
    }
    return best;
}

} // namespace

result<identified> identify(const unsigned char *data, size_t size, const std::string &name)
{
    libraries_init();
    if (size == 0)
        return error{"empty file"};
    if (size > (size_t)max_input_bytes)
        return error{"too large", error_kind::too_large};
    const guess content = spectrum_guess(data, size, nullptr);
    const guess named = spectrum_guess(data, size, name.c_str());
    const guess name_alone = spectrum_guess(nullptr, 0, name.c_str());

    // 1. Signatures strong enough to overrule the size and the name.
    // Archives are kept from libspectrum, which would inflate them whole:
    // they are read a member at a time, within bounds (archive.cpp).
    if (const char *t = picture_type_of(data, size, name, true))
        return identified{input_kind::picture, LIBSPECTRUM_ID_UNKNOWN, t};
    if (archive_signature(data, size))
        return identified{input_kind::archive};
    if (const char *why = unread_archive(data, size))
        return error{why};
    if (signed_format(content.id))
        return spectrum_kind(content);

    // 2. The size of a SCREEN$, unless the name's extension says tape or
    // snapshot and the file reads as one with a screen.
    if (size == (size_t)screen_size || size == (size_t)bitmap_size) {
        if (name_alone.tape_or_snapshot())
            for (const guess &g : {named, name_alone})
                if (g.tape_or_snapshot() && reading_worth(g.kind(), data, size) == 2)
                    return g.kind();
        return identified{input_kind::scr};
    }

    // 3. Disk images and files taken off a disk, by their content (and a
    // Hobeta file by its name too).
    if (const disk_format d = disk_format_of(data, size, name); d != disk_format::none)
        return identified{d == disk_format::trd || d == disk_format::scl ? input_kind::disk : input_kind::disk_file,
                          LIBSPECTRUM_ID_UNKNOWN, nullptr, d};

    // 3b. The other screen modes, when their size and name agree.
    const std::string ext = lower_extension(name);
    std::string mode_why;
    if (std::optional<screen_mode> m = screen_mode_file(data, size, ext, false, &mode_why))
        return screen_file(*m);

    // 4. Pictures with weak signatures, and TGA by name, when their header
    // makes sense or the name does not say tape or snapshot (a Z80
    // snapshot may start with "BM").
    if (const char *t = picture_type_of(data, size, name, false))
        if (!named.tape_or_snapshot() || picture_dims(t, data, size).width > 0)
            return identified{input_kind::picture, LIBSPECTRUM_ID_UNKNOWN, t};

    // 5. Tapes and snapshots: the first reading that finds a screen, else
    // the first that reads, else the likeliest, whose reader says why not.
    const std::vector<identified> readings = spectrum_readings(named, content, data, size);
    const std::optional<identified> k = best_reading(readings, data, size);
    // 5b. A size only one screen mode has, whatever the name, unless the
    // file reads as a tape or snapshot with a screen.
    if (!sna_size(size))
        if (std::optional<screen_mode> m = screen_mode_file(data, size, ext, true, &mode_why))
            if (!k || reading_worth(*k, data, size) < 2)
                return screen_file(*m);
    if (k)
        return *k;
    // A screen mode's size the name does not decide: the size's reason.
    if (!mode_why.empty())
        return error{mode_why};
    // None reads: the likeliest says why, unless it is plainly no such file
    // (source code named .z80). libspectrum takes many a file of another
    // kind for a Z80 snapshot by its content: that guess alone tells nothing
    // of a file that fails it.
    for (const identified &r : readings) {
        if (r.id == LIBSPECTRUM_ID_SNAPSHOT_Z80 && name_alone.id != LIBSPECTRUM_ID_SNAPSHOT_Z80)
            continue;
        if (text_file(data, size)) {
            const char *name = spectrum_format_name(r.id);
            std::string what = name ? name : r.kind == input_kind::tape ? "tape" : "snapshot";
            if (r.kind == input_kind::tape && what.find("tape") == std::string::npos &&
                what.find("recording") == std::string::npos)
                what += " tape";
            return error{"a text file, not a " + what};
        }
        return r;
    }
    if (named.id != LIBSPECTRUM_ID_UNKNOWN && named.cls != LIBSPECTRUM_CLASS_SCREENSHOT && !named.tape_or_snapshot())
        return spectrum_kind(named);
    if (const char *why = unread_picture(ext))
        return error{why};
    return error{unknown_input_message};
}

} // namespace readers

} // namespace vkc
