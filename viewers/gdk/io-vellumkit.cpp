// The gdk-pixbuf loader: GTK viewers (Eye of GNOME, gThumb, Shotwell, ...)
// open our screen types through it. The converter's library reads and
// draws; this hands its pixels to gdk-pixbuf, with the two FLASH phases as
// an animation when the screen has FLASH. Each type is a module of its own
// (pixbuf_type.h), which reads the bytes as a file of that type.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "pixbuf_type.h"
#include "read.h"
#include "viewer.h"

namespace {

using frames = std::vector<vkc::rgb_image>;

void set_error(GError **error, GdkPixbufError code, const std::string &message)
{
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message.c_str());
}

GdkPixbuf *to_pixbuf(const vkc::rgb_image &img, GError **error)
{
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, img.width, img.height);
    if (!p) {
        set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the picture");
        return nullptr;
    }
    const int stride = gdk_pixbuf_get_rowstride(p);
    guchar *dst = gdk_pixbuf_get_pixels(p);
    for (int y = 0; y < img.height; y++)
        memcpy(dst + (size_t)y * stride, img.rgb.data() + (size_t)y * img.width * 3, (size_t)img.width * 3);
    return p;
}

// The frames as gdk-pixbuf wants them: the first as a picture, and all of
// them as a looping animation when there are two.
bool to_animation(const frames &f, GdkPixbuf **first, GdkPixbufAnimation **anim, GError **error)
{
    *first = to_pixbuf(f[0], error);
    *anim = nullptr;
    if (!*first)
        return false;
    if (f.size() < 2)
        return true;
    GdkPixbufSimpleAnim *a = gdk_pixbuf_simple_anim_new(f[0].width, f[0].height, 1000.0f / vkv::flash_phase_ms);
    gdk_pixbuf_simple_anim_add_frame(a, *first);
    for (size_t i = 1; i < f.size(); i++) {
        GdkPixbuf *p = to_pixbuf(f[i], error);
        if (!p) {
            g_object_unref(a);
            g_object_unref(*first);
            *first = nullptr;
            return false;
        }
        gdk_pixbuf_simple_anim_add_frame(a, p);
        g_object_unref(p);
    }
    gdk_pixbuf_simple_anim_set_loop(a, TRUE);
    *anim = GDK_PIXBUF_ANIMATION(a);
    return true;
}

bool read_frames(const std::vector<unsigned char> &data, frames *out, GError **error)
{
    // gdk-pixbuf gives no file name, only the module of the file's type:
    // the name is the type's. The bytes alone would leave the choice
    // between a SCREEN$ and a tape of its size to libspectrum's guess, and
    // 12288 bytes undecided (a Timex hi-colour .scr, a .mlt, a .mc).
    const std::string name = std::string("screen.") + vkv::pixbuf_extensions[0];
    vkc::result<frames> f = vkv::screen_frames(data.data(), data.size(), name);
    if (!f) {
        set_error(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, f.message);
        return false;
    }
    *out = std::move(*f);
    return true;
}

// A whole file, refused once it goes past the converter's input limit.
bool read_stream(FILE *f, frames *out, GError **error)
{
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > vkc::max_input_bytes) {
        set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, vkv::too_large_message());
        return false;
    }
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    while ((long long)data.size() < vkc::max_input_bytes) {
        const size_t want = std::min(sizeof buf, (size_t)(vkc::max_input_bytes - (long long)data.size()));
        const size_t n = fread(buf, 1, want, f);
        data.insert(data.end(), buf, buf + n);
        if (n < want)
            break;
    }
    if (ferror(f)) {
        set_error(error, GDK_PIXBUF_ERROR_FAILED, "cannot read the file");
        return false;
    }
    if ((long long)data.size() == vkc::max_input_bytes && getc(f) != EOF) {
        set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, vkv::too_large_message());
        return false;
    }
    return read_frames(data, out, error);
}

GdkPixbuf *load(FILE *f, GError **error)
{
    frames fr;
    if (!read_stream(f, &fr, error))
        return nullptr;
    return to_pixbuf(fr[0], error);
}

GdkPixbufAnimation *load_animation(FILE *f, GError **error)
{
    frames fr;
    if (!read_stream(f, &fr, error))
        return nullptr;
    GdkPixbuf *first;
    GdkPixbufAnimation *anim;
    if (!to_animation(fr, &first, &anim, error))
        return nullptr;
    if (!anim) {
        // One frame: an animation of it that says it is a still picture.
        GdkPixbufSimpleAnim *a = gdk_pixbuf_simple_anim_new(fr[0].width, fr[0].height, 1.0f);
        gdk_pixbuf_simple_anim_add_frame(a, first);
        anim = GDK_PIXBUF_ANIMATION(a);
    }
    g_object_unref(first);
    return anim;
}

// Loading in pieces (GdkPixbufLoader): the bytes are kept until the end,
// since a SCREEN$ is told by its whole length.
struct context {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    std::vector<unsigned char> data;
};

gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                    GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError **)
{
    return new context{size_func, prepared_func, updated_func, user_data, {}};
}

gboolean load_increment(gpointer data, const guchar *buf, guint size, GError **error)
{
    context *c = static_cast<context *>(data);
    if ((long long)size > vkc::max_input_bytes - (long long)c->data.size()) {
        set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, vkv::too_large_message());
        return FALSE;
    }
    c->data.insert(c->data.end(), buf, buf + size);
    return TRUE;
}

gboolean stop_load(gpointer data, GError **error)
{
    std::unique_ptr<context> c(static_cast<context *>(data));
    frames fr;
    if (!read_frames(c->data, &fr, error))
        return FALSE;
    int width = fr[0].width, height = fr[0].height;
    if (c->size_func) {
        // A size of 0 asks for the size alone (gdk_pixbuf_get_file_info).
        c->size_func(&width, &height, c->user_data);
        if (width == 0 || height == 0)
            return TRUE;
    }
    GdkPixbuf *first;
    GdkPixbufAnimation *anim;
    if (!to_animation(fr, &first, &anim, error))
        return FALSE;
    if (c->prepared_func)
        c->prepared_func(first, anim, c->user_data);
    if (c->updated_func)
        c->updated_func(first, 0, 0, fr[0].width, fr[0].height, c->user_data);
    if (anim)
        g_object_unref(anim);
    g_object_unref(first);
    return TRUE;
}

} // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module)
{
    module->load = load;
    module->load_animation = load_animation;
    module->begin_load = begin_load;
    module->stop_load = stop_load;
    module->load_increment = load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info)
{
    // No signature: a SCREEN$ has none, and gdk-pixbuf picks loaders by the
    // file type that the shared MIME database gives (by the name here).
    static GdkPixbufModulePattern signature[] = {{nullptr, nullptr, 0}};
    info->name = const_cast<gchar *>(vkv::pixbuf_module_name);
    info->signature = signature;
    info->domain = nullptr;
    info->description = const_cast<gchar *>("ZX Spectrum screen");
    info->mime_types = const_cast<gchar **>(vkv::pixbuf_mime_types);
    info->extensions = const_cast<gchar **>(vkv::pixbuf_extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar *>("MIT");
}
}
