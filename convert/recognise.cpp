// Telling what a file is: by its content first, by its name second.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "readers.h"
#include "spectrum.h"

namespace vkc {
namespace readers {

std::string lower_extension(const std::string &name)
{
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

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
    case LIBSPECTRUM_ID_COMPRESSED_BZ2:
    case LIBSPECTRUM_ID_COMPRESSED_GZ:
    case LIBSPECTRUM_ID_COMPRESSED_ZIP:
        return true;
    default:
        return false;
    }
}

result<identified> spectrum_kind(libspectrum_id_t id, libspectrum_class_t cls)
{
    switch (cls) {
    case LIBSPECTRUM_CLASS_TAPE:
        return identified{input_kind::tape, id};
    case LIBSPECTRUM_CLASS_SNAPSHOT:
        return identified{input_kind::snapshot, id};
    case LIBSPECTRUM_CLASS_COMPRESSED:
        return error{"compressed file: decompress it first"};
    case LIBSPECTRUM_CLASS_RECORDING:
        return error{"input recordings are not read"};
    default:
        return error{"a Spectrum file with no screen this program reads"};
    }
}

bool parses_as(const identified &k, const unsigned char *data, size_t size)
{
    if (k.kind == input_kind::tape) {
        tape_ptr tape;
        return (bool)read_tape_screens(tape, k, data, size);
    }
    return (bool)snapshot_screen(k, data, size);
}

} // namespace

result<identified> identify(const unsigned char *data, size_t size, const std::string &name)
{
    libraries_init();
    if (size == 0)
        return error{"empty file"};
    if (size > (size_t)max_input_bytes)
        return error{"too large"};
    // 1. Signatures strong enough to overrule everything else. Compressed
    // files are refused before libspectrum sees them: it would inflate
    // them whole, whatever they hold.
    if (const char *t = picture_type_of(data, size, name, true))
        return identified{input_kind::picture, LIBSPECTRUM_ID_UNKNOWN, t};
    if ((size >= 2 && data[0] == 0x1f && data[1] == 0x8b) || (size >= 3 && memcmp(data, "BZh", 3) == 0) ||
        (size >= 4 && memcmp(data, "PK\x03\x04", 4) == 0))
        return error{"compressed file: decompress it first"};
    // libspectrum_identify_file_with_class would inflate a compressed file
    // to look inside: the type alone, then its class.
    libspectrum_id_t id;
    libspectrum_class_t cls;
    auto spectrum_identify = [&](const char *file) {
        return libspectrum_identify_file(&id, file, data, size) == LIBSPECTRUM_ERROR_NONE &&
               libspectrum_identify_class(&cls, id) == LIBSPECTRUM_ERROR_NONE;
    };
    if (spectrum_identify(nullptr) && signed_format(id))
        return spectrum_kind(id, cls);
    // 2. The size of a SCREEN$, unless the name says tape or snapshot and
    // the content reads as one.
    const bool named = spectrum_identify(name.c_str());
    if (size == (size_t)screen_size || size == (size_t)bitmap_size) {
        if (named && (cls == LIBSPECTRUM_CLASS_TAPE || cls == LIBSPECTRUM_CLASS_SNAPSHOT)) {
            identified k{cls == LIBSPECTRUM_CLASS_TAPE ? input_kind::tape : input_kind::snapshot, id};
            if (parses_as(k, data, size))
                return k;
        }
        return identified{input_kind::scr};
    }
    // Disk images and files taken off a disk, by their content (and a
    // Hobeta file by its name too).
    if (const disk_format d = disk_format_of(data, size, name); d != disk_format::none)
        return identified{d == disk_format::trd || d == disk_format::scl ? input_kind::disk : input_kind::disk_file,
                          LIBSPECTRUM_ID_UNKNOWN, nullptr, d};
    // 3. Pictures with weak signatures, and TGA by name, when their header
    // makes sense or nothing else claims the file (a Z80 snapshot may
    // start with "BM").
    const bool spectrum_named = named && (cls == LIBSPECTRUM_CLASS_TAPE || cls == LIBSPECTRUM_CLASS_SNAPSHOT);
    if (const char *t = picture_type_of(data, size, name, false))
        if (!spectrum_named || picture_dims(t, data, size).width > 0)
            return identified{input_kind::picture, LIBSPECTRUM_ID_UNKNOWN, t};
    // 4. libspectrum's judgement of content and name together. An SNA has
    // no signature, only its size, that libspectrum does not weigh: a file
    // of that size that does not read as its guess is taken as SNA.
    const bool sna_size = size == 49179 || size == 131103 || size == 147487;
    if (named && id != LIBSPECTRUM_ID_UNKNOWN && cls != LIBSPECTRUM_CLASS_SCREENSHOT) {
        result<identified> k = spectrum_kind(id, cls);
        if (k && sna_size && id != LIBSPECTRUM_ID_SNAPSHOT_SNA && !parses_as(*k, data, size))
            return identified{input_kind::snapshot, LIBSPECTRUM_ID_SNAPSHOT_SNA};
        return k;
    }
    if (sna_size)
        return identified{input_kind::snapshot, LIBSPECTRUM_ID_SNAPSHOT_SNA};
    return error{"not a SCREEN$, picture, tape or snapshot"};
}

} // namespace readers

using namespace readers;

result<input_kind> detect_kind(const unsigned char *data, size_t size, const std::string &name)
{
    result<identified> k = identify(data, size, name);
    if (!k)
        return error{k.message};
    return k->kind;
}

result<input_kind> detect_kind(const std::string &path)
{
    result<std::vector<unsigned char>> data = read_file(path);
    if (!data)
        return error{data.message};
    return detect_kind(data->data(), data->size(), path);
}

} // namespace vkc
