#include "batch.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <sys/stat.h>

namespace vkc {

std::string output_path(const std::string &input, output_kind kind, const std::string &out_dir)
{
    const size_t slash = input.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : input.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    if (!out_dir.empty())
        dir = out_dir.back() == '/' ? out_dir : out_dir + "/";
    return dir + base + "." + output_extension(kind);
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

result<bool> convert_file(const job &j, const convert_options &options, const std::vector<file_id> &protect,
                          std::string *warning)
{
    result<screen> s = read_input(j.input, options.read);
    if (!s)
        return error{s.message};
    if (warning)
        *warning = s->warning;
    result<bytes> out = encode_output(j.kind, *s, options.render);
    if (!out)
        return error{out.message};
    // A new file replaces nothing. Looking the name up first would hold up
    // every thread writing into the same directory.
    result<bool> written = write_new_file(j.output, *out);
    if (written && !*written) {
        struct stat st;
        if (stat(j.output.c_str(), &st) == 0) {
            const std::vector<file_id> inputs = file_ids({j.input});
            const file_id id{(unsigned long long)st.st_dev, (unsigned long long)st.st_ino};
            if (std::find(inputs.begin(), inputs.end(), id) != inputs.end() ||
                std::find(protect.begin(), protect.end(), id) != protect.end())
                return error{"output " + j.output + " is an input; not overwritten"};
        }
        written = replace_file_atomic(j.output, *out);
    }
    if (!written)
        return error{j.output + ": " + written.message};
    return true;
}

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
    std::mutex lock;
    std::atomic<size_t> next{0};
    size_t done = 0;
    auto work = [&] {
        for (size_t i; (i = next++) < jobs.size();) {
            std::optional<job_failure> failed;
            if (first_writer[i] >= 0) {
                failed = job_failure{i, "output " + jobs[i].output + " is also written from " +
                                            jobs[(size_t)first_writer[i]].input};
            } else {
                std::string warning;
                result<bool> r = convert_file(jobs[i], options, protect, &warning);
                if (!r)
                    failed = job_failure{i, r.message};
                else if (!warning.empty())
                    failed = job_failure{i, warning, true};
            }
            std::lock_guard<std::mutex> hold(lock);
            done++;
            if (failed && !failed->warning)
                failures.push_back(*failed);
            if (report)
                report(done, jobs.size(), !failed ? nullptr : failed->warning ? &*failed : &failures.back());
        }
    };
    threads = std::max(1, std::min<int>(threads, (int)jobs.size()));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; t++)
        pool.emplace_back(work);
    work();
    for (std::thread &t : pool)
        t.join();
    std::sort(failures.begin(), failures.end(),
              [](const job_failure &a, const job_failure &b) { return a.job < b.job; });
    return failures;
}

} // namespace vkc
