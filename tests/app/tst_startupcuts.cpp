// The start-up cut that must not change what the user gets: the window icon
// compiled in as pixels shows what the hicolor PNGs show, size by size.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QtTest>

#include "DesktopIdentity.h"

class TestStartupCuts : public QObject
{
    Q_OBJECT

private slots:
    void iconHasThePngsPixels_data();
    void iconHasThePngsPixels();
};

namespace {

// As a window sends it: through a pixmap, in non-premultiplied ARGB.
QImage asSent(const QPixmap &pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

} // namespace

void TestStartupCuts::iconHasThePngsPixels_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 24, 32, 48, 64})
        QTest::addRow("%dx%d", size, size) << size;
}

void TestStartupCuts::iconHasThePngsPixels()
{
#ifdef Q_OS_WIN
    QSKIP("On Windows the executable's icon resource is the window icon");
#endif
    QFETCH(int, size);
    useDesktopIdentity();
    const QString png = QFINDTESTDATA(QStringLiteral("../../src/resources/hicolor/%1x%1/apps/ledpanel.png").arg(size));
    const QImage decoded(png);
    QVERIFY2(!decoded.isNull(), qPrintable(png));

    const QIcon icon = QGuiApplication::windowIcon();
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage shown = asSent(icon.pixmap(QSize(size, size)));
    QCOMPARE(shown.size(), QSize(size, size));
    QCOMPARE(shown, asSent(QPixmap::fromImage(decoded)));
}

QTEST_MAIN(TestStartupCuts)
#include "tst_startupcuts.moc"
