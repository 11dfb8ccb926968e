// File names: the extension that names a file's kind, and a name with
// another extension.
#ifndef VELLUMKIT_CONVERT_FILE_NAME_H
#define VELLUMKIT_CONVERT_FILE_NAME_H

#include <string>

namespace vkc {

// The extension of a path's last part in lower case, without its dot; ""
// when it has none (".profile" has none).
std::string lower_extension(const std::string &path);

// `path` with its extension, if any, replaced by `extension` (no dot),
// in `folder` when that is not empty.
std::string with_extension(const std::string &path, const std::string &extension, const std::string &folder = "");

// "tape", "snapshot", "disk image", "archive" or "picture" when the
// extension of `path` names such a file, else null: a SCREEN$ is never
// written under such a name.
const char *kind_named_by_extension(const std::string &path);

} // namespace vkc

#endif
