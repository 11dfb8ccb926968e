/*
 * Turns one input file into one PNG in a straight run of steps: check the size, compare the two
 * files, read, detect the kind, decode a screen, shrink and encode it, write. A step that fails
 * prints its reason to stderr and returns at once, so later steps can dereference earlier results.
 */
#include "thumbnail_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "batch.h"
#include "read.h"
#include "thumbnail.h"
#include "write.h"

namespace vkc {

int run_thumbnail(const std::string &size_arg, const std::string &input, const std::string &output)
{
    char *end = nullptr;
    // strtol leaves errno alone on success, so a stale value would reject a good size.
    errno = 0;
    const long size = std::strtol(size_arg.c_str(), &end, 10);
    // "128px" leaves end at 'p' and is refused; overflow shows in errno. The range check also
    // keeps the later cast to int lossless.
    if (size_arg.empty() || *end || errno || size < min_thumbnail_size || size > max_thumbnail_size) {
        std::fprintf(stderr, "vellumkit-convert: --thumbnail: SIZE must be %d to %d, not '%s'\n", min_thumbnail_size,
                     max_thumbnail_size, size_arg.c_str());
        return 2;
    }
    const std::vector<file_id> in = file_ids({input}), out = file_ids({output});
    // If either list is empty, there is nothing to compare and the command goes on.
    if (!out.empty() && !in.empty() && out[0] == in[0]) {
        std::fprintf(stderr, "vellumkit-convert: %s: the output is the input; not overwritten\n", output.c_str());
        return 1;
    }
    result<std::vector<unsigned char>> data = read_file(input);
    // A failed read is carried into kind, so the single !kind test below reports both failures and
    // guards data.
    result<input_kind> kind =
        data ? detect_kind(data->data(), data->size(), input) : result<input_kind>(data.failure());
    if (kind && !thumbnailed(*kind))
        kind = error{std::string(*kind == input_kind::archive ? "an " : "a ") + input_kind_name(*kind) +
                     ": thumbnails are made of SCREEN$ files, tapes, snapshots and disks only"};
    if (!kind) {
        std::fprintf(stderr, "vellumkit-convert: %s: %s\n", input.c_str(), kind.message.c_str());
        return 1;
    }
    result<screen> s = read_input(data->data(), data->size(), input, read_options{});
    if (!s) {
        std::fprintf(stderr, "vellumkit-convert: %s: %s\n", input.c_str(), s.message.c_str());
        return 1;
    }
    // A warning leaves the exit status unchanged.
    if (!s->warning.empty())
        std::fprintf(stderr, "vellumkit-convert: %s: warning: %s\n", input.c_str(), s->warning.c_str());
    result<bytes> png = encode_png_image(make_thumbnail(*s, (int)size));
    if (!png) {
        std::fprintf(stderr, "vellumkit-convert: %s: %s\n", output.c_str(), png.message.c_str());
        return 1;
    }
    result<bool> written = write_file_atomic(output, *png);
    if (!written) {
        std::fprintf(stderr, "vellumkit-convert: %s: %s\n", output.c_str(), written.message.c_str());
        return 1;
    }
    return 0;
}

} // namespace vkc
