// Writing the converter's outputs: on disk before they take their name, a
// failure reported with nothing left behind, and batches on the threads
// they are given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch.h"
#include "convert_fixtures.h"
#include "file_write.h"

using namespace vkc;
using fixtures::bytes;

// The test build's fclose, rename, linkat and fsync go through these: each
// call may be made to fail (after doing its work, for fclose, as a full
// NFS server would make it), and each is logged.
namespace faults {
// Zero means no fault is armed. A count of 2 lets one call through and fails the next; the counter
// then rests at 0, so each setting fails one call.
int fail_fclose, fail_rename, fail_linkat; // the nth call from now fails
bool logging;
std::vector<std::string> log;
} // namespace faults

extern "C" {
// The linker's --wrap option pairs these names: a call to fclose lands in __wrap_fclose, and
// __real_fclose reaches the library's own.
int __real_fclose(FILE *f);
int __real_rename(const char *from, const char *to);
int __real_linkat(int fromdir, const char *from, int todir, const char *to, int flags);
int __real_fsync(int fd);
int __real_syncfs(int fd);

// The real close comes first, so the stream is gone and its descriptor released even when EOF is
// returned; the caller must not close it again.
int __wrap_fclose(FILE *f)
{
    const int r = __real_fclose(f);
    if (faults::fail_fclose > 0 && --faults::fail_fclose == 0) {
        errno = EIO;
        return EOF;
    }
    return r;
}

// An injected failure returns before the real rename, so both names stay as they were. Only a
// rename that worked is logged, which makes the log a record of what happened on disk.
int __wrap_rename(const char *from, const char *to)
{
    if (faults::fail_rename > 0 && --faults::fail_rename == 0) {
        errno = EIO;
        return -1;
    }
    const int r = __real_rename(from, to);
    if (faults::logging && r == 0)
        faults::log.push_back(std::string("name ") + to);
    return r;
}

// Logs the same "name" entry as rename does, so a test can expect one sequence whether the output
// was linked into place or renamed over an old file.
int __wrap_linkat(int fromdir, const char *from, int todir, const char *to, int flags)
{
    if (faults::fail_linkat > 0 && --faults::fail_linkat == 0) {
        errno = EIO;
        return -1;
    }
    const int r = __real_linkat(fromdir, from, todir, to, flags);
    if (faults::logging && r == 0)
        faults::log.push_back(std::string("name ") + to);
    return r;
}

int __wrap_fsync(int fd)
{
    const int r = __real_fsync(fd);
    // The size is taken as the flush returns, while the descriptor is still open. It shows that
    // the whole content was there by then, and it tells files apart in the log, which has no path
    // for them.
    struct stat st;
    if (faults::logging && r == 0 && fstat(fd, &st) == 0)
        faults::log.push_back(S_ISDIR(st.st_mode) ? "sync folder" : "sync file " + std::to_string(st.st_size));
    return r;
}

int __wrap_syncfs(int fd)
{
    const int r = __real_syncfs(fd);
    if (faults::logging && r == 0)
        faults::log.push_back("sync file system");
    return r;
}
}

namespace {

struct temp_dir {
    std::string path;
    temp_dir()
    {
        // mkdtemp writes the unique name over the six X's, so this must be a writable array and
        // not a string literal.
        char t[] = "/tmp/vkc_write_XXXXXX";
        path = mkdtemp(t);
    }
    ~temp_dir() { std::filesystem::remove_all(path); }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Hidden files are listed too, so a leftover temporary file shows up whatever its name. Directory
// order is unspecified, hence the sort before lists are compared.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> v;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// The fclose here is the wrapped one and would use up an armed fail_fclose, so inputs are written
// before a fault is set. A failed ASSERT leaves this function only, not the test that called it.
void put(const std::string &path, const bytes &b)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes also proves
// that the file exists.
bytes contents(const std::string &path)
{
    bytes b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return b;
    // An int keeps the byte 0xFF (255) distinct from EOF, which is negative.
    for (int c; (c = fgetc(f)) != EOF;)
        b.push_back((unsigned char)c);
    fclose(f);
    return b;
}

// Resetting on destruction matters when an ASSERT returns early: without it an armed fault or a
// running log would carry over into the next test.
struct faults_off {
    faults_off() { reset(); }
    ~faults_off() { reset(); }
    static void reset()
    {
        faults::fail_fclose = faults::fail_rename = faults::fail_linkat = 0;
        faults::logging = false;
        faults::log.clear();
    }
};

} // namespace

TEST(FileWrite, OnDiskBeforeItTakesItsNameAndTheFolderAfter)
{
    faults_off guard;
    temp_dir d;
    const bytes data(1000, 7);
    // The first pass creates out.scr and the second finds it there. Both must log the same three
    // steps.
    for (const char *what : {"new", "replaced"}) {
        SCOPED_TRACE(what);
        faults::log.clear();
        faults::logging = true;
        ASSERT_TRUE(write_file(d.file("out.scr"), {{data.data(), data.size()}}, write_options{}));
        faults::logging = false;
        // Flushing all 1000 bytes before the name appears means a crash cannot leave the name on a
        // partly written file; the folder's flush then makes the name itself last.
        const std::vector<std::string> want = {"sync file 1000", "name " + d.file("out.scr"), "sync folder"};
        EXPECT_EQ(faults::log, want);
    }
    // Written in place (another hard link): the file is flushed all the same.
    ASSERT_EQ(link(d.file("out.scr").c_str(), d.file("link.scr").c_str()), 0);
    faults::logging = true;
    faults::log.clear();
    ASSERT_TRUE(write_file(d.file("out.scr"), {{data.data(), 10}}, write_options{}));
    faults::logging = false;
    // No name or folder entry is expected, since the directory does not change when the file is
    // rewritten in place.
    EXPECT_EQ(faults::log, std::vector<std::string>{"sync file 10"});
    // Reading through the other link proves the file itself was rewritten and cut from 1000 bytes
    // to 10; a rename would have left link.scr with the old content.
    EXPECT_EQ(contents(d.file("link.scr")), bytes(10, 7));
}

TEST(FileWrite, AFailureIsReportedAndLeavesNothingBehind)
{
    faults_off guard;
    const screen s = fixtures::random_screen(51);
    struct row {
        const char *what;
        bool existing; // the output is there before
        // Points at the counter to arm, so one loop body can drive all three kinds of failure.
        int *fault;
        bool likely_new;
    } rows[] = {
        {"a new output whose link fails", false, &faults::fail_linkat, true},
        {"a new output whose close fails", false, &faults::fail_fclose, true},
        {"a new file whose link fails", false, &faults::fail_linkat, false},
        {"a new file whose close fails", false, &faults::fail_fclose, false},
        {"a replaced output whose rename fails", true, &faults::fail_rename, true},
        {"a replaced output whose close fails", true, &faults::fail_fclose, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        temp_dir d;
        const std::string in = d.file("in.scr"), out = d.file("out.scr");
        put(in, fixtures::screen_payload(s));
        const bytes old(100, 'o');
        if (r.existing)
            put(out, old);
        // Taken after the inputs are in place and before the fault is armed, so any name added or
        // lost later comes from the failed write.
        const std::vector<std::string> before = names_in(d.path);
        // A file of the converter's outputs, and a batch's job.
        faults::fail_fclose = faults::fail_rename = faults::fail_linkat = 0;
        *r.fault = 1;
        write_options o;
        o.likely_new = r.likely_new;
        const bytes data(6912, 1);
        result<bool> w = write_file(out, {{data.data(), data.size()}}, o);
        ASSERT_FALSE(w);
        EXPECT_EQ(w.message, "Input/output error");
        EXPECT_EQ(names_in(d.path), before) << "no temporary file, nothing under the name";
        if (r.existing) {
            EXPECT_EQ(contents(out), old);
        }
        // The batch call takes no likely_new setting, so running it for these rows would only
        // repeat the first two.
        if (!r.likely_new)
            continue;
        *r.fault = 1;
        // The fault is armed again just above because the write_file call brought its counter back
        // to 0.
        const std::vector<job_failure> f = run_batch({{in, out, output_kind::png}}, convert_options{}, 1);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].message, out + ": cannot write: Input/output error");
        EXPECT_EQ(names_in(d.path), before);
        if (r.existing) {
            EXPECT_EQ(contents(out), old);
        }
    }
}

TEST(Batch, NewOutputsAreFlushedAtTheEndAndReplacedOnesBeforeTheirRename)
{
    faults_off guard;
    temp_dir d;
    std::vector<job> jobs;
    for (int i = 0; i < 3; i++) {
        const std::string in = d.file("s" + std::to_string(i) + ".scr");
        put(in, fixtures::screen_payload(fixtures::random_screen(90 + i)));
        jobs.push_back({in, d.file("s" + std::to_string(i) + ".png"), output_kind::png});
    }
    // Only the second job's output exists beforehand, so one batch covers both new and replaced
    // files.
    put(jobs[1].output, bytes(100, 'o'));
    faults::logging = true;
    const std::vector<job_failure> f = run_batch(jobs, convert_options{}, 1);
    faults::logging = false;
    EXPECT_TRUE(f.empty());
    // Sizes are read back from the finished files, so the expected log does not depend on how well
    // the PNGs compress. It can be called only after the batch has run.
    auto size_of = [&](size_t i) { return std::to_string(contents(jobs[i].output).size()); };
    // A few: each flushed at the end, then the folder.
    const std::vector<std::string> want = {
        "name " + jobs[0].output,     "sync file " + size_of(1), "name " + jobs[1].output,
        "name " + jobs[2].output,     "sync file " + size_of(0), "sync file " + size_of(1),
        "sync file " + size_of(2),    "sync folder",
    };
    // Outputs 0 and 2 take their names unflushed, while output 1 is flushed before its rename and
    // once more in the final round. One thread keeps the jobs in order, so the whole log can be
    // compared.
    EXPECT_EQ(faults::log, want);
    // Many: their file system at once.
    std::vector<job> many;
    for (int i = 0; i < 20; i++)
        many.push_back({jobs[i % 3].input, d.file("m" + std::to_string(i) + ".png"), output_kind::png});
    faults::logging = true;
    faults::log.clear();
    EXPECT_TRUE(run_batch(many, convert_options{}, 2).empty());
    faults::logging = false;
    // Twenty names and one file system flush, with no flush of single files or the folder. Two
    // threads may finish in either order, so only the count and the last entry are checked.
    ASSERT_EQ(faults::log.size(), 21u);
    EXPECT_EQ(std::count(faults::log.begin(), faults::log.end(), "sync file system"), 1);
    EXPECT_EQ(faults::log.back(), "sync file system");
    // A single conversion is flushed before it takes its name, its folder after.
    faults::logging = true;
    faults::log.clear();
    ASSERT_TRUE(convert_file({jobs[0].input, d.file("one.png"), output_kind::png}, convert_options{}));
    faults::logging = false;
    ASSERT_EQ(faults::log.size(), 3u);
    EXPECT_EQ(faults::log[1], "name " + d.file("one.png"));
    EXPECT_EQ(faults::log[2], "sync folder");
}

namespace {

// Linux lists each thread of the process as a numbered entry here; the dot test skips "." and
// "..". Returns -1 if the folder cannot be opened.
int threads_now()
{
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    if (!d)
        return -1;
    while (dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

} // namespace

TEST(Batch, RunsOnTheThreadsItIsGivenAndByDefaultOnTheCoresItMayUse)
{
    temp_dir d;
    std::vector<job> jobs;
    for (int i = 0; i < 320; i++) {
        const std::string in = d.file("s" + std::to_string(i) + ".scr");
        put(in, fixtures::screen_payload(fixtures::random_screen(60 + i)));
        jobs.push_back({in, d.file("s" + std::to_string(i) + ".png"), output_kind::png});
    }
    const int base = threads_now();
    ASSERT_GT(base, 0);
    for (int n : {1, 2, 3, 5}) {
        SCOPED_TRACE(n);
        int most = 0;
        const std::vector<job_failure> f =
            run_batch(jobs, convert_options{}, n, [&](size_t, size_t, const job_failure *) {
                most = std::max(most, threads_now());
                usleep(200); // the jobs outlast the start of every thread
            });
        EXPECT_TRUE(f.empty());
        // The calling thread works too. With a base of 1 and n = 3, two threads are started, most
        // reaches 3, and 3 - 1 + 1 = 3; with n = 1 none is started.
        EXPECT_EQ(most - base + 1, n) << "threads working beside this one, and this one";
    }

    // The default is the cores this process may run on.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(default_threads(), CPU_COUNT(&all));
    std::vector<int> cores;
    // The allowed cores need not be numbered from 0 or without gaps, so their numbers are
    // collected before a smaller set is built from them.
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &all))
            cores.push_back(c);
    for (size_t take : {(size_t)1, (size_t)2}) {
        if (take > cores.size())
            continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < take; i++)
            CPU_SET(cores[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        // An EXPECT, so that the full mask is put back below even on a mismatch. The count must
        // follow the mask at each call: a value kept from the first call would fail here.
        EXPECT_EQ(default_threads(), (int)take);
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    }
}
