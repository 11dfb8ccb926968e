// KDE's thumbnails (Dolphin, the file dialogs): a KIO thumbnail plugin that
// gives the picture `vellumkit-convert --thumbnail` gives, for every type
// the freedesktop thumbnailer lists. KDE Frameworks 5 do not run
// .thumbnailer files, and pictures alone reach Qt's image plugins.
#include <KIO/ThumbnailCreator>
#include <KPluginFactory>

#include <QImage>

#include <algorithm>
#include <cstring>

#include "thumbnail.h"
#include "viewer.h"

namespace {

class ScreenThumbnail : public KIO::ThumbnailCreator {
    Q_OBJECT

public:
    ScreenThumbnail(QObject *parent, const QVariantList &args) : KIO::ThumbnailCreator(parent, args) {}

    KIO::ThumbnailResult create(const KIO::ThumbnailRequest &request) override
    {
        const QUrl url = request.url();
        if (!url.isLocalFile())
            return KIO::ThumbnailResult::fail();
        // The size a thumbnail service asks of --thumbnail: the square the
        // picture must fit in. Smaller ones are scaled down by KIO.
        const QSize want = request.targetSize();
        const int size = std::clamp(std::min(want.width(), want.height()), vkc::min_thumbnail_size,
                                    vkc::max_thumbnail_size);
        const vkc::result<vkc::rgb_image> img = vkv::file_thumbnail(url.toLocalFile().toStdString(), size);
        if (!img) {
            qWarning("vellumkit: %s: %s", qPrintable(url.toLocalFile()), img.message.c_str());
            return KIO::ThumbnailResult::fail();
        }
        QImage out(img->width, img->height, QImage::Format_RGB888);
        if (out.isNull())
            return KIO::ThumbnailResult::fail();
        for (int y = 0; y < img->height; y++)
            memcpy(out.scanLine(y), img->rgb.data() + (size_t)y * img->width * 3, (size_t)img->width * 3);
        return KIO::ThumbnailResult::pass(out);
    }
};

} // namespace

K_PLUGIN_CLASS_WITH_JSON(ScreenThumbnail, "vellumkitthumbnail.json")

#include "vellumkit_thumbnail.moc"
