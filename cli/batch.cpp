#include "batch.h"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <sched.h>
#include <sys/stat.h>

#include "file_name.h"
#include "file_write.h"

namespace vkc {

std::string output_path(const std::string &input, output_kind kind, const std::string &out_dir)
{
    return with_extension(input, output_extension(kind), out_dir);
}

std::vector<file_id> file_ids(const std::vector<std::string> &paths)
{
    std::vector<file_id> ids;
    for (const std::string &p : paths) {
        struct stat st;
        if (stat(p.c_str(), &st) == 0)
            ids.push_back({(unsigned long long)st.st_dev, (unsigned long long)st.st_ino});
    }
    return ids;
}

namespace {

// The job's output in memory; `warning` gets what was wrong with an input
// read anyway.
result<bytes> convert_job(const job &j, const convert_options &options, std::string *warning)
{
    // A picture is imported into the mode asked for, or the one the
    // output's format writes.
    read_options read = options.read;
    if (!read.import.mode)
        read.import.mode = output_mode(j.kind);
    result<screen> s = read_input(j.input, read);
    if (!s)
        return error{s.message};
    if (warning)
        *warning = s->warning;
    return encode_output(j.kind, *s, options.render);
}

// Writes an output whose name may be taken: never over an input.
result<bool> write_output(const job &j, const bytes &data, const std::vector<file_id> &protect, bool likely_new,
                          bool sync_folder)
{
    bool is_input = false;
    write_options w;
    w.likely_new = likely_new;
    w.sync_folder = sync_folder;
    w.check = [&](const struct stat *st) -> std::string {
        if (!st)
            return "";
        const std::vector<file_id> inputs = file_ids({j.input});
        const file_id id{(unsigned long long)st->st_dev, (unsigned long long)st->st_ino};
        is_input = std::find(inputs.begin(), inputs.end(), id) != inputs.end() ||
                   std::find(protect.begin(), protect.end(), id) != protect.end();
        return is_input ? "is an input" : "";
    };
    result<bool> written = write_file(j.output, {{data.data(), data.size()}}, w);
    if (is_input)
        return error{"output " + j.output + " is an input; not overwritten"};
    if (!written)
        return error{j.output + ": cannot write: " + written.message};
    return true;
}

} // namespace

result<bool> convert_file(const job &j, const convert_options &options, const std::vector<file_id> &protect,
                          std::string *warning)
{
    result<bytes> out = convert_job(j, options, warning);
    if (!out)
        return error{out.message};
    // Written as a new file first: looking the name up would hold up every
    // thread writing into the same directory. Only a name that is taken is
    // checked against the inputs.
    return write_output(j, *out, protect, true, true);
}

int default_threads()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return std::max(1, CPU_COUNT(&cores));
    return std::max(1, (int)std::thread::hardware_concurrency());
}

namespace {

constexpr size_t group_size = 16;

} // namespace

std::vector<job_failure> run_batch(const std::vector<job> &jobs, const convert_options &options, int threads,
                                   const batch_report &report)
{
    std::vector<std::string> inputs;
    for (const job &j : jobs)
        inputs.push_back(j.input);
    const std::vector<file_id> protect = file_ids(inputs);
    // Of jobs writing the same file, the first wins.
    std::vector<long> first_writer(jobs.size(), -1);
    {
        std::vector<std::pair<std::string, size_t>> outs;
        for (size_t i = 0; i < jobs.size(); i++)
            outs.push_back({jobs[i].output, i});
        std::sort(outs.begin(), outs.end());
        for (size_t i = 1; i < outs.size(); i++)
            if (outs[i].first == outs[i - 1].first)
                first_writer[outs[i].second] =
                    first_writer[outs[i - 1].second] >= 0 ? first_writer[outs[i - 1].second] : (long)outs[i - 1].second;
    }

    std::vector<job_failure> failures;
    std::vector<char> written(jobs.size(), false);
    std::mutex lock;
    std::atomic<size_t> next{0};
    size_t done = 0;
    auto finished = [&](size_t i, const std::optional<job_failure> &failed) {
        std::lock_guard<std::mutex> hold(lock);
        done++;
        if (failed && !failed->warning)
            failures.push_back(*failed);
        else
            written[i] = true;
        if (report)
            report(done, jobs.size(), !failed ? nullptr : failed->warning ? &*failed : &failures.back());
    };
    // Each thread writes its outputs as new files a group at a time: all of
    // them started on their way to disk, then each waited for, which waits
    // for the disk about once a group rather than once a file.
    auto work = [&] {
        struct held {
            size_t job;
            bytes data;
            unnamed_file file;
            std::string warning;
        };
        std::vector<held> group;
        auto finish_group = [&] {
            for (held &h : group) {
                const job &j = jobs[h.job];
                result<bool> r = finish_new_file(h.file, false);
                if (!r)
                    r = error{j.output + ": cannot write: " + r.message};
                else if (!*r) // the name is taken
                    r = write_output(j, h.data, protect, false, false);
                if (!r)
                    finished(h.job, job_failure{h.job, r.message});
                else if (!h.warning.empty())
                    finished(h.job, job_failure{h.job, h.warning, true});
                else
                    finished(h.job, std::nullopt);
            }
            group.clear();
        };
        for (size_t i; (i = next++) < jobs.size();) {
            if (first_writer[i] >= 0) {
                finished(i, job_failure{i, "output " + jobs[i].output + " is also written from " +
                                               jobs[(size_t)first_writer[i]].input});
                continue;
            }
            std::string warning;
            result<bytes> out = convert_job(jobs[i], options, &warning);
            if (!out) {
                finished(i, job_failure{i, out.message});
                continue;
            }
            unnamed_file f = start_new_file(jobs[i].output, {{out->data(), out->size()}});
            group.push_back({i, std::move(*out), std::move(f), std::move(warning)});
            if (group.size() == group_size)
                finish_group();
        }
        finish_group();
    };
    threads = std::max(1, std::min<int>(threads, (int)jobs.size()));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; t++)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    // Each name lasts once its folder is on disk: one flush a folder, not
    // one a file.
    std::vector<std::pair<std::string, size_t>> folders;
    for (size_t i = 0; i < jobs.size(); i++)
        if (written[i])
            folders.push_back({folder_of(jobs[i].output), i});
    std::sort(folders.begin(), folders.end());
    for (size_t k = 0; k < folders.size(); k++) {
        if (k > 0 && folders[k].first == folders[k - 1].first)
            continue;
        if (const int err = sync_folder(folders[k].first)) {
            failures.push_back(
                {folders[k].second, folders[k].first + ": cannot flush to disk: " + std::string(strerror(err))});
            if (report)
                report(jobs.size(), jobs.size(), &failures.back());
        }
    }
    std::sort(failures.begin(), failures.end(),
              [](const job_failure &a, const job_failure &b) { return a.job < b.job; });
    return failures;
}

} // namespace vkc
