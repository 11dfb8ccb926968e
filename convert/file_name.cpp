/*
 * Splits and rebuilds paths as text, without looking at the disk, and sorts a path into a broad
 * kind by looking up its lower-cased last extension in a fixed table.
 */
#include "file_name.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vkc {

std::string lower_extension(const std::string &path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    // The lambda takes unsigned char because tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

std::string with_extension(const std::string &path, const std::string &extension, const std::string &folder)
{
    std::filesystem::path p(path);
    if (!folder.empty())
        p = std::filesystem::path(folder) / p.filename();
    // Only the last extension goes, and the dot is added here: "a/b.tar.gz" with "png" and folder
    // "out" gives "out/b.tar.png".
    return p.replace_extension(extension).string();
}

const char *kind_named_by_extension(const std::string &path)
{
    // Entries must be lower case and without a dot to match. Unused slots are null, hence the test
    // of e before the comparison below.
    static const struct {
        const char *kind;
        const char *extensions[24];
    } kinds[] = {
        {"tape", {"tap", "tzx", "pzx", "csw", "blk", "wav", "spc", "sta", "ltp"}},
        {"snapshot", {"z80", "sna", "szx", "slt", "sp", "snp", "zx", "zx82", "sem", "sit", "zxs", "prg", "mgtsnp"}},
        {"disk image", {"trd", "scl", "dsk", "mgt", "img", "fdi", "udi", "td0", "opd", "opu", "d40", "d80", "mdr",
                        "hdf"}},
        {"archive", {"zip", "gz", "bz2", "rar", "7z", "xz", "zst", "tar", "tgz", "lzh", "lha", "arj"}},
        {"picture", {"png", "gif", "jpg", "jpeg", "bmp", "tga", "tif", "tiff", "webp", "ico", "pbm", "pgm", "ppm",
                     "pnm", "pcx", "pam", "xpm", "svg", "avif", "heic", "jxl"}},
    };
    std::string ext = lower_extension(path);
    if (ext.empty())
        return nullptr;
    for (const auto &k : kinds)
        for (const char *e : k.extensions)
            if (e && ext == e)
                return k.kind;
    return nullptr;
}

} // namespace vkc
