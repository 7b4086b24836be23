// The start-up cuts that must not change what the user gets: the window icon
// compiled in as pixels shows what the hicolor PNGs show, size by size; and
// the xcb platform plugin is loaded early only where Qt takes xcb itself.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QtTest>

#include <optional>
#include <vector>

#include "DesktopIdentity.h"
#include "StartupTuning.h"

class TestStartupCuts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // A function ending in _data supplies the rows for the test of the same name without that
    // ending.
    void iconHasThePngsPixels_data();
    void iconHasThePngsPixels();
    void xcbOnlyWhereQtChoosesIt_data();
    void xcbOnlyWhereQtChoosesIt();
    void cleanup();

private:
    // The platform variables as the test started, unset ones as nullopt.
    std::vector<std::optional<QByteArray>> m_savedVariables;
};

namespace {

// As a window sends it: through a pixmap, in non-premultiplied ARGB.
QImage asSent(const QPixmap &pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

// The order is shared: the rows of xcbOnlyWhereQtChoosesIt and m_savedVariables are matched to
// these names by index, so a change here must be made in the rows too.
const char *const PlatformVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM",
                                         "QT_PLUGIN_PATH"};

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
    // Sets the application's window icon, which is read back below.
    useDesktopIdentity();
    // Both %1 take the same number, so 24 gives the folder 24x24.
    const QString png = QFINDTESTDATA(QStringLiteral("../src/resources/hicolor/%1x%1/apps/ledpanel.png").arg(size));
    const QImage decoded(png);
    QVERIFY2(!decoded.isNull(), qPrintable(png));

    const QIcon icon = QGuiApplication::windowIcon();
    // QIcon can scale a larger picture down to the size asked for, so the size must be listed as
    // available before the pixels are compared.
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage shown = asSent(icon.pixmap(QSize(size, size)));
    QCOMPARE(shown.size(), QSize(size, size));
    // The PNG takes the same way through a pixmap as the icon, so rounding of translucent pixels
    // in the conversion affects both sides alike.
    QCOMPARE(shown, asSent(QPixmap::fromImage(decoded)));
}

// Each row sets the variables in this order, "-" for unset:
// DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE, QT_QPA_PLATFORM, QT_PLUGIN_PATH.
void TestStartupCuts::xcbOnlyWhereQtChoosesIt_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("choosesXcb");

    QTest::newRow("X11 session") << QStringList{":0", "-", "x11", "-", "-"} << QStringList{} << true;
    QTest::newRow("DISPLAY alone") << QStringList{":0", "-", "-", "-", "-"} << QStringList{} << true;
    // "" sets the variable to an empty value, unlike "-", which removes it; both must give the
    // same answer.
    QTest::newRow("empty QT_QPA_PLATFORM is unset") << QStringList{":0", "-", "-", "", "-"} << QStringList{} << true;
    QTest::newRow("QT_QPA_PLATFORM=xcb") << QStringList{":0", "-", "-", "xcb", "-"} << QStringList{} << true;
    // An explicit xcb outweighs the Wayland variables, but not a missing display, as a row below
    // shows.
    QTest::newRow("xcb asked for on Wayland")
        << QStringList{":0", "wayland-0", "wayland", "xcb", "-"} << QStringList{} << true;
    QTest::newRow("no display") << QStringList{"-", "-", "-", "-", "-"} << QStringList{} << false;
    QTest::newRow("xcb asked for without a display") << QStringList{"-", "-", "-", "xcb", "-"} << QStringList{} << false;
    QTest::newRow("offscreen") << QStringList{":0", "-", "-", "offscreen", "-"} << QStringList{} << false;
    // A list counts as no even with xcb first in it.
    QTest::newRow("a list of platforms") << QStringList{":0", "-", "-", "xcb;wayland", "-"} << QStringList{} << false;
    QTest::newRow("Wayland with XWayland")
        << QStringList{":0", "wayland-0", "wayland", "-", "-"} << QStringList{} << false;
    QTest::newRow("WAYLAND_DISPLAY alone") << QStringList{":0", "wayland-0", "-", "-", "-"} << QStringList{} << false;
    QTest::newRow("Wayland session type alone") << QStringList{":0", "-", "wayland", "-", "-"} << QStringList{} << false;
    QTest::newRow("-platform argument") << QStringList{":0", "-", "x11", "-", "-"} << QStringList{"-platform", "offscreen"}
                                        << false;
    // A platform argument gives false even when it names xcb, and with one dash or two.
    QTest::newRow("--platform argument")
        << QStringList{":0", "-", "x11", "-", "-"} << QStringList{"--platform", "xcb"} << false;
    // With QT_PLUGIN_PATH set the answer is false, although the other variables match the first
    // row.
    QTest::newRow("a plugin folder of one's own") << QStringList{":0", "-", "x11", "-", "plugins"} << QStringList{}
                                                  << false;
}

void TestStartupCuts::xcbOnlyWhereQtChoosesIt()
{
    QFETCH(QStringList, variables);
    QFETCH(QStringList, arguments);
    QFETCH(bool, choosesXcb);

    // Every variable is either set or removed, so nothing from the tester's own session can sway a
    // row.
    for (int i = 0; i < variables.size(); ++i) {
        if (variables[i] == QLatin1String("-"))
            qunsetenv(PlatformVariables[i]);
        else
            qputenv(PlatformVariables[i], variables[i].toLocal8Bit());
    }
    // The storage owns the bytes that argv points into, so it is filled completely before the
    // pointers are taken and must outlive the call. The "-platform" row gives three entries:
    // LedPanel, -platform and offscreen.
    std::vector<QByteArray> storage{"LedPanel"};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());

    QCOMPARE(qtChoosesXcb(static_cast<int>(argv.size()), argv.data()), choosesXcb);
}

// Runs once before the first test, while the variables still have the values the process started
// with.
void TestStartupCuts::initTestCase()
{
    // An unset variable and an empty one are kept apart, so cleanup can restore either exactly.
    for (const char *name : PlatformVariables)
        m_savedVariables.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
}

// Runs after each row, also a failed one, so the environment is restored before the next begins.
void TestStartupCuts::cleanup()
{
    for (std::size_t i = 0; i < m_savedVariables.size(); ++i) {
        if (m_savedVariables[i])
            qputenv(PlatformVariables[i], *m_savedVariables[i]);
        else
            qunsetenv(PlatformVariables[i]);
    }
}

// The icon test needs a GUI application for its pixmaps. It is created before any test function
// runs, so the variables changed in the rows come too late to alter its own platform.
QTEST_MAIN(TestStartupCuts)
#include "tst_startupcuts.moc"
