#include "file_write.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <ctime>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include "spectrum.h"

namespace vkc {

int write_all(int fd, const void *data, size_t size)
{
    const unsigned char *p = (const unsigned char *)data;
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        p += n;
        size -= (size_t)n;
    }
    return 0;
}

std::string folder_of(const std::string &path)
{
    const std::string dir = std::filesystem::path(path).parent_path().string();
    return dir.empty() ? "." : dir;
}

// A renamed or linked name lasts once its folder is on disk too. File
// systems that cannot flush a folder say EINVAL.
int sync_folder(const std::string &dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    close(fd);
    return err;
}

int sync_file_system(const std::string &dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = syncfs(fd) != 0 ? errno : 0;
    close(fd);
    return err;
}

int sync_file(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    int err = fstat(fd, &st) != 0 ? errno : 0;
    if (!err && S_ISREG(st.st_mode) && fsync(fd) != 0)
        err = errno;
    close(fd);
    return err;
}

namespace {

// A new file in two steps: written unnamed in its folder, then linked
// under its name once complete. Until then the name is not touched; an
// unnamed file never finished leaves nothing.
struct unnamed_file {
    FILE *stream = nullptr;
    std::string path;
    int err = 0;
    unnamed_file() = default;
    unnamed_file(const unnamed_file &) = delete;
    unnamed_file &operator=(const unnamed_file &) = delete;
    ~unnamed_file()
    {
        if (stream)
            fclose(stream);
    }
};

// What a write comes to: 0, an errno value, or a reason of its own.
struct outcome {
    int err = 0;
    std::string reason;
};

constexpr int owner_not_kept = -1;

size_t total_size(const std::vector<piece> &pieces)
{
    size_t n = 0;
    for (const piece &p : pieces)
        n += p.size;
    return n;
}

// Writes the pieces to `fd` through a stream and closes it, so that a
// failing close is seen. `trim`: cut the file to what was written; `sync`:
// flush it to disk first. 0 or an errno value; `fd` is closed in every case.
int write_stream(int fd, const std::vector<piece> &pieces, bool trim, bool sync)
{
    FILE *out = fdopen(fd, "wb");
    if (!out) {
        const int err = errno;
        close(fd);
        return err;
    }
    int err = 0;
    errno = 0;
    for (size_t i = 0; i < pieces.size() && !err; i++)
        if (fwrite(pieces[i].data, 1, pieces[i].size, out) != pieces[i].size)
            err = errno ? errno : EIO;
    if (!err && fflush(out) != 0)
        err = errno ? errno : EIO;
    if (!err && trim && ftruncate(fileno(out), (off_t)total_size(pieces)) != 0)
        err = errno;
    if (!err && sync && fsync(fileno(out)) != 0)
        err = errno;
    errno = 0;
    if (fclose(out) != 0 && !err)
        err = errno ? errno : EIO;
    return err;
}

// The kernel's protected_symlinks rule, which not every machine has on: in
// a sticky or world-writable folder, follow only our own links or the
// folder owner's.
bool untrusted_link(const std::string &path, const struct stat &link)
{
    struct stat ds;
    if (stat(folder_of(path).c_str(), &ds) != 0)
        return true;
    return (ds.st_mode & (S_ISVTX | S_IWOTH)) && link.st_uid != geteuid() && link.st_uid != ds.st_uid;
}

// A new file ".vellumkit-XXXXXX" in `dir`, made with `mode` (less the
// umask); its name goes to `temp`. A descriptor or -1 with errno.
int make_temporary(const std::string &dir, mode_t mode, std::string &temp)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::minstd_rand random([] {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        return (unsigned)now.tv_nsec ^ (unsigned)now.tv_sec << 20 ^ (unsigned)getpid() << 8 ^ (unsigned)(uintptr_t)&now;
    }());
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = "/.vellumkit-";
        for (int i = 0; i < 6; i++)
            name += letters[random() % (sizeof letters - 1)];
        temp = dir + name;
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The first step: the file written unnamed in its folder (no stream when
// the file system has no unnamed files).
void start_unnamed(unnamed_file &f, const std::string &path, const std::vector<piece> &pieces)
{
    f.path = path;
    const int fd = open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    f.stream = fdopen(fd, "wb");
    if (!f.stream) {
        f.err = errno;
        close(fd);
        return;
    }
    errno = 0;
    for (size_t i = 0; i < pieces.size() && !f.err; i++)
        if (fwrite(pieces[i].data, 1, pieces[i].size, f.stream) != pieces[i].size)
            f.err = errno ? errno : EIO;
    if (!f.err && fflush(f.stream) != 0)
        f.err = errno ? errno : EIO;
}

// The second step: flushed to disk when `flush`, closed, then linked
// under its name. 1 when written, 0 when it cannot be done this way (the
// name is taken, or the file system has no unnamed files) and nothing was
// written, else an outcome with the error.
int finish_unnamed(unnamed_file &f, bool sync, bool flush, outcome &o)
{
    if (!f.stream) {
        o.err = f.err;
        return f.err ? 1 : 0;
    }
    const int fd = fileno(f.stream);
    int err = f.err;
    if (!err && flush && fsync(fd) != 0)
        err = errno;
    // The file stays alive through a second descriptor while the stream is
    // closed, so that a failing close is seen before the file has a name.
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const int keep = err ? -1 : open(self, O_PATH | O_CLOEXEC);
    errno = 0;
    if (fclose(f.stream) != 0 && !err)
        err = errno ? errno : EIO;
    f.stream = nullptr;
    if (err) {
        if (keep >= 0)
            close(keep);
        o.err = err;
        return 1;
    }
    if (keep < 0) // no /proc
        return 0;
    snprintf(self, sizeof self, "/proc/self/fd/%d", keep);
    const int linked = linkat(AT_FDCWD, self, AT_FDCWD, f.path.c_str(), AT_SYMLINK_FOLLOW);
    err = errno;
    close(keep);
    if (linked != 0) {
        if (err == EEXIST || err == ENOENT) // taken, or no /proc
            return 0;
        o.err = err;
        return 1;
    }
    if (sync)
        o.err = sync_folder(folder_of(f.path));
    return 1;
}

int write_unnamed(const std::string &path, const std::vector<piece> &pieces, bool sync, bool flush, outcome &o)
{
    unnamed_file f;
    start_unnamed(f, path, pieces);
    return finish_unnamed(f, sync, flush, o);
}

// A pipe, a socket or a device: written without waiting, so a pipe that
// nobody reads or that is full fails instead of holding the program up.
outcome write_special(const std::string &path, const std::vector<piece> &pieces, int nofollow)
{
    outcome o;
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | nofollow);
    if (fd < 0) {
        o.err = errno;
        if (o.err == ENXIO)
            o.reason = "nothing reads from it";
        return o;
    }
    o.err = write_stream(fd, pieces, false, false);
    if (o.err == EAGAIN || o.err == EWOULDBLOCK)
        o.reason = "it takes no more data";
    return o;
}

// Overwrites the file itself: it keeps its owner, group, mode and links.
outcome write_in_place(const std::string &path, const struct stat &old, const std::vector<piece> &pieces, int nofollow)
{
    outcome o;
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | nofollow);
    if (fd < 0) {
        o.err = errno;
        return o;
    }
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
        close(fd);
        o.reason = "it was replaced while saving";
        return o;
    }
    o.err = write_stream(fd, pieces, true, true);
    return o;
}

// Writes a temporary file beside `path` and renames it over `path` once it
// is complete and on disk, so that a failure leaves the old file as it was.
// `old` is the file being replaced, null for a new one; its owner, group
// and mode go to the new file, or nothing is renamed and owner_not_kept is
// returned.
int write_beside(const std::string &path, const struct stat *old, const std::vector<piece> &pieces, bool sync,
                 outcome &o)
{
    const std::string dir = folder_of(path);
    std::string temp;
    const int fd = make_temporary(dir, old ? 0600 : 0666, temp);
    if (fd < 0) {
        o.err = errno;
        return 0;
    }
    if (old) {
        if (fchown(fd, old->st_uid, old->st_gid) != 0) {
            close(fd);
            unlink(temp.c_str());
            return owner_not_kept;
        }
        if (fchmod(fd, old->st_mode & 07777) != 0) {
            o.err = errno;
            close(fd);
        }
    }
    if (!o.err)
        o.err = write_stream(fd, pieces, false, true);
    if (!o.err && rename(temp.c_str(), path.c_str()) != 0)
        o.err = errno;
    if (o.err) {
        unlink(temp.c_str());
        return 0;
    }
    if (sync)
        o.err = sync_folder(dir);
    return 0;
}

outcome write_new(const std::string &path, const std::vector<piece> &pieces, bool sync, bool flush)
{
    outcome o;
    if (!write_unnamed(path, pieces, sync, flush, o))
        write_beside(path, nullptr, pieces, sync, o);
    return o;
}

outcome write_any(const std::string &path, const std::vector<piece> &pieces, const write_options &options)
{
    outcome o;
    if (options.likely_new && write_unnamed(path, pieces, options.sync_folder, options.flush_new, o))
        return o;
    struct stat lst, st;
    const bool exists = lstat(path.c_str(), &lst) == 0;
    if (!exists && errno != ENOENT)
        return {errno, ""};
    const bool link = exists && S_ISLNK(lst.st_mode);
    if (link && options.own_name && untrusted_link(path, lst))
        return {0, "it is a link of another user"};
    if (link && stat(path.c_str(), &st) != 0)
        return {errno, ""};
    if (exists && !link)
        st = lst;
    // Before a link was checked, the name must not turn into one.
    const int nofollow = options.own_name && !link ? O_NOFOLLOW : 0;

    if (options.check) {
        std::string refusal = options.check(exists ? &st : nullptr);
        if (!refusal.empty())
            return {0, refusal};
    }
    if (exists && !S_ISREG(st.st_mode))
        return write_special(path, pieces, nofollow);
    // A caller that flushes the folder itself knows only the one named.
    const bool sync = options.sync_folder || link;

    // Write beside the real file, so that a link to it stays a link.
    std::string target = path;
    if (link) {
        char real[PATH_MAX];
        if (!realpath(path.c_str(), real))
            return {errno, ""};
        target = real;
    }
    if (!exists)
        return write_new(target, pieces, sync, options.flush_new);

    // A file we may not write is not replaced, as a plain overwrite would not.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return {errno, ""};
    if (st.st_nlink == 1 && faccessat(AT_FDCWD, folder_of(target).c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        if (write_beside(target, &st, pieces, sync, o) != owner_not_kept)
            return o;
    }
    // Hard links, a folder we may not write to, or an owner we cannot give
    // the new file: write the file itself.
    return write_in_place(target, st, pieces, link ? 0 : nofollow);
}

} // namespace

result<bool> write_file(const std::string &path, const std::vector<piece> &pieces, const write_options &options)
{
    if (path.empty() || path.back() == '/')
        return error{"no file name"};
    const outcome o = write_any(path, pieces, options);
    if (!o.reason.empty())
        return error{o.reason, error_kind::io};
    if (o.err)
        return error{system_message(o.err), error_kind::io};
    return true;
}

} // namespace vkc
