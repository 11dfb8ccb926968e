// The one file type a gdk-pixbuf loader module reads: each module defines
// these (viewers/CMakeLists.txt writes them from desktop/vellumkit.xml).
#ifndef VELLUMKIT_VIEWERS_PIXBUF_TYPE_H
#define VELLUMKIT_VIEWERS_PIXBUF_TYPE_H

namespace vkv {

extern const char pixbuf_module_name[];
// Each ends with nullptr.
extern const char *const pixbuf_mime_types[];
extern const char *const pixbuf_extensions[];

} // namespace vkv

#endif
