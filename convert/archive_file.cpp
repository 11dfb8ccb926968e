// Archives through libarchive: zip, gzip and bzip2, one member at a time,
// each read as a file of its own.
#include <algorithm>
#include <cstring>
#include <optional>

#include <sys/mman.h>

#include <archive.h>
#include <archive_entry.h>

#include "archive_file.h"

#include "picture.h"
#include "recognise.h"

namespace vkc {
namespace readers {

bool archive_signature(const unsigned char *data, size_t size)
{
    return (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) || (size >= 3 && memcmp(data, "BZh", 3) == 0) ||
           (size >= 4 && (memcmp(data, "PK\x03\x04", 4) == 0 || memcmp(data, "PK\x05\x06", 4) == 0));
}

namespace {

struct archive_ptr {
    archive *a = archive_read_new();
    ~archive_ptr() { archive_read_free(a); }
};

std::string library_message(archive *a, const char *otherwise)
{
    const char *m = archive_error_string(a);
    return m && *m ? m : otherwise;
}

// A gzip or bzip2 file's one member: the file's name without its folder
// and its last extension, so that game.tzx.gz holds game.tzx.
std::string inner_name(const std::string &name)
{
    std::string base = name.substr(name.find_last_of('/') + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        base.erase(dot);
    return base.empty() ? "data" : base;
}

// A member's bytes, in pages of their own that the kernel moves as they
// grow (mremap): growing never holds a second copy, and one buffer serves
// every member in turn.
class member_buffer {
    unsigned char *p = nullptr;
    size_t used = 0, room = 0;

public:
    member_buffer() = default;
    member_buffer(const member_buffer &) = delete;
    member_buffer &operator=(const member_buffer &) = delete;
    ~member_buffer()
    {
        if (p)
            munmap(p, room);
    }
    const unsigned char *data() const { return p; }
    size_t size() const { return used; }
    void clear() { used = 0; }
    // false when the system gives no more memory.
    bool reserve(size_t n)
    {
        if (n <= room)
            return true;
#ifdef __EMSCRIPTEN__
        // No mremap in the browser: new pages, and the bytes copied over.
        void *q = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (q == MAP_FAILED)
            return false;
        if (p) {
            memcpy(q, p, used);
            munmap(p, room);
        }
#else
        void *q = p ? mremap(p, room, n, MREMAP_MAYMOVE)
                    : mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (q == MAP_FAILED)
            return false;
#endif
        p = (unsigned char *)q;
        room = n;
        return true;
    }
    bool append(const unsigned char *d, size_t n, size_t most)
    {
        if (used + n > room && !reserve(std::min(std::max({room * 2, used + n, (size_t)1 << 20}), most)))
            return false;
        memcpy(p + used, d, n);
        used += n;
        return true;
    }
};

// A member's name as messages show it: its control characters (a
// terminal's escapes among them) as '?'.
std::string shown(const std::string &name)
{
    std::string out = name;
    for (char &c : out)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

} // namespace

result<bool> for_each_member(const unsigned char *data, size_t size, const std::string &name,
                             const member_visitor &each)
{
    const bool zip = size >= 2 && data[0] == 'P';
    archive_ptr owner;
    archive *a = owner.a;
    if (zip) {
        // Member after member from the front: the central directory at the
        // end is not needed, nor trusted.
        archive_read_support_format_zip_streamable(a);
    } else {
        if (data[0] == 'B')
            archive_read_support_filter_bzip2(a);
        else
            archive_read_support_filter_gzip(a);
        archive_read_support_format_raw(a);
        archive_read_support_format_empty(a);
    }
    if (archive_read_open_memory(a, data, size) != ARCHIVE_OK)
        return error{(zip ? "bad archive" : inner_name(name) + ": cannot be inflated") + ": " +
                         library_message(a, "cannot be read"),
                     error_kind::damaged};
    member_buffer member;
    unsigned char chunk[1 << 16];
    const std::string no_memory = "cannot be held: out of memory";
    long long entries = 0, inflated = 0;
    bool any = false;
    for (;;) {
        archive_entry *e = nullptr;
        const int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN && !zip)
            return error{inner_name(name) + ": cannot be inflated: " + library_message(a, "corrupt or cut short"),
                         error_kind::damaged};
        if (r < ARCHIVE_WARN)
            return error{"bad archive: " + library_message(a, "cannot be read"), error_kind::damaged};
        if (++entries > max_archive_members)
            return error{"more than " + std::to_string(max_archive_members) + " members; the rest is not read",
                         error_kind::too_large};
        std::string member_name = inner_name(name);
        if (zip) {
            const char *p = archive_entry_pathname(e);
            member_name = p ? p : "";
        }
        const std::string who = member_name.empty() ? "member " + std::to_string(entries) : shown(member_name);
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > max_input_bytes)
            return error{who + ": too large (" + std::to_string((long long)archive_entry_size(e)) +
                             " bytes inflated; the limit is " + mib(max_input_bytes) + "); not inflated",
                         error_kind::too_large};
        // The zip reader consumes its input exactly as it inflates: the
        // bytes consumed since the header are the member's compressed
        // size so far. A gzip or bzip2 file is its member.
        const long long start = zip ? archive_filter_bytes(a, -1) : 0;
        member.clear();
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0 && !member.reserve((size_t)archive_entry_size(e)))
            return error{who + ": " + no_memory, error_kind::internal};
        for (;;) {
            const la_ssize_t n = archive_read_data(a, chunk, sizeof chunk);
            if (n == 0)
                break;
            if (n < 0)
                return error{who + ": cannot be inflated: " + library_message(a, "corrupt or cut short"),
                             error_kind::damaged};
            const long long have = (long long)member.size() + n;
            if (have > max_input_bytes)
                return error{who + ": inflates past " + mib(max_input_bytes) + "; refused", error_kind::too_large};
            const long long packed = std::max(archive_filter_bytes(a, -1) - start, 1ll);
            // Below a mebibyte no ratio hurts: a blank 128K snapshot
            // inflates 1600 times out of bzip2.
            if (have > archive_ratio_floor && have > max_archive_ratio * packed)
                return error{who + ": inflates more than " + std::to_string(max_archive_ratio) +
                                 " times its compressed size; refused",
                             error_kind::too_large};
            inflated += n;
            if (inflated > max_archive_inflated)
                return error{"inflates past " + mib(max_archive_inflated) + " in all; the rest is not read",
                             error_kind::too_large};
            if (!member.append(chunk, (size_t)n, (size_t)max_input_bytes))
                return error{who + ": " + no_memory, error_kind::internal};
        }
        if (archive_entry_filetype(e) != AE_IFREG)
            continue;
        any = true;
        if (!each(member_name, member.data(), member.size()))
            return true;
    }
    if (!any)
        return error{"an empty archive", error_kind::missing};
    return true;
}

namespace {

// The screens of one member read as a file of its own, and the one
// `wanted` (counted from 1) when the member holds that many.
struct member_reading {
    std::vector<tape_screen> screens;
    std::optional<screen> chosen;
};

result<member_reading> read_member(const unsigned char *data, size_t size, const std::string &name, int wanted,
                                   const read_options &options)
{
    result<identified> k = identify(data, size, name);
    if (!k)
        return k.failure();
    if (k->kind == input_kind::archive)
        return error{"an archive inside an archive is not opened"};
    member_reading out;
    read_options o = options;
    o.index = 1;
    const bool listed = k->kind == input_kind::tape || k->kind == input_kind::disk ||
                        k->kind == input_kind::disk_file || k->kind == input_kind::snapshot;
    if (listed) {
        result<std::vector<tape_screen>> found = list_screens(data, size, name);
        if (!found)
            return found.failure();
        out.screens = *found;
        if (wanted < 1 || (size_t)wanted > found->size())
            return out;
        o.index = wanted;
    } else {
        out.screens.push_back(tape_screen{
            1, -1, "", -1, "", k->kind == input_kind::picture ? std::string(k->picture) + " picture" : "SCREEN$ file"});
        // Counted, not wanted: a picture counts once it decodes.
        if (wanted != 1 && k->kind == input_kind::picture) {
            result<rgb_image> img = decode_picture(data, size, name);
            if (!img)
                return img.failure();
            return out;
        }
    }
    result<screen> s = read_input(data, size, name, o);
    if (!s)
        return s.failure();
    if (listed || wanted == 1)
        out.chosen = *s;
    return out;
}

// Why members gave no screen, the first few of them.
struct refusals {
    std::string text;
    int count = 0;
    void add(const std::string &member, const std::string &why)
    {
        if (++count <= 3)
            text += (text.empty() ? "" : "; ") + member + ": " + why;
        else if (count == 4)
            text += "; ...";
    }
    std::string none() const { return "no screen in this archive" + (text.empty() ? "" : " (" + text + ")"); }
};

} // namespace

result<screen> archive_screen(const unsigned char *data, size_t size, const std::string &name,
                              const read_options &options)
{
    int seen = 0;
    std::optional<screen> got;
    refusals refused;
    result<bool> walked =
        for_each_member(data, size, name, [&](const std::string &member, const unsigned char *d, size_t n) {
            const std::string who = member.empty() ? "a member" : shown(member);
            // Only the member that holds the wanted screen is read whole.
            result<member_reading> m = read_member(d, n, member, options.index - seen, options);
            if (!m) {
                refused.add(who, m.message);
                return true;
            }
            if (m->chosen) {
                got = m->chosen;
                return false;
            }
            seen += (int)m->screens.size();
            return true;
        });
    if (got)
        return *got;
    if (!walked)
        return walked.failure();
    if (seen > 0)
        return error{"no screen " + std::to_string(options.index) + " in this archive (it has " + std::to_string(seen) +
                         ")",
                     error_kind::missing};
    return error{refused.none()};
}

result<std::vector<tape_screen>> archive_screens(const unsigned char *data, size_t size, const std::string &name)
{
    std::vector<tape_screen> out;
    refusals refused;
    result<bool> walked =
        for_each_member(data, size, name, [&](const std::string &member, const unsigned char *d, size_t n) {
            const std::string who = member.empty() ? "a member" : shown(member);
            result<member_reading> m = read_member(d, n, member, 0, read_options{});
            if (!m) {
                refused.add(who, m.message);
                return true;
            }
            for (tape_screen t : m->screens) {
                t.index = (int)out.size() + 1;
                t.member = who;
                out.push_back(t);
            }
            return true;
        });
    if (!walked)
        return walked.failure();
    if (out.empty())
        return error{refused.none()};
    return out;
}

} // namespace readers
} // namespace vkc
