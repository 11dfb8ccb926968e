// Converting files: one input to one output, and many on several threads.
#ifndef VELLUMKIT_CONVERT_BATCH_H
#define VELLUMKIT_CONVERT_BATCH_H

#include <functional>
#include <string>
#include <vector>

#include "read.h"
#include "render.h"
#include "write.h"

namespace vkc {

struct convert_options {
    read_options read;
    render_options render;
};

struct job {
    std::string input, output;
    output_kind kind;
};

// Where --to KIND puts an input's output: in `out_dir`, or beside the
// input when it is empty, under the input's name with the new extension.
std::string output_path(const std::string &input, output_kind kind, const std::string &out_dir);

// Reads, converts and writes one job. Never writes over `input`, nor over
// any file in `protect` (device and inode of each).
struct file_id {
    unsigned long long dev, ino;
    bool operator==(const file_id &o) const { return dev == o.dev && ino == o.ino; }
};
std::vector<file_id> file_ids(const std::vector<std::string> &paths);
// `warning`, when given, gets what was wrong with an input read anyway.
result<bool> convert_file(const job &j, const convert_options &options, const std::vector<file_id> &protect = {},
                          std::string *warning = nullptr);

struct job_failure {
    size_t job;
    std::string message;
    bool warning = false; // the job converted; the message is about its input
};
// Called after each job, one call at a time, with the failure if it failed,
// or a warning if it converted with one.
using batch_report = std::function<void(size_t done, size_t total, const job_failure *failure)>;

// The cores this process may run on (its CPU affinity), at least one.
int default_threads();

// Runs every job on `threads` threads (at least one). No job writes over
// any job's input. Only a job that converts claims its output's name:
// when two or more that convert have the same output, none is written.
// A new output takes its name unflushed; at the end a few are flushed one
// by one with their folders, more by their file systems (syncfs), one
// flush each. A replaced output is flushed before its rename.
// Returns the failures in job order, without the warnings.
std::vector<job_failure> run_batch(const std::vector<job> &jobs, const convert_options &options, int threads,
                                   const batch_report &report = nullptr);

} // namespace vkc

#endif
