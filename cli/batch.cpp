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
#include "spectrum.h"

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

// Up to this many new outputs are flushed one by one at the end of a
// batch; more, by their file systems.
constexpr size_t few_outputs = 16;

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
        return s.failure();
    if (warning)
        *warning = s->warning;
    // A screen read as it is (a SCREEN$, a tape's, another mode's file) goes
    // into the mode --mode asks for, as a picture would.
    if (options.read.import.mode && s->mode != *options.read.import.mode) {
        result<screen> in_mode = convert_screen(*s, *options.read.import.mode);
        if (!in_mode)
            return in_mode.failure();
        return encode_output(j.kind, *in_mode, options.render);
    }
    return encode_output(j.kind, *s, options.render);
}

// Writes an output whose name may be taken: never over an input. `alone`:
// flushed to disk with its folder before it returns; else a new output is
// not flushed, nor the folder, and the caller flushes them.
result<bool> write_output(const job &j, const bytes &data, const std::vector<file_id> &protect, bool alone)
{
    bool is_input = false;
    write_options w;
    w.likely_new = true;
    w.sync_folder = alone;
    w.flush_new = alone;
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
        return error{j.output + ": cannot write: " + written.message, written.kind};
    return true;
}

} // namespace

result<bool> convert_file(const job &j, const convert_options &options, const std::vector<file_id> &protect,
                          std::string *warning)
{
    result<bytes> out = convert_job(j, options, warning);
    if (!out)
        return out.failure();
    // Written as a new file first: looking the name up would hold up every
    // thread writing into the same directory. Only a name that is taken is
    // checked against the inputs.
    return write_output(j, *out, protect, true);
}

int default_threads()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return std::max(1, CPU_COUNT(&cores));
    return std::max(1, (int)std::thread::hardware_concurrency());
}

std::vector<job_failure> run_batch(const std::vector<job> &jobs, const convert_options &options, int threads,
                                   const batch_report &report)
{
    std::vector<std::string> inputs;
    for (const job &j : jobs)
        inputs.push_back(j.input);
    const std::vector<file_id> protect = file_ids(inputs);
    // The jobs writing each output name, in job order, and the names in the
    // order of their first job: an input that fails claims no name.
    std::vector<std::vector<size_t>> units;
    {
        std::vector<std::pair<std::string, size_t>> outs;
        for (size_t i = 0; i < jobs.size(); i++)
            outs.push_back({jobs[i].output, i});
        std::sort(outs.begin(), outs.end());
        for (size_t i = 0; i < outs.size(); i++) {
            if (i == 0 || outs[i].first != outs[i - 1].first)
                units.emplace_back();
            units.back().push_back(outs[i].second);
        }
        std::sort(units.begin(), units.end());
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
    auto work = [&] {
        struct converted {
            size_t job;
            bytes data;
            std::string warning;
        };
        for (size_t u; (u = next++) < units.size();) {
            std::vector<converted> good;
            for (size_t i : units[u]) {
                std::string warning;
                result<bytes> out = convert_job(jobs[i], options, &warning);
                if (out)
                    good.push_back({i, std::move(*out), std::move(warning)});
                else
                    finished(i, job_failure{i, out.message});
            }
            // Two inputs that convert would write one file: neither does.
            if (good.size() > 1) {
                for (const converted &c : good) {
                    std::string others;
                    for (const converted &o : good)
                        if (o.job != c.job)
                            others += (others.empty() ? "" : ", ") + jobs[o.job].input;
                    finished(c.job,
                             job_failure{
                                 c.job, "output " + jobs[c.job].output + " would also be written from " + others +
                                            (good.size() == 2 ? "; neither is written" : "; none of them is written")});
                }
                continue;
            }
            for (const converted &c : good) {
                // New outputs are flushed all at once at the end.
                const result<bool> r = write_output(jobs[c.job], c.data, protect, false);
                if (!r)
                    finished(c.job, job_failure{c.job, r.message});
                else if (!c.warning.empty())
                    finished(c.job, job_failure{c.job, c.warning, true});
                else
                    finished(c.job, std::nullopt);
            }
        }
    };
    threads = std::max(1, std::min<int>(threads, (int)units.size()));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; t++)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    // The new outputs are flushed now: a few one by one with their folders
    // (the file system may hold much else that is not ours to wait for),
    // more by their file systems at once, one flush each.
    std::vector<size_t> done_jobs;
    for (size_t i = 0; i < jobs.size(); i++)
        if (written[i])
            done_jobs.push_back(i);
    auto flush_failed = [&](size_t job, const std::string &what, int err) {
        failures.push_back({job, what + ": cannot flush to disk: " + system_message(err)});
        if (report)
            report(jobs.size(), jobs.size(), &failures.back());
    };
    if (done_jobs.size() <= few_outputs)
        for (size_t i : done_jobs)
            if (const int err = sync_file(jobs[i].output))
                flush_failed(i, jobs[i].output, err);
    std::vector<std::pair<std::string, size_t>> folders;
    for (size_t i : done_jobs)
        folders.push_back({folder_of(jobs[i].output), i});
    std::sort(folders.begin(), folders.end());
    std::set<unsigned long long> file_systems;
    for (size_t k = 0; k < folders.size(); k++) {
        if (k > 0 && folders[k].first == folders[k - 1].first)
            continue;
        const std::string &dir = folders[k].first;
        if (done_jobs.size() <= few_outputs) {
            if (const int err = sync_folder(dir))
                flush_failed(folders[k].second, dir, err);
            continue;
        }
        struct stat st;
        if (stat(dir.c_str(), &st) == 0 && !file_systems.insert((unsigned long long)st.st_dev).second)
            continue;
        if (const int err = sync_file_system(dir))
            flush_failed(folders[k].second, dir, err);
    }
    std::sort(failures.begin(), failures.end(),
              [](const job_failure &a, const job_failure &b) { return a.job < b.job; });
    return failures;
}

} // namespace vkc
