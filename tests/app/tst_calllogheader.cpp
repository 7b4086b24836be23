// The call log's header with text from outside in it: arguments, paths and
// the system's name cannot end a line or start one, valid UTF-8 stays
// readable; and the library's " -> real path" only for a real link, with a
// Windows path's separators either way.

#include <QDir>
#include <QtTest>

#include "CallLogHeader.h"
#include "OutsideText.h"

// Compares the text that goes into the call log's header with exact expected strings. Table-driven
// tests feed single byte strings and pairs of paths to the escaping and link-detection functions.
// The later tests then pass hostile text through the functions that build whole header lines, to
// show that the escaping reaches the finished output. No state is shared between the tests, so
// each can run alone.
class TestCallLogHeader : public QObject
{
    Q_OBJECT

private slots:
    void outsideTextIsEscaped_data();
    void outsideTextIsEscaped();
    void arrowOnlyForALink_data();
    void arrowOnlyForALink();
    void argumentsCannotForgeALine();
    void libraryPathIsEscaped();
};

void TestCallLogHeader::outsideTextIsEscaped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain ASCII") << QByteArray("-style fusion") << "-style fusion";
    QTest::newRow("valid UTF-8 stays") << QByteArray("/home/jürgen/Käfer €") << "/home/jürgen/Käfer €";
    QTest::newRow("4-byte UTF-8 stays") << QByteArray("lamp \xf0\x9f\x92\xa1") << "lamp \xf0\x9f\x92\xa1";
    QTest::newRow("newline") << QByteArray("a\n+1 ms  OpenDevice(index=0) -> 1")
                             << "a\\x0a+1 ms  OpenDevice(index=0) -> 1";
    QTest::newRow("carriage return and tab") << QByteArray("a\rb\tc") << "a\\x0db\\x09c";
    QTest::newRow("escape and DEL") << QByteArray("\x1b[2J\x7f") << "\\x1b[2J\\x7f";
    // The literal is split because b is a hex digit: written together, \x85b would be read as one
    // escape too large for a char.
    QTest::newRow("NEL, a C1 control") << QByteArray("a\xc2\x85" "b") << "a\\xc2\\x85b";
    QTest::newRow("line and paragraph separators") << QByteArray("a\xe2\x80\xa8" "b\xe2\x80\xa9")
                                                   << "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9";
    QTest::newRow("invalid bytes") << QByteArray("bad\xff\xfe.log") << "bad\\xff\\xfe.log";
    // 0xc3 needs a continuation byte from 0x80 to 0xbf, and "(" is 0x28. Only the lead byte is
    // escaped; the "(" must not be swallowed with it.
    QTest::newRow("a lead byte without its continuation") << QByteArray("\xc3(") << "\\xc3(";
    QTest::newRow("a sequence cut at the end") << QByteArray("x\xe2\x82") << "x\\xe2\\x82";
    // The two bytes would decode to 0x2f, a slash, but UTF-8 permits only the shortest form, so
    // they count as invalid.
    QTest::newRow("an overlong slash") << QByteArray("\xc0\xaf") << "\\xc0\\xaf";
    // The bits give 0xD800, a surrogate, which UTF-8 may not encode.
    QTest::newRow("an encoded surrogate") << QByteArray("\xed\xa0\x80") << "\\xed\\xa0\\x80";
    // The bits give 0x110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << "\\xf4\\x90\\x80\\x80";
}

// The second comparison also requires a backslash to pass through unchanged: if it were escaped,
// \x0a would grow with every pass.
void TestCallLogHeader::outsideTextIsEscaped()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(shownFromOutside(bytes), shown);
    // Escaping what is shown changes nothing more.
    QCOMPARE(shownFromOutside(shown.toUtf8()), shown);
}

void TestCallLogHeader::arrowOnlyForALink_data()
{
    QTest::addColumn<QString>("loadedAs");
    QTest::addColumn<QString>("realPath");
    // The style travels as an int, which needs no metatype declaration; arrowOnlyForALink() casts
    // it back to PathStyle.
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("link");

    const int posix = int(PathStyle::Posix);
    const int windows = int(PathStyle::Windows);
    QTest::newRow("Linux, the file itself") << "/usr/lib/a.so" << "/usr/lib/a.so" << posix << false;
    QTest::newRow("Linux, a link") << "/usr/lib/ledpanel/a.so" << "/opt/k/a.so" << posix << true;
    QTest::newRow("Linux, case counts") << "/usr/lib/A.so" << "/usr/lib/a.so" << posix << true;
    QTest::newRow("Linux, a backslash is a name's") << "/x\\a.so" << "/x/a.so" << posix << true;
    // Both sides must come to the same absolute path: the relative one is taken from the current
    // folder and its "./" dropped.
    QTest::newRow("Linux, a relative folder on LD_LIBRARY_PATH")
        << "lib/./a.so" << QDir::currentPath() + "/lib/a.so" << posix << false;
    QTest::newRow("Linux, a relative link") << "lib/a.so" << "/opt/k/a.so" << posix << true;
    QTest::newRow("Windows, backslashes against slashes")
        << "Z:\\ledpanel\\Korvane_LEDDriver_SDK.dll" << "Z:/ledpanel/Korvane_LEDDriver_SDK.dll" << windows << false;
    QTest::newRow("Windows, another case") << "z:\\LedPanel\\korvane_leddriver_sdk.dll"
                                           << "Z:/ledpanel/Korvane_LEDDriver_SDK.dll" << windows << false;
    QTest::newRow("Windows, a link") << "C:\\ledpanel\\Korvane_LEDDriver_SDK.dll"
                                     << "D:/maker/Korvane_LEDDriver_SDK.dll" << windows << true;
}

void TestCallLogHeader::arrowOnlyForALink()
{
    QFETCH(QString, loadedAs);
    QFETCH(QString, realPath);
    QFETCH(int, style);
    QFETCH(bool, link);
    QCOMPARE(loadedThroughALink(loadedAs, realPath, PathStyle(style)), link);
}

// A newline in an argument (Qt's -title, say) would otherwise put a line into
// the header that reads as a call.
void TestCallLogHeader::argumentsCannotForgeALine()
{
    const QStringList lines = callLogHeader({"LedPanel", "-title", "x\n+1 ms  OpenDevice(index=0) -> 1  [1 \xc2\xb5s]",
                                             "--call-log=bad\xff.log"},
                                            QDateTime::currentDateTime(), {"the loader passed over /a\n/b"});
    // The count catches an argument that becomes an extra list entry, the loop below a line break
    // left inside an entry.
    QCOMPARE(lines.size(), 5);
    for (const QString &line : lines)
        QVERIFY2(!line.contains('\n') && !line.contains('\r'), qPrintable(line));
    QVERIFY2(lines[1].endsWith(": LedPanel -title x\\x0a+1 ms  OpenDevice(index=0) -> 1  [1 µs] "
                               "--call-log=bad\\xff.log"),
             qPrintable(lines[1]));
    QCOMPARE(lines[4], "driver library search: the loader passed over /a\\x0a/b");
}

void TestCallLogHeader::libraryPathIsEscaped()
{
    DriverLibraryFile library;
    // The raw bytes are set beside the decoded name because decoding as UTF-8 loses an invalid
    // 0xff; the expected \xff can then come only from the bytes.
    library.loadedAsBytes = "/tmp/a\nb\xff/libKorvane_LEDDriver_SDK.so";
    library.loadedAs = QFile::decodeName(library.loadedAsBytes);
    library.realPath = library.loadedAs;
    QCOMPARE(describeDriverLibrary(library),
             "driver library: /tmp/a\\x0ab\\xff/libKorvane_LEDDriver_SDK.so, not the bundled simulator");
    // An empty real path means the file could not be resolved, and the arrow then points to "(no
    // such file)".
    library.realPath.clear();
    QCOMPARE(describeDriverLibrary(library),
             "driver library: /tmp/a\\x0ab\\xff/libKorvane_LEDDriver_SDK.so -> (no such file), not the bundled simulator");
}

// Only text is tested, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestCallLogHeader)
#include "tst_calllogheader.moc"
