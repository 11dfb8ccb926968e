/*
 * Catches libspectrum's complaints through its global error hook and turns them into text for the
 * user. The hook keeps the latest complaint in a per-thread string, so threads reading files at
 * once do not mix theirs up. libraries_init has to run before libspectrum is used; a caller then
 * clears the message, makes its call and, on the same thread, asks for the wording, which also
 * empties the message. Texts for errno values are made separately.
 */
#include "spectrum.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <libspectrum.h>
#include <tiffio.h>

namespace vkc {

namespace {

thread_local std::string last_message;

// Has the signature libspectrum's hook calls for and hands `error` back unchanged. Each complaint
// replaces the one before, so after several only the last remains.
libspectrum_error keep_message(libspectrum_error error, const char *format, va_list ap)
{
    char buf[256];
    // Text past 255 characters is cut off, and the result is still terminated.
    vsnprintf(buf, sizeof buf, format, ap);
    last_message = buf;
    return error;
}

} // namespace

void libraries_init()
{
    static std::once_flag once;
    // A thread arriving while another is inside waits for it to finish, so none goes on with the
    // library half set up.
    std::call_once(once, [] {
        // Set before the init call, so that a complaint from that call is kept too.
        libspectrum_error_function = keep_message;
        libspectrum_init();
        // libtiff's complaints are errors returned, never printed: the
        // decoder has its own handlers, the header check none.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

namespace {

// "libspectrum_tzx_create: unknown block type 0x27" without the name of
// the function that said it.
std::string without_function(std::string text)
{
    // The prefix goes only when everything before the first ": " is lower-case letters, digits or
    // underscores. In the example above the colon is at 22 and so is the first character outside
    // the set, so 24 characters are erased. A prefix with a space or a capital in it stays.
    const size_t colon = text.find(": ");
    if (colon != std::string::npos && text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") >= colon)
        text.erase(0, colon + 2);
    return text;
}

} // namespace

// Reading uses the message up: a second call with no new complaint between gives `fallback`, which
// must not be null.
std::string spectrum_message(const char *fallback)
{
    std::string m = last_message.empty() ? fallback : without_function(last_message);
    last_message.clear();
    return m;
}

// Call this before a libspectrum call whose failure will be reported, or a complaint left by
// earlier work on this thread could be given as its reason.
void spectrum_message_clear() { last_message.clear(); }

// The names are string literals, so callers never free them, but they must allow for nullptr. `id`
// is an int because the header does not include libspectrum.h.
const char *spectrum_format_name(int id)
{
    switch ((libspectrum_id_t)id) {
    case LIBSPECTRUM_ID_TAPE_TAP:
        return "TAP";
    case LIBSPECTRUM_ID_TAPE_TZX:
        return "TZX";
    case LIBSPECTRUM_ID_TAPE_PZX:
        return "PZX";
    case LIBSPECTRUM_ID_TAPE_SPC:
        return "SPC tape";
    case LIBSPECTRUM_ID_TAPE_STA:
        return "STA tape";
    case LIBSPECTRUM_ID_TAPE_LTP:
        return "LTP tape";
    case LIBSPECTRUM_ID_TAPE_WARAJEVO:
        return "Warajevo tape";
    case LIBSPECTRUM_ID_TAPE_CSW:
        return "CSW recording";
    case LIBSPECTRUM_ID_TAPE_WAV:
        return "WAV recording";
    case LIBSPECTRUM_ID_TAPE_Z80EM:
        return "Z80Em recording";
    case LIBSPECTRUM_ID_DISK_TRD:
    case LIBSPECTRUM_ID_DISK_SCL:
        return "TR-DOS disk image";
    case LIBSPECTRUM_ID_SNAPSHOT_SNA:
        return "SNA snapshot";
    case LIBSPECTRUM_ID_SNAPSHOT_Z80:
        return "Z80 snapshot";
    case LIBSPECTRUM_ID_SNAPSHOT_SZX:
        return "SZX snapshot";
    case LIBSPECTRUM_ID_SNAPSHOT_SP:
        return "SP snapshot";
    case LIBSPECTRUM_ID_SNAPSHOT_SNP:
        return "SNP snapshot";
    case LIBSPECTRUM_ID_SNAPSHOT_ZXS:
        return "ZXS snapshot";
    case LIBSPECTRUM_ID_SNAPSHOT_PLUSD:
        return "+D snapshot";
    case LIBSPECTRUM_ID_DISK_DSK:
    case LIBSPECTRUM_ID_DISK_CPC:
    case LIBSPECTRUM_ID_DISK_ECPC:
        return "+3 disk image (.dsk)";
    case LIBSPECTRUM_ID_DISK_UDI:
        return "UDI disk image";
    case LIBSPECTRUM_ID_DISK_FDI:
        return "FDI disk image";
    case LIBSPECTRUM_ID_DISK_TD0:
        return "Teledisk image (.td0)";
    case LIBSPECTRUM_ID_DISK_SAD:
        return "SAD disk image";
    case LIBSPECTRUM_ID_DISK_IMG:
    case LIBSPECTRUM_ID_DISK_MGT:
        return "DISCiPLE/+D disk image";
    case LIBSPECTRUM_ID_DISK_OPD:
        return "Opus Discovery disk image";
    case LIBSPECTRUM_ID_DISK_D80:
        return "Didaktik disk image";
    case LIBSPECTRUM_ID_MICRODRIVE_MDR:
        return "microdrive cartridge (.mdr)";
    case LIBSPECTRUM_ID_HARDDISK_HDF:
        return "hard disk image (.hdf)";
    case LIBSPECTRUM_ID_CARTRIDGE_DCK:
        return "Timex cartridge (.dck)";
    case LIBSPECTRUM_ID_CARTRIDGE_IF2:
        return "Interface 2 cartridge";
    case LIBSPECTRUM_ID_RECORDING_RZX:
        return "RZX input recording";
    case LIBSPECTRUM_ID_AUX_POK:
        return "POKE file";
    default:
        return nullptr;
    }
}

namespace {

// libspectrum's complaints as a user would put them; `%` stands for the
// number or name in the complaint, carried over.
struct rewording {
    // `says` is the whole complaint once the function name is off, not a part of it. When it has a
    // `%`, `means` must have one too, or the replace in reword throws.
    const char *says, *means;
};
const rewording rewordings[] = {
    {"not enough data in buffer", "cut short"},
    {"not enough data for block header", "cut short in a block's header"},
    {"not enough data for chunk header", "cut short in a chunk's header"},
    {"not enough data for SZX header", "cut short in its header"},
    {"not enough data for PZX header", "cut short in its header"},
    {"not enough bytes for .sp header", "cut short in its header"},
    {"not enough bytes for a .snp file", "cut short"},
    {"block length goes beyond end of file", "cut short: a block runs past the end of the file"},
    {"chunk length goes beyond end of file", "cut short: a chunk runs past the end of the file"},
    {"data extends beyond end of block", "a block's data runs past its end"},
    {"file is truncated", "cut short"},
    {"block too short", "a block is too short"},
    {"length less than minimum", "a block is too short"},
    {"unknown block type %", "block type % is not known"},
    {"unknown chunk id %", "chunk % is not known"},
    {"unknown block id %", "block % is not known"},
    {"unknown header length %", "its header length % is no version's"},
    {"unknown length %", "% bytes is no length of this format"},
    {"unknown length", "its length is no length of this format"},
    {"end marker not found", "its packed memory has no end marker"},
    {"wrong signature", "its signature is wrong"},
    {"unknown machine type %", "the machine it was saved on (%) is not known"},
    {"unknown machine", "the machine it was saved on is not known"},
    {"unknown version", "its version is not known"},
    {"only version 1 pzx files are supported", "only version 1 is read"},
    {"unknown compression type %", "compression % is not known"},
    {"unknown compression type", "its compression is not known"},
    {"data does not uncompress to 48Kb", "its memory does not unpack to 48K"},
    {"compressed snapshot has wrong length", "its packed memory has the wrong length"},
    {"corrupt compressed block in file", "a packed block is corrupt"},
    {"inconsistent snapshot lengths", "its lengths disagree"},
    {"memory dump extends beyond 0xffff", "its memory runs past 0xffff"},
    {"length % too short", "a block of % bytes is too short"},
    {"screen is not 6912 bytes long", "its screen is not 6912 bytes"},
    {"duplicated loading screen", "it has two loading screens"},
    {"out of memory", "out of memory"},
};

// `text` as `pattern` says it, with what `%` matched; false when it does
// not match.
bool reword(const std::string &text, const rewording &r, std::string &out)
{
    const std::string says = r.says, means = r.means;
    const size_t hole = says.find('%');
    if (hole == std::string::npos) {
        // Without a hole the match is exact, so "unknown length" does not take "unknown length 5",
        // which belongs to the entry with `%`.
        if (text != says)
            return false;
        out = means;
        return true;
    }
    const std::string head = says.substr(0, hole), tail = says.substr(hole + 1);
    // The size test makes `%` stand for at least one character and keeps head and tail from
    // overlapping. "length 3 too short" has 18 characters against 7 + 10, which leaves "3".
    if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string value = text.substr(head.size(), text.size() - head.size() - tail.size());
    out = means;
    // Only the first `%` of the wording is filled, and the value put in is not searched again.
    out.replace(out.find('%'), 1, value);
    return true;
}

} // namespace

std::string spectrum_failure(int id)
{
    const std::string text = without_function(last_message);
    last_message.clear();
    std::string reason;
    // `reason` is written only on a match, so it is still empty after the loop when no entry fits.
    for (const rewording &r : rewordings)
        if (reword(text, r, reason))
            break;
    // Anything else that names libspectrum's insides says no more than this.
    if (reason.empty())
        reason = text.empty() || text.find('_') != std::string::npos || text.find("libspectrum") != std::string::npos
                     ? "cannot be read"
                     : text;
    const char *name = spectrum_format_name(id);
    // The class matters only for a format without a name above: a tape is called "tape" and
    // anything else "snapshot".
    const libspectrum_class_t cls = [&] {
        libspectrum_class_t c = LIBSPECTRUM_CLASS_UNKNOWN;
        libspectrum_identify_class(&c, (libspectrum_id_t)id);
        return c;
    }();
    return std::string(name ? name : cls == LIBSPECTRUM_CLASS_TAPE ? "tape" : "snapshot") + ": " + reason;
}

// Takes the error number as an argument, so the caller can save errno before other calls change
// it. The text is copied into the returned string, so it outlives `buf`.
std::string system_message(int errnum)
{
    char buf[256];
#ifdef __EMSCRIPTEN__
    // musl's strerror_r is the POSIX one: a status, the message in buf.
    return strerror_r(errnum, buf, sizeof buf) == 0 ? buf : "unknown error";
#else
    // GNU strerror_r returns the message, maybe not in buf.
    return strerror_r(errnum, buf, sizeof buf);
#endif
}

} // namespace vkc
