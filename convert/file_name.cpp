/*
 * Edits names purely as text through std::filesystem::path, so the files need not exist.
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
    // Taken as unsigned char because tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

std::string with_extension(const std::string &path, const std::string &extension, const std::string &folder)
{
    std::filesystem::path p(path);
    // Folders in `path` are dropped: "a/b.png" in "out" becomes "out/b.png".
    if (!folder.empty())
        p = std::filesystem::path(folder) / p.filename();
    return p.replace_extension(extension).string();
}

} // namespace vkc
