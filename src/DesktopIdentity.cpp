#include "DesktopIdentity.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>

void useDesktopIdentity()
{
#ifndef Q_OS_WIN
    QGuiApplication::setDesktopFileName(QStringLiteral("ledpanel"));

    // The hicolor PNGs compiled in (16 to 64 pixels, packaging/linux/CMakeLists.txt):
    // Qt reads PNG without an image plugin.
    const QDir sizes(QStringLiteral(":/hicolor"));
    QIcon icon;
    for (const QString &size : sizes.entryList(QDir::Dirs))
        icon.addFile(sizes.filePath(size + QStringLiteral("/apps/ledpanel.png")));
    QGuiApplication::setWindowIcon(icon);
#endif
}
