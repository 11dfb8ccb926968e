// The Qt image plugin: Gwenview, Okular and KDE's thumbnails (Dolphin) open
// our screen types through it. The converter's library reads and draws;
// this hands its pixels to Qt, with the two FLASH phases as an animation
// when the screen has FLASH.
#ifndef VELLUMKIT_VIEWERS_QT_H
#define VELLUMKIT_VIEWERS_QT_H

#include <QImageIOPlugin>

class VellumkitPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "vellumkit.json")

public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};

#endif
