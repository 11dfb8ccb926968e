// Asks KDE's thumbnail service for previews, as Dolphin does: a
// KIO::PreviewJob over the files, run by KIO's thumbnail worker with the
// plugins it finds on QT_PLUGIN_PATH. It knows nothing of our plugin.
//   kio_preview SIZE FILE...   one line a file: "FILE WxH" for a preview,
//                              "FILE failed" for none
// The worker writes the previews it makes into the freedesktop cache
// (XDG_CACHE_HOME/thumbnails). Exit status 0 once every file is answered.
#include <KFileItem>
#include <KIO/PreviewJob>

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <map>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        fprintf(stderr, "usage: kio_preview SIZE FILE...\n");
        return 2;
    }
    const int size = atoi(argv[1]);
    KFileItemList items;
    for (int i = 2; i < argc; i++)
        items.append(KFileItem(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]))));
    std::map<QString, QString> answers;
    // The plugins Dolphin enables unless told otherwise.
    const QStringList plugins = KIO::PreviewJob::defaultPlugins();
    KIO::PreviewJob *job = KIO::filePreview(items, QSize(size, size), &plugins);
    // The service's own limit on a local file's size is not ours to test.
    job->setIgnoreMaximumSize(true);
    QObject::connect(job, &KIO::PreviewJob::gotPreview, [&](const KFileItem &item, const QPixmap &p) {
        answers[item.localPath()] = QString("%1x%2").arg(p.width()).arg(p.height());
    });
    QObject::connect(job, &KIO::PreviewJob::failed,
                     [&](const KFileItem &item) { answers[item.localPath()] = QStringLiteral("failed"); });
    int status = 0;
    QObject::connect(job, &KJob::result, [&](KJob *j) {
        if (j->error()) {
            fprintf(stderr, "error: %s\n", qPrintable(j->errorString()));
            status = 1;
        }
        app.quit();
    });
    // A worker that never answers is a failure, not a hang.
    QTimer::singleShot(60000, [&] {
        fprintf(stderr, "error: no answer in 60 s\n");
        status = 1;
        app.quit();
    });
    app.exec();
    for (const KFileItem &item : items) {
        const auto a = answers.find(item.localPath());
        printf("%s %s\n", qPrintable(item.localPath()), a == answers.end() ? "unanswered" : qPrintable(a->second));
        if (a == answers.end())
            status = 1;
    }
    return status;
}
