#include "DesktopIdentity.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#ifndef Q_OS_WIN
#include "WindowIconPixels.h"
#endif

void useDesktopIdentity()
{
#ifndef Q_OS_WIN
    QGuiApplication::setDesktopFileName(QStringLiteral("ledpanel"));

    // From pixels compiled in (16 to 64 pixels): reading the PNGs here would
    // load every image format plugin before the window shows.
    QIcon icon;
    for (int index = 0; index < windowIconImageCount; ++index) {
        const WindowIconImage &image = windowIconImages[index];
        icon.addPixmap(QPixmap::fromImage(QImage(reinterpret_cast<const uchar *>(image.pixels), image.size,
                                                 image.size, image.size * 4, QImage::Format_ARGB32)));
    }
    QGuiApplication::setWindowIcon(icon);
#endif
}
