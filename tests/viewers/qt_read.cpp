// Reads pictures through Qt alone (QImageReader), as Gwenview, Okular and
// KDE's thumbnails do, and writes what it got as a PPM. It knows nothing of
// our plugin: Qt finds it by QT_PLUGIN_PATH.
//   qt_read types                        supported MIME types, then formats
//   qt_read file FILE OUT.ppm [FORMAT]   QImageReader on the file
//   qt_read bytes FILE OUT.ppm [FORMAT]  on the bytes alone, with no name
//   qt_read anim FILE PREFIX             every frame to PREFIX-N.ppm, and
//                                        the count, delay and loop count
//   qt_read endless FORMAT               an endless stream of zeros; prints
//                                        the bytes the reader took
// Exit status 1 with "error: ..." when Qt cannot read the picture.
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstring>

namespace {

bool write_ppm(const QImage &image, const QString &path)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    FILE *f = fopen(path.toLocal8Bit().constData(), "wb");
    if (!f)
        return false;
    fprintf(f, "P6\n%d %d\n255\n", rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); y++)
        fwrite(rgb.constScanLine(y), 1, (size_t)rgb.width() * 3, f);
    return fclose(f) == 0;
}

int read_one(QImageReader &reader, const QString &out)
{
    QImage image;
    if (!reader.read(&image)) {
        printf("error: %s\n", reader.errorString().toLocal8Bit().constData());
        return 1;
    }
    return write_ppm(image, out) ? 0 : 2;
}

// Zeros for ever, counted, as a pipe would give them.
class Endless : public QIODevice {
public:
    qint64 given = 0;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 65536 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        if (given >= (1ll << 30)) // a reader that takes 1 GiB has no limit
            return -1;
        memset(data, 0, max);
        given += max;
        return max;
    }
    qint64 writeData(const char *, qint64) override { return -1; }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString cmd = a.size() > 1 ? a[1] : QString();
    if (cmd == "types" && a.size() == 2) {
        for (const QByteArray &t : QImageReader::supportedMimeTypes())
            printf("mime %s\n", t.constData());
        for (const QByteArray &f : QImageReader::supportedImageFormats())
            printf("format %s\n", f.constData());
        return 0;
    }
    if (cmd == "file" && (a.size() == 4 || a.size() == 5)) {
        QImageReader reader(a[2], a.size() == 5 ? a[4].toLatin1() : QByteArray());
        return read_one(reader, a[3]);
    }
    if (cmd == "bytes" && (a.size() == 4 || a.size() == 5)) {
        QFile f(a[2]);
        if (!f.open(QIODevice::ReadOnly))
            return 2;
        QBuffer buffer;
        buffer.setData(f.readAll());
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, a.size() == 5 ? a[4].toLatin1() : QByteArray());
        return read_one(reader, a[3]);
    }
    if (cmd == "anim" && a.size() == 4) {
        QImageReader reader(a[2]);
        printf("animation %d count %d delay %d loops %d\n", reader.supportsAnimation(), reader.imageCount(),
               reader.nextImageDelay(), reader.loopCount());
        for (int i = 0; reader.canRead(); i++) {
            const int status = read_one(reader, a[3] + "-" + QString::number(i) + ".ppm");
            if (status)
                return status;
            printf("frame %d\n", i);
        }
        return 0;
    }
    if (cmd == "endless" && a.size() == 3) {
        Endless device;
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device, a[2].toLatin1());
        QImage image;
        const bool ok = reader.read(&image);
        printf("taken %lld\n", (long long)device.given);
        if (ok)
            return 0;
        printf("error: %s\n", reader.errorString().toLocal8Bit().constData());
        return 1;
    }
    fprintf(stderr, "usage: see the comment at the top of qt_read.cpp\n");
    return 2;
}
