// Archives whose size asks for much work: a zip of 450,000 empty members
// (61 MiB, under the input limit; a million would be over it) and a gzip
// file of 2.7 MiB that inflates to 256 MiB. Each beside libarchive alone
// doing the whole of it: walking every header, inflating every byte. The
// converter stops at its bounds: 10,000 members, 64 MiB a member.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "read.h"

namespace {

using bytes = std::vector<unsigned char>;

la_ssize_t append(archive *, void *out, const void *data, size_t n)
{
    auto *b = (bytes *)out;
    b->insert(b->end(), (const unsigned char *)data, (const unsigned char *)data + n);
    return (la_ssize_t)n;
}

// A zip of `members` empty files, or a gzip file of `inflated` bytes: zeros
// with one byte set every 256, about 70 times smaller deflated.
bytes write_archive(bool zip, long members, long long inflated)
{
    archive *a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
        archive_write_set_options(a, "zip:compression=store");
    } else {
        archive_write_set_format_raw(a);
        archive_write_add_filter_gzip(a);
    }
    archive_write_set_bytes_in_last_block(a, 1);
    bytes out;
    archive_write_open(a, &out, nullptr, append, nullptr);
    archive_entry *e = archive_entry_new();
    char name[16];
    for (long i = 0; i < members; i++) {
        archive_entry_clear(e);
        snprintf(name, sizeof name, "%lx", i);
        archive_entry_set_pathname(e, name);
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, 0);
        archive_write_header(a, e);
    }
    if (!zip) {
        archive_entry_clear(e);
        archive_entry_set_pathname(e, "data");
        archive_entry_set_filetype(e, AE_IFREG);
        archive_write_header(a, e);
        bytes chunk(1 << 20, 0);
        for (size_t i = 0; i < chunk.size(); i += 256)
            chunk[i] = (unsigned char)(i >> 8 | 1);
        for (long long done = 0; done < inflated; done += (long long)chunk.size())
            archive_write_data(a, chunk.data(), chunk.size());
    }
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// libarchive alone, to the end: every header, every byte.
void library_alone(const bytes &data, bool zip)
{
    archive *a = archive_read_new();
    if (zip) {
        archive_read_support_format_zip_streamable(a);
    } else {
        archive_read_support_filter_gzip(a);
        archive_read_support_format_raw(a);
    }
    archive_read_open_memory(a, data.data(), data.size());
    archive_entry *e;
    static char buf[1 << 16];
    while (archive_read_next_header(a, &e) == ARCHIVE_OK)
        while (archive_read_data(a, buf, sizeof buf) > 0) {
        }
    archive_read_free(a);
}

void measure(benchmark::State &state, const bytes &data, bool zip, const char *name)
{
    for (auto _ : state) {
        vkc::result<vkc::screen> s = vkc::read_input(data.data(), data.size(), name, vkc::read_options{});
        if (s)
            state.SkipWithError("read");
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); i++)
        library_alone(data, zip);
    const double b =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / (double)state.iterations();
    state.counters["base_ms"] = b * 1e3;
    state.counters["MiB"] = (double)data.size() / (1 << 20);
}

void BM_archive_many_members(benchmark::State &state)
{
    static const bytes zip = write_archive(true, 450000, 0);
    measure(state, zip, true, "many.zip");
}

void BM_archive_gzip_bomb(benchmark::State &state)
{
    static const bytes gz = write_archive(false, 0, 256ll << 20);
    measure(state, gz, false, "bomb.scr.gz");
}

} // namespace

BENCHMARK(BM_archive_many_members)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_archive_gzip_bomb)->Iterations(5)->Unit(benchmark::kMillisecond);
