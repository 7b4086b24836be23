#include "DesktopIdentity.h"

#include <QGuiApplication>
#include <QIcon>

void useDesktopIdentity()
{
#ifndef Q_OS_WIN
    QGuiApplication::setDesktopFileName(QStringLiteral("ledpanel"));

    // The hicolor theme's PNGs, compiled in (linux/CMakeLists.txt): Qt reads
    // PNG without an image plugin.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/hicolor/%1x%1/apps/ledpanel.png").arg(size), QSize(size, size));
    QGuiApplication::setWindowIcon(icon);
#endif
}
