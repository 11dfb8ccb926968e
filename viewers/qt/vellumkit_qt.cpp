/*
 * Tells Qt which devices hold a screen and hands out the decoded frames one by one.
 * VellumkitPlugin accepts its own format keys outright and probes the content when no format is
 * given; create() then ties a ScreenHandler to the device. The handler puts off decoding until a
 * query needs frames: load() drains the device once and keeps every frame in memory, and reading
 * or jumping only moves an index over them.
 */
#include "vellumkit_qt.h"

#include <QFileDevice>
#include <QImage>
#include <QtGlobal>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "read.h"
#include "viewer.h"
#include "viewer_types.h"

namespace {

const char *const keys[] = {VKV_QT_KEYS};

// Only the format is folded to lower case, so the keys themselves must be in lower case to match.
bool is_our_format(const QByteArray &format)
{
    const QByteArray f = format.toLower();
    return std::any_of(std::begin(keys), std::end(keys), [&](const char *k) { return f == k; });
}

std::string device_name(QIODevice *device)
{
    // A QBuffer or a socket is no QFileDevice and gets the empty name.
    if (QFileDevice *f = qobject_cast<QFileDevice *>(device))
        return f->fileName().toStdString();
    return "";
}

// A file whose name gives Qt no format is probed by its content, whole,
// when it is small enough to take at a glance; every screen is.
constexpr qint64 max_probe_bytes = 1 << 20;

bool probe(QIODevice *device)
{
    if (device->isSequential())
        return false;
    const qint64 size = device->size() - device->pos();
    if (size <= 0 || size > max_probe_bytes)
        return false;
    // Peeking leaves the position where it was, so load() can later read the same bytes from the
    // start. A short peek is refused, since the length is part of how a screen is told.
    const QByteArray head = device->peek(size);
    // Told as the converter tells it, by content first and name second.
    return head.size() == size &&
           vkv::is_screen(reinterpret_cast<const unsigned char *>(head.constData()), head.size(), device_name(device));
}

// Qt's readers have no way to say why a file failed: it goes to Qt's log.
bool refuse(QIODevice *device, const std::string &why)
{
    const std::string name = device_name(device);
    // The false it returns lets load() log and fail in one statement.
    qWarning("vellumkit: %s%s%s", name.c_str(), name.empty() ? "" : ": ", why.c_str());
    return false;
}

class ScreenHandler : public QImageIOHandler {
public:
    bool canRead() const override
    {
        load();
        return loaded && next < (int)frames.size();
    }

    bool read(QImage *image) override
    {
        load();
        if (!loaded || next >= (int)frames.size())
            return false;
        const vkc::rgb_image &f = frames[next++];
        QImage out(f.width, f.height, QImage::Format_RGB888);
        if (out.isNull())
            return false;
        // Row by row, since QImage pads rows to a multiple of 4 bytes and the source has no
        // padding: at a width of 318 a row is 954 bytes there and 956 here.
        for (int y = 0; y < f.height; y++)
            memcpy(out.scanLine(y), f.rgb.data() + (size_t)y * f.width * 3, (size_t)f.width * 3);
        *image = out;
        return true;
    }

    bool supportsOption(ImageOption option) const override
    {
        if (option == Size)
            return true;
        if (option == Animation) {
            // After a failed load the frames stay empty, so the answer is no.
            load();
            return frames.size() > 1;
        }
        return false;
    }

    QVariant option(ImageOption option) const override
    {
        if (option == Size && load())
            return QSize(frames[0].width, frames[0].height);
        if (option == Animation)
            return supportsOption(Animation);
        return QVariant();
    }

    int imageCount() const override { return load() ? (int)frames.size() : 0; }
    // To Qt, -1 means loop for ever.
    int loopCount() const override { return load() && frames.size() > 1 ? -1 : 0; }
    int nextImageDelay() const override { return load() && frames.size() > 1 ? vkv::flash_phase_ms : 0; }
    // The index names the frame to come: this gives -1 before the first read and 0 after it.
    int currentImageNumber() const override { return next - 1; }

    bool jumpToImage(int number) override
    {
        if (!load() || number < 0 || number >= (int)frames.size())
            return false;
        // Going back needs no rewind of the device, as the decoded frames are kept.
        next = number;
        return true;
    }

    bool jumpToNextImage() override { return jumpToImage(next); }

private:
    // The whole device, read once, at most the converter's input limit.
    bool load() const
    {
        if (tried)
            return loaded;
        // Set before any way out, so a failure is final too: the device may be used up by then.
        // The device must therefore be set before the first query.
        tried = true;
        QIODevice *d = device();
        if (!d || !d->isReadable())
            return false;
        if (!d->isSequential() && d->size() - d->pos() > vkc::max_input_bytes)
            return refuse(d, vkv::too_large_message());
        std::vector<unsigned char> data;
        char buf[65536];
        while ((long long)data.size() < vkc::max_input_bytes) {
            const qint64 want = std::min<qint64>(sizeof buf, vkc::max_input_bytes - (long long)data.size());
            const qint64 n = d->read(buf, want);
            if (n <= 0)
                break;
            data.insert(data.end(), buf, buf + n);
        }
        // A stream of exactly the limit is accepted; only a byte beyond it is refused.
        if ((long long)data.size() == vkc::max_input_bytes && !d->atEnd())
            return refuse(d, vkv::too_large_message());
        // Without a file name, one of our types' (the format Qt chose us by)
        // keeps a SCREEN$ from being taken as a tape of its size.
        std::string name = device_name(d);
        if (name.empty())
            name = "screen." + format().toLower().toStdString();
        vkc::result<std::vector<vkc::rgb_image>> f = vkv::screen_frames(data.data(), data.size(), name);
        if (!f)
            return refuse(d, f.message);
        // Reached only on success, and screen_frames() gives at least one frame, so frames[0]
        // exists once loaded is true.
        frames = std::move(*f);
        loaded = true;
        return true;
    }

    mutable bool tried = false, loaded = false;
    mutable std::vector<vkc::rgb_image> frames;
    int next = 0;
};

} // namespace

QImageIOPlugin::Capabilities VellumkitPlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    // The device is not looked at here and may be null; bad content shows up later, in load().
    if (is_our_format(format))
        return CanRead;
    if (!format.isEmpty() || !device || !device->isOpen() || !device->isReadable())
        return {};
    return probe(device) ? CanRead : Capabilities();
}

QImageIOHandler *VellumkitPlugin::create(QIODevice *device, const QByteArray &format) const
{
    ScreenHandler *h = new ScreenHandler;
    h->setDevice(device);
    h->setFormat(format.isEmpty() ? QByteArray(keys[0]) : format);
    return h;
}
