// The native side of the page's benchmark (bench/bench_web.js): a file
// read as the page reads it (read_input from memory, with a dither), timed
// RUNS times after a warm-up; prints the median in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "read.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE RUNS DITHER(0..4)\n", argv[0]);
        return 2;
    }
    vkc::result<std::vector<unsigned char>> file = vkc::read_file(argv[1]);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", argv[1], file.message.c_str());
        return 1;
    }
    vkc::read_options o;
    o.import.dither = (vkc::dither_mode)std::clamp(std::atoi(argv[3]), 0, 4);
    const int runs = std::max(1, std::atoi(argv[2]));
    std::vector<double> us;
    for (int i = -3; i < runs; i++) {
        const auto t0 = std::chrono::steady_clock::now();
        vkc::result<vkc::screen> s = vkc::read_input(file->data(), file->size(), argv[1], o);
        const auto t1 = std::chrono::steady_clock::now();
        if (!s) {
            std::fprintf(stderr, "%s: %s\n", argv[1], s.message.c_str());
            return 1;
        }
        if (i >= 0)
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
    std::printf("%.0f\n", us[us.size() / 2]);
    return 0;
}
