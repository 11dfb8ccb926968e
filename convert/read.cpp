#include "read.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "readers.h"
#include "spectrum.h"
#include "write.h"

namespace vkc {

const char *input_kind_name(input_kind kind)
{
    switch (kind) {
    case input_kind::picture:
        return "picture";
    case input_kind::tape:
        return "tape";
    case input_kind::snapshot:
        return "snapshot";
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
        return error{system_message(errno)};
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        close(fd);
        return error{system_message(e)};
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        return error{"is a directory"};
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return error{"not a regular file"};
    }
    if (st.st_size > max_input_bytes) {
        close(fd);
        return error{"too large (" + std::to_string((long long)st.st_size) + " bytes; the limit is " +
                     std::to_string(max_input_bytes >> 20) + " MiB)"};
    }
    std::vector<unsigned char> data((size_t)st.st_size);
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            close(fd);
            return error{system_message(e)};
        }
        if (n == 0)
            break;
        done += (size_t)n;
    }
    close(fd);
    data.resize(done);
    return data;
}

using namespace readers;

result<screen> read_input(const unsigned char *data, size_t size, const std::string &name, const read_options &options)
{
    result<identified> k = identify(data, size, name);
    if (!k)
        return error{k.message};
    switch (k->kind) {
    case input_kind::scr: {
        screen s;
        memcpy(s.bytes, data, size);
        if (size == (size_t)bitmap_size)
            memset(s.bytes + bitmap_size, empty_attr, attrs_size);
        return s;
    }
    case input_kind::picture: {
        result<rgb_image> img = decode_picture(data, size, name);
        if (!img)
            return error{img.message};
        if (std::string(k->picture) == "PNG")
            if (std::optional<screen> s = png_chunk_screen(data, size, *img))
                return *s;
        return import_picture(*img, options.import);
    }
    case input_kind::tape: {
        tape_ptr tape;
        result<std::vector<found_screen>> found = read_tape_screens(tape, *k, data, size);
        if (!found)
            return error{found.message};
        if (found->empty())
            return error{"no screen on this tape"};
        if (options.index < 1 || (size_t)options.index > found->size())
            return error{"no screen " + std::to_string(options.index) + " on this tape (it has " +
                         std::to_string(found->size()) + ")"};
        screen s;
        memcpy(s.bytes, (*found)[options.index - 1].data, screen_size);
        return s;
    }
    case input_kind::snapshot:
        return snapshot_screen(*k, data, size);
    case input_kind::archive:
        return archive_screen(data, size, name, options);
    }
    return error{"unknown input"};
}

result<screen> read_input(const std::string &path, const read_options &options)
{
    result<std::vector<unsigned char>> data = read_file(path);
    if (!data)
        return error{data.message};
    return read_input(data->data(), data->size(), path, options);
}

result<std::vector<tape_screen>> list_screens(const unsigned char *data, size_t size, const std::string &name)
{
    result<identified> k = identify(data, size, name);
    if (!k)
        return error{k.message};
    if (k->kind == input_kind::archive)
        return archive_screens(data, size, name);
    if (k->kind != input_kind::tape)
        return error{std::string("not a tape but a ") + input_kind_name(k->kind)};
    tape_ptr tape;
    result<std::vector<found_screen>> found = read_tape_screens(tape, *k, data, size);
    if (!found)
        return error{found.message};
    std::vector<tape_screen> out;
    for (const found_screen &f : *found)
        out.push_back(f.entry);
    return out;
}

result<std::vector<tape_screen>> list_screens(const std::string &path)
{
    result<std::vector<unsigned char>> data = read_file(path);
    if (!data)
        return error{data.message};
    return list_screens(data->data(), data->size(), path);
}

} // namespace vkc
