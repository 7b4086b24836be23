// The window icon compiled in as pixels shows what the hicolor PNGs it was
// decoded from show, size by size.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QtTest>

#include "DesktopIdentity.h"

class TestWindowIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void iconHasThePngsPixels_data();
    void iconHasThePngsPixels();
};

namespace {

// As a window sends it: through a pixmap, in non-premultiplied ARGB.
QImage asSent(const QPixmap &pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

} // namespace

void TestWindowIcon::initTestCase()
{
#ifdef Q_OS_WIN
    QSKIP("On Windows the executable's icon resource is the window icon");
#endif
    useDesktopIdentity();
}

void TestWindowIcon::iconHasThePngsPixels_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 24, 32, 48, 64})
        QTest::addRow("%dx%d", size, size) << size;
}

void TestWindowIcon::iconHasThePngsPixels()
{
    QFETCH(int, size);
    const QString png = QFINDTESTDATA(QStringLiteral("../src/resources/hicolor/%1x%1/apps/ledpanel.png").arg(size));
    const QImage decoded(png);
    QVERIFY2(!decoded.isNull(), qPrintable(png));

    const QIcon icon = QGuiApplication::windowIcon();
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage shown = asSent(icon.pixmap(QSize(size, size)));
    QCOMPARE(shown.size(), QSize(size, size));
    QCOMPARE(shown, asSent(QPixmap::fromImage(decoded)));
}

QTEST_MAIN(TestWindowIcon)
#include "tst_windowicon.moc"
