// Writing a file whole, for the editor's saves and the converter's outputs
// alike: never half-written, flushed to disk before it takes the name, and
// without losing what the old file had (its owner, group, mode and links).
#ifndef VELLUMKIT_CONVERT_FILE_WRITE_H
#define VELLUMKIT_CONVERT_FILE_WRITE_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "screen.h"

namespace vkc {

// Writes all `size` bytes to `fd`, going on after interruptions. 0 or an
// errno value. Async-signal-safe.
int write_all(int fd, const void *data, size_t size);

// A part of what is written.
struct piece {
    const void *data;
    size_t size;
};

struct write_options {
    // One of the program's own names rather than one the user gave: in a
    // sticky or world-writable folder another user's link under it is not
    // followed, and until a link was checked the name may not turn into one.
    bool own_name = false;
    // A name that is most likely new (a converter's output): the file is
    // written unnamed and linked under the name first, without a look-up;
    // only when the name is taken does it go the way of a replacement.
    bool likely_new = false;
    // False: the folder is not flushed after the name is written; the
    // caller flushes it with sync_folder before it says the file is saved
    // (a batch does it once a folder).
    bool sync_folder = true;
    // False: a new file (there is no old content to lose) takes its name
    // without being flushed first, and the caller flushes it with
    // sync_file_system before it says the file is saved (a batch does it
    // once at the end). A file that is replaced is flushed all the same.
    bool flush_new = true;
    // Called with what the name holds (links followed; null when nothing)
    // before anything is written over it; a message refuses the write.
    std::function<std::string(const struct stat *)> check;
};

// Writes `pieces` to `path`. A new file gets the mode 0666 less the umask.
// An existing regular file is replaced by a complete new one, renamed over
// it, that has its owner, group and mode; it is written in place instead
// when a rename would lose something: other hard links, a folder we may
// not write to, an owner we cannot give the new file. A file we may not
// write is not replaced. A link is written through to the file it names.
// A pipe, socket or device is written without waiting for it. The new
// file is flushed to disk before it takes the name and the folder after.
// The error is the reason alone ("Permission denied", "nothing reads from
// it", "it takes no more data", ...).
result<bool> write_file(const std::string &path, const std::vector<piece> &pieces, const write_options &options = {});

// Flushes a folder's entries to disk. 0 or an errno value; file systems
// that cannot flush a folder count as done.
int sync_folder(const std::string &dir);
// Flushes everything written to the file system holding `dir`, files and
// folders (syncfs). 0 or an errno value.
int sync_file_system(const std::string &dir);
// Flushes the regular file at `path` to disk (nothing else: a pipe or a
// device is left alone). 0 or an errno value.
int sync_file(const std::string &path);

// The folder a path is in, "." for none.
std::string folder_of(const std::string &path);

} // namespace vkc

#endif
