// Reading an input in a child process that may take no more than 256 MB
// beyond what it started with, nor more than 2 s of processor time: an
// input that makes the reader exceed either kills the child, not the tests.
#ifndef VELLUMKIT_TESTS_CONVERT_BOUNDED_READ_H
#define VELLUMKIT_TESTS_CONVERT_BOUNDED_READ_H

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "read.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELLUMKIT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLUMKIT_TEST_ASAN 1
#endif
#endif

namespace fixtures {

constexpr long long bounded_bytes = 256ll << 20;
constexpr int bounded_seconds = 2;

struct bounded_outcome {
    std::string ended;   // "" when the child ended by itself, else how it died
    int kind = -1;       // detect_kind's input_kind, -1 when refused
    bool read = false;   // read_input gave a screen
    std::string message; // read_input's reason when it did not
    vkc::screen screen;
};

// detect_kind, read_input and list_screens on `data` named `name`.
// AddressSanitizer reserves terabytes of address space, so under it only
// the time is bounded.
inline bounded_outcome bounded_read(const std::vector<unsigned char> &data, const std::string &name)
{
    bounded_outcome o;
    int fds[2];
    if (pipe(fds) != 0) {
        o.ended = "no pipe";
        return o;
    }
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
#ifndef VELLUMKIT_TEST_ASAN
        long pages = 0;
        if (FILE *f = fopen("/proc/self/statm", "r")) {
            if (fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            fclose(f);
        }
        const rlim_t as = (rlim_t)pages * sysconf(_SC_PAGESIZE) + bounded_bytes;
        const rlimit mem{as, as};
        setrlimit(RLIMIT_AS, &mem);
#endif
        const rlimit cpu{bounded_seconds, bounded_seconds + 1};
        setrlimit(RLIMIT_CPU, &cpu);
        vkc::result<vkc::input_kind> kind = vkc::detect_kind(data.data(), data.size(), name);
        vkc::result<vkc::screen> s = vkc::read_input(data.data(), data.size(), name, vkc::read_options{});
        (void)vkc::list_screens(data.data(), data.size(), name);
        std::string out(1, kind ? (char)*kind : (char)-1);
        out += s ? '1' : '0';
        out += s ? std::string((const char *)s->bytes, screen_size) : s.message;
        _exit(write(fds[1], out.data(), out.size()) == (ssize_t)out.size() ? 0 : 1);
    }
    close(fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        got.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        o.ended = std::string("killed by ") + strsignal(WTERMSIG(status)) +
                  (WTERMSIG(status) == SIGXCPU ? " (over the time)" : " (over the memory, or a crash)");
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.size() < 2)
        o.ended = "exited with " + std::to_string(WEXITSTATUS(status));
    if (!o.ended.empty())
        return o;
    o.kind = (signed char)got[0];
    o.read = got[1] == '1';
    if (o.read && got.size() == 2 + (size_t)screen_size)
        memcpy(o.screen.bytes, got.data() + 2, screen_size);
    else
        o.message = got.substr(2);
    return o;
}

} // namespace fixtures

#endif
