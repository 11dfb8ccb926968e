/*
 * Loads a file whole, has identify() classify its bytes, and turns them into one screen or a list
 * of the screens found. The overloads that take a path only read the file and pass bytes and path
 * to the ones working on memory, where the path serves as the name. read_input() and
 * list_screens() branch on the kind identify() reports and share pick_screen() for the message
 * when a tape or disk holds no screen. Failures travel back as the error inside result.
 */
#include "read.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_file.h"
#include "disk.h"
#include "import_modes.h"
#include "picture.h"
#include "png_file.h"
#include "recognise.h"
#include "snapshot.h"
#include "tape.h"
#include "spectrum.h"

namespace vkc {

// A kind with no case of its own, input_kind::scr among them, is named "SCREEN$", so a new kind
// needs its case here to be told apart.
const char *input_kind_name(input_kind kind)
{
    switch (kind) {
    case input_kind::picture:
        return "picture";
    case input_kind::tape:
        return "tape";
    case input_kind::snapshot:
        return "snapshot";
    case input_kind::disk:
        return "disk image";
    case input_kind::disk_file:
        return "disk file";
    case input_kind::archive:
        return "archive";
    default:
        return "SCREEN$";
    }
}

result<std::vector<unsigned char>> read_file(const std::string &path)
{
    // Not blocking: a FIFO with no writer would wait for ever on open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return error{system_message(errno), error_kind::io};
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // Saved first because close() may overwrite errno.
        const int e = errno;
        close(fd);
        return error{system_message(e), error_kind::io};
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return error{"is a directory"};
    }
    // Only a regular file's st_size can be relied on as the length to read; a FIFO opened without
    // blocking ends here.
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return error{"not a regular file"};
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory. A file of
    // exactly the limit passes.
    if (st.st_size > max_input_bytes) {
        close(fd);
        return error{"too large (" + std::to_string((long long)st.st_size) + " bytes; the limit is " +
                         mib(max_input_bytes) + ")",
                     error_kind::too_large};
    }
    std::vector<unsigned char> data((size_t)st.st_size);
    size_t done = 0;
    // read() may deliver less than asked: with 1000 bytes wanted and 600 delivered, the next round
    // asks for the remaining 400 at offset 600. The size from fstat() is the ceiling, so bytes
    // appended meanwhile are not read.
    while (done < data.size()) {
        const ssize_t n = read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            close(fd);
            return error{system_message(e), error_kind::io};
        }
        // The file became shorter after fstat(); the resize below then drops the part of the
        // buffer that was never filled.
        if (n == 0)
            break;
        done += (size_t)n;
    }
    close(fd);
    data.resize(done);
    return data;
}

using namespace readers;

namespace {

// Where the screens were found, for messages: "on this tape".
const char *screens_place(input_kind kind)
{
    // Kinds other than tape and disk, disk_file included, get the general wording.
    return kind == input_kind::tape ? "on this tape" : kind == input_kind::disk ? "on this disk" : "in this file";
}

// The index counts from 1. An empty list is reported before the index is looked at, so the index
// matters only when something was found: index 3 with two screens on a tape gives "no screen 3 on
// this tape (it has 2)". The bytes are copied into the returned screen, and the warning goes with
// it.
result<screen> pick_screen(const std::vector<found_screen> &found, int index, input_kind kind,
                           const std::string &warning = "")
{
    const std::string place = screens_place(kind);
    if (found.empty() && kind == input_kind::tape)
        return error{"no screen " + place + " (looked for " + tape_screen_layouts + ")", error_kind::missing};
    if (found.empty())
        return error{"no screen " + place + (warning.empty() ? "" : " (" + warning + ")"), error_kind::missing};
    // Zero has to be refused before the subtraction below, which would wrap round to a huge
    // position.
    if (index < 1 || (size_t)index > found.size())
        return error{"no screen " + std::to_string(index) + " " + place + " (it has " + std::to_string(found.size()) +
                         ")",
                     error_kind::missing};
    const found_screen &f = found[(size_t)index - 1];
    screen s;
    memcpy(s.bytes, f.data, (size_t)f.length);
    // A bitmap alone carries no colours, so the attributes behind it are all set to empty_attr.
    if (f.length == bitmap_size)
        memset(s.bytes + bitmap_size, empty_attr, attrs_size);
    s.warning = warning;
    return s;
}

} // namespace

result<screen> read_input(const unsigned char *data, size_t size, const std::string &name, const read_options &options)
{
    result<identified> k = identify(data, size, name);
    if (!k)
        return k.failure();
    switch (k->kind) {
    case input_kind::scr: {
        // Other modes are built by make_screen(). The standard path copies size bytes as they are,
        // so it relies on identify() reporting this mode only for data that fits s.bytes.
        if (k->mode != screen_mode::standard)
            return make_screen(k->mode, data, size);
        screen s;
        memcpy(s.bytes, data, size);
        if (size == (size_t)bitmap_size)
            memset(s.bytes + bitmap_size, empty_attr, attrs_size);
        return s;
    }
    case input_kind::picture: {
        result<rgb_image> img = decode_picture(data, size, name);
        if (!img)
            return img.failure();
        // The picture is decoded first because the chunk counts only while the pixels still match
        // its render. Without such a chunk the PNG is imported like other pictures.
        if (std::string(k->picture) == "PNG")
            if (std::optional<screen> s = png_chunk_screen(data, size, *img))
                return *s;
        return import_into(*img, options.import.mode.value_or(screen_mode::standard), options.import);
    }
    case input_kind::tape: {
        // Declared before found, so it is destroyed after it and still exists while pick_screen()
        // copies the bytes.
        tape_ptr tape;
        result<std::vector<found_screen>> found = read_tape_screens(tape, *k, data, size);
        if (!found)
            return found.failure();
        return pick_screen(*found, options.index, k->kind);
    }
    case input_kind::snapshot:
        return snapshot_screen(*k, data, size);
    case input_kind::disk:
    case input_kind::disk_file: {
        result<disk_files> found = read_disk_screens(k->disk, data, size);
        if (!found)
            return found.failure();
        return pick_screen(found->screens, options.index, k->kind, found->warning);
    }
    case input_kind::archive:
        return archive_screen(data, size, name, options);
    }
    return error{"unknown input"};
}

result<screen> read_input(const std::string &path, const read_options &options)
{
    result<std::vector<unsigned char>> data = read_file(path);
    if (!data)
        return data.failure();
    return read_input(data->data(), data->size(), path, options);
}

// The warning is written only when a disk listing succeeds; otherwise the caller's string keeps
// its value. It may be null.
result<std::vector<tape_screen>> list_screens(const unsigned char *data, size_t size, const std::string &name,
                                              std::string *warning)
{
    result<identified> k = identify(data, size, name);
    if (!k)
        return k.failure();
    if (k->kind == input_kind::archive)
        return archive_screens(data, size, name);
    std::vector<found_screen> found;
    tape_ptr tape;
    if (k->kind == input_kind::tape) {
        result<std::vector<found_screen>> on_tape = read_tape_screens(tape, *k, data, size);
        if (!on_tape)
            return on_tape.failure();
        // Called only for its error, so that listing and reading fail with the same words; the
        // index is not reached with an empty list.
        if (on_tape->empty())
            return pick_screen({}, 1, k->kind).failure();
        found = *on_tape;
    } else if (k->kind == input_kind::disk || k->kind == input_kind::disk_file) {
        result<disk_files> on_disk = read_disk_screens(k->disk, data, size);
        if (!on_disk)
            return on_disk.failure();
        if (on_disk->screens.empty())
            return pick_screen({}, 1, k->kind, on_disk->warning).failure();
        found = on_disk->screens;
        if (warning)
            *warning = on_disk->warning;
    } else if (k->kind == input_kind::snapshot) {
        // Passed by address for snapshot_screen() to change; 5 is what gets printed if it does
        // not.
        int page = 5;
        result<screen> s = snapshot_screen(*k, data, size, &page);
        if (!s)
            return s.failure();
        std::string how = "RAM page " + std::to_string(page);
        if (s->mode != screen_mode::standard)
            how += std::string(", ") + mode_of(s->mode).title;
        return std::vector<tape_screen>{{1, -1, "", -1, "", how}};
    } else {
        // Pictures and plain screen files are read in full with default options, so one that
        // cannot be read gives an error instead of an entry.
        result<screen> s = read_input(data, size, name, read_options{});
        if (!s)
            return s.failure();
        return std::vector<tape_screen>{{1, -1, "", -1, "",
                                         k->kind == input_kind::picture     ? std::string(k->picture) + " picture"
                                         : s->mode == screen_mode::standard ? "SCREEN$ file"
                                                                            : mode_of(s->mode).title}};
    }
    std::vector<tape_screen> out;
    // The order is kept as found, so the second entry of a tape or disk is the one read_input()
    // picks for index 2.
    for (const found_screen &f : found)
        out.push_back(f.entry);
    return out;
}

result<std::vector<tape_screen>> list_screens(const std::string &path, std::string *warning)
{
    result<std::vector<unsigned char>> data = read_file(path);
    if (!data)
        return data.failure();
    return list_screens(data->data(), data->size(), path, warning);
}

// ---- Recognition, by recognise.cpp's identify()

const char unknown_input_message[] = "not a SCREEN$, picture, tape or snapshot";

// Stops after identification, so a kind returned here does not promise that the contents can be
// read.
result<input_kind> detect_kind(const unsigned char *data, size_t size, const std::string &name)
{
    result<identified> k = identify(data, size, name);
    if (!k)
        return k.failure();
    return k->kind;
}

// A picture type counts only if its dimensions can be read with a width above zero; otherwise the
// tape test still gets its turn. That test compares the length 19, low byte first (0x13, 0), and
// the flag 0, then the type byte, hence the minimum of four bytes. Null means neither matched.
const char *other_signature(const unsigned char *data, size_t size, const std::string &name)
{
    libraries_init();
    if (const char *t = picture_type_of(data, size, name, false))
        if (picture_dims(t, data, size).width > 0)
            return t;
    // A .tap's first header block: 19 bytes, flag 0, type 0 to 3.
    if (size >= 4 && memcmp(data, "\x13\0\0", 3) == 0 && data[3] <= 3)
        return "TAP";
    return nullptr;
}

result<input_kind> detect_kind(const std::string &path)
{
    result<std::vector<unsigned char>> data = read_file(path);
    if (!data)
        return data.failure();
    return detect_kind(data->data(), data->size(), path);
}

} // namespace vkc
