// Reads pictures through gdk-pixbuf alone, as a GTK viewer does, and writes
// what it got as a PPM. It knows nothing of our loader: gdk-pixbuf finds it
// by GDK_PIXBUF_MODULE_FILE and the file type.
//   pixbuf_read formats                   each format: name, then its types
//   pixbuf_read file FILE OUT.ppm         gdk_pixbuf_new_from_file
//   pixbuf_read loader TYPE FILE OUT.ppm  a GdkPixbufLoader for TYPE, fed in pieces
//   pixbuf_read anim FILE PREFIX          the animation: "static", or each
//                                         frame to PREFIX-N.ppm and its delay
//   pixbuf_read endless TYPE              zeros fed to a loader for TYPE until
//                                         it refuses; prints the bytes taken
// Exit status 1 with "error: ..." when gdk-pixbuf gives an error.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fail(GError *e)
{
    printf("error: %s\n", e ? e->message : "(no message)");
    if (e)
        g_error_free(e);
    return 1;
}

bool write_ppm(GdkPixbuf *p, const std::string &path)
{
    const int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p);
    const int n = gdk_pixbuf_get_n_channels(p), stride = gdk_pixbuf_get_rowstride(p);
    const guchar *px = gdk_pixbuf_read_pixels(p);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            fwrite(px + (size_t)y * stride + (size_t)x * n, 1, 3, f);
    return fclose(f) == 0;
}

std::vector<unsigned char> slurp(const char *path)
{
    std::vector<unsigned char> data;
    if (FILE *f = fopen(path, "rb")) {
        unsigned char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            data.insert(data.end(), buf, buf + n);
        fclose(f);
    }
    return data;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    GError *e = nullptr;
    if (cmd == "formats" && argc == 2) {
        GSList *formats = gdk_pixbuf_get_formats();
        for (GSList *l = formats; l; l = l->next) {
            GdkPixbufFormat *f = static_cast<GdkPixbufFormat *>(l->data);
            gchar *name = gdk_pixbuf_format_get_name(f);
            gchar **types = gdk_pixbuf_format_get_mime_types(f);
            printf("%s", name);
            for (gchar **t = types; *t; t++)
                printf(" %s", *t);
            printf("\n");
            g_strfreev(types);
            g_free(name);
        }
        g_slist_free(formats);
        return 0;
    }
    if (cmd == "file" && argc == 4) {
        GdkPixbuf *p = gdk_pixbuf_new_from_file(argv[2], &e);
        if (!p)
            return fail(e);
        const bool ok = write_ppm(p, argv[3]);
        g_object_unref(p);
        return ok ? 0 : 2;
    }
    if (cmd == "loader" && argc == 5) {
        GdkPixbufLoader *l = gdk_pixbuf_loader_new_with_mime_type(argv[2], &e);
        if (!l)
            return fail(e);
        const std::vector<unsigned char> data = slurp(argv[3]);
        bool ok = true;
        for (size_t at = 0; ok && at < data.size(); at += 1000)
            ok = gdk_pixbuf_loader_write(l, data.data() + at, std::min<size_t>(1000, data.size() - at), &e);
        if (!ok) {
            gdk_pixbuf_loader_close(l, nullptr);
            g_object_unref(l);
            return fail(e);
        }
        if (!gdk_pixbuf_loader_close(l, &e)) {
            g_object_unref(l);
            return fail(e);
        }
        GdkPixbuf *p = gdk_pixbuf_loader_get_pixbuf(l);
        ok = p && write_ppm(p, argv[4]);
        g_object_unref(l);
        return ok ? 0 : 2;
    }
    if (cmd == "anim" && argc == 4) {
        GdkPixbufAnimation *a = gdk_pixbuf_animation_new_from_file(argv[2], &e);
        if (!a)
            return fail(e);
        if (gdk_pixbuf_animation_is_static_image(a)) {
            printf("static\n");
            const bool ok = write_ppm(gdk_pixbuf_animation_get_static_image(a), std::string(argv[3]) + "-0.ppm");
            g_object_unref(a);
            return ok ? 0 : 2;
        }
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GTimeVal t = {1000, 0};
        GdkPixbufAnimationIter *it = gdk_pixbuf_animation_get_iter(a, &t);
        // Three frames: the two phases and the first again, as it loops.
        for (int i = 0; i < 3; i++) {
            const int delay = gdk_pixbuf_animation_iter_get_delay_time(it);
            printf("frame %d delay %d\n", i, delay);
            if (!write_ppm(gdk_pixbuf_animation_iter_get_pixbuf(it),
                           std::string(argv[3]) + "-" + std::to_string(i) + ".ppm"))
                return 2;
            if (delay < 0)
                break;
            g_time_val_add(&t, delay * 1000L);
            gdk_pixbuf_animation_iter_advance(it, &t);
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_unref(it);
        g_object_unref(a);
        return 0;
    }
    if (cmd == "endless" && argc == 3) {
        GdkPixbufLoader *l = gdk_pixbuf_loader_new_with_mime_type(argv[2], &e);
        if (!l)
            return fail(e);
        const std::vector<unsigned char> piece(1 << 20, 0);
        long long taken = 0;
        // Stops at 1 GiB: a loader that takes that much has no limit.
        while (taken < (1ll << 30) && gdk_pixbuf_loader_write(l, piece.data(), piece.size(), &e))
            taken += piece.size();
        gdk_pixbuf_loader_close(l, nullptr);
        g_object_unref(l);
        printf("taken %lld\n", taken);
        return fail(e);
    }
    fprintf(stderr, "usage: see the comment at the top of pixbuf_read.cpp\n");
    return 2;
}
