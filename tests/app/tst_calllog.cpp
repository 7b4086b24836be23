// The call log: each button's calls as the log shows them, a field that
// stops a handler, the file log, the bound on kept lines, and the log window
// beside the main window.

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCursor>

#if defined(Q_OS_LINUX)
#include <sys/mount.h>
#include <sys/resource.h>
#endif

#include "CallLog.h"
#include "CallLogWindow.h"
#include "ProcessSignals.h"
#include "TestSupport.h"

// Clicks the form's buttons against a fake driver and compares what the process-wide CallLog then
// holds with the expected text, first as bare lines, then in a file, then in the log window. The
// log is a single object that outlives each test, so init() empties it and gives it a known
// one-line header before each data row, and cleanup() detaches its file. Window tests build a
// TForm1 first, because the log window is opened for a form and goes with it. Tests that need a
// result or a box closer set it up before the click that uses it.
class TestCallLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachButtonLogsItsCalls_data();
    void eachButtonLogsItsCalls();
    void eachLineHasItsTimeAndDuration();
    void theTimeIsInMillisecondsAndTheDurationInMicroseconds();
    void aFieldThatStopsAHandlerIsLogged_data();
    void aFieldThatStopsAHandlerIsLogged();
    void theFileHasTheHeaderThenEveryLine();
    void keepsTheNewestLinesAndCountsTheDropped();
    void ctrlLOpensAndActivatesTheWindow();
    void itIsNotKeptAboveTheFormAndGoesWithIt();
    void placedBesideTheFormWhereThereIsRoom_data();
    void placedBesideTheFormWhereThereIsRoom();
    void theLibraryLineIsInView();
    void entriesArriveWithoutTakingTheActivation();
    void aScrolledUpPlaceIsKept();
    void clearEmptiesTheWindowButKeepsTheHeader();
    void clearForgetsTheDroppedCount();
    void savesTheLinesAsUtf8();
    void aSaveThatFailsSaysWhy_data();
    void aSaveThatFailsSaysWhy();
    void copyGivesTheSelectionsLinesWithNewlines();
    void itsControlsFitAtTheScaleInUse();

private:
    // One folder serves the whole run, so files stay from one test to the next. The tests
    // therefore use different file names in it, and a step that creates something must bear
    // finding it there already.
    QTemporaryDir m_folder;
};

namespace {

// A line without its time before and its duration after.
QString callPart(const QString &line)
{
    // The call is captured lazily because the duration is optional: a greedy capture would run to
    // the end and take the duration with it. "+12 ms  InitDevices() -> 3  [45 µs]" gives
    // "InitDevices() -> 3", and a plain entry without the bracket is captured whole.
    static const QRegularExpression frame(QStringLiteral("^\\+\\d+ ms  (.*?)(  \\[\\d+ \u00b5s\\])?$"));
    const QRegularExpressionMatch match = frame.match(line);
    // A line without the frame comes back marked, not empty, so a comparison with it fails and
    // shows the offending line.
    return match.hasMatch() ? match.captured(1) : QStringLiteral("unframed: ") + line;
}

// The log's lines without their frames, leaving out the notes of the
// conventions 32-bit Windows calls showed (one per function and process,
// checked by the Windows sessions, tests/windows-gui/session.py).
QStringList loggedCalls()
{
    // The order of the log is kept, so comparing this list with the expected one also checks the
    // order of the calls.
    QStringList calls;
    for (const QString &line : CallLog::instance().lines())
        if (!callPart(line).startsWith(QLatin1String("note: ")))
            calls << callPart(line);
    return calls;
}

// Finds the button by object name, which lets a data row name it as text. A name the form lacks
// gives null, and the callers here do not check for it.
QAbstractButton *button(TForm1 &form, const QString &name) { return form.findChild<QAbstractButton *>(name); }

// Searches by accessible name, not by the caption shown. It returns the first match or null, so
// callers verify the pointer before they click.
QPushButton *logButton(CallLogWindow &window, const QString &accessibleName)
{
    for (QPushButton *button : window.findChildren<QPushButton *>())
        if (button->accessibleName() == accessibleName)
            return button;
    return nullptr;
}

QLabel *droppedLabel(CallLogWindow &window) { return window.findChild<QLabel *>(QStringLiteral("CallLogDropped")); }

} // namespace

// Runs once, before the first test. A write past RLIMIT_FSIZE raises SIGXFSZ on Linux, whose
// default action ends the process, so without this step the size limit row would take the whole
// test program down.
void TestCallLog::initTestCase()
{
    // As the program does first: a write past the size limit fails with EFBIG.
    kvusb::installProcessSignals();
}

// Qt Test calls this before each test and before each row of a data-driven one, so rows may count
// on an empty log and on exactly one header line.
void TestCallLog::init()
{
    resetProgramState();
    CallLog::instance().clear();
    CallLog::instance().setHeader({QStringLiteral("header line")});
}

// Runs after a failed test too. Detaching the file here keeps a later test's entries out of
// calls.log, even when the test that attached it returned early.
void TestCallLog::cleanup()
{
    CallLog::instance().stopAppendingToFile();
    verifyNoWindowLeftOpen();
}

// A row holds the button's object name, the driver function without its common prefix, the result
// the fake is to return, and the lines expected. No row changes a field, so the channels, currents
// and profiles in the expected text are those the form starts with.
void TestCallLog::eachButtonLogsItsCalls_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("logged");

    // The lambda's parameters give each value its column's type, which lets a row write its
    // expected lines as a braced list; << could not take one.
    const auto row = [](const char *name, const char *button, const char *function, int result,
                        const QStringList &logged) { QTest::newRow(name) << button << function << result << logged; };
    row("Initialize Devices", "InitButton", "InitDevices", 3, {"InitDevices() -> 3"});
    row("Open First Device", "OpenDeviceButton", "OpenDevice", 7, {"OpenDevice(index=0) -> 7"});
    row("Get Serial Number", "GetSerialNoButton", "SerialNumber", 0,
        {"SerialNumber(handle=0, buffer=set, size=32) -> 0 serial=\"KV-FAKE-9\""});
    // The same click as the row above with a failing result: the log must then leave out the
    // serial text, although the fake still has bytes set for it.
    row("Get Serial Number failing", "GetSerialNoButton", "SerialNumber", -2,
        {"SerialNumber(handle=0, buffer=set, size=32) -> -2"});
    row("Get Channel No.", "GetChannelButton", "DeviceChannels", 4, {"DeviceChannels(handle=0) -> 4"});
    row("Get Module Type", "GetModuleTypeButton", "DeviceModuleType", 9, {"DeviceModuleType(handle=0) -> 9"});
    row("Set Mode", "SetModeButton", "SetMode", -3, {"SetMode(handle=0, channel=1, mode=0) -> -3"});
    // Two calls from one click. Only the first is told to fail, and the second must still be made
    // and logged, so -6 from SetNormalPara does not end the handler.
    row("Normal Set", "NormalSetButton", "SetNormalPara", -6,
        {"SetNormalPara(handle=0, channel=1, normal={max=1000, set=10}) -> -6",
         "SetNormalCurrent(handle=0, channel=1, current=10) -> 0"});
    row("Strobe Set", "StrobeSetButton", "SetStrobePara", 0,
        {"SetStrobePara(handle=0, channel=1, strobe={max=3500, repeat=1, profile=[200/500000, 5/500000, 0/0]}) -> 0"});
    row("Trigger Set", "TriggerSetButton", "SetTriggerPara", 0,
        {"SetTriggerPara(handle=0, channel=1, trigger={max=3500, polarity=1, profile=[100/200, 50/2000, 0/0]}) -> 0"});
    row("Reset Device", "ResetButton", "ResetDevice", 0, {"ResetDevice(handle=0) -> 0"});
    row("Store Para", "StoreButton", "StorePara", -8, {"StorePara(handle=0) -> -8"});
    row("Restore Factory Para", "RestoreButton", "RestoreDefault", 0, {"RestoreDefault(handle=0) -> 0"});
    row("Get Load Voltage", "GetVoltageButton", "GetLoadVoltage", 3050, {"GetLoadVoltage(handle=0, channel=1) -> 3050"});
    row("OK", "CloseButton", "CloseDevice", 5, {"CloseDevice(handle=0) -> 5"});
}

void TestCallLog::eachButtonLogsItsCalls()
{
    QFETCH(QString, button);
    QFETCH(QString, function);
    QFETCH(int, result);
    QFETCH(QStringList, logged);

    // The result is planted under the full function name before the form exists, so it also holds
    // for a call made while the form is being built or shown.
    FakeDriver::setResult(QStringLiteral("KVUSB_LEDDriver") + function, result);
    FakeDriver::setSerialBytes("KV-FAKE-9");
    TForm1 form;
    QVERIFY(showActive(form));
    // The :: is needed because QFETCH has declared a local QString named button, which hides the
    // helper function.
    click(::button(form, button));
    // Compared before the form is closed, so whatever closing it may log stays out of the
    // comparison.
    QCOMPARE(loggedCalls(), logged);
    form.close();
}

void TestCallLog::eachLineHasItsTimeAndDuration()
{
    TForm1 form;
    QVERIFY(showActive(form));
    click(form.InitButton);
    click(form.GetChannelButton);
    QCOMPARE(loggedCalls().size(), 2);
    static const QRegularExpression line(QStringLiteral("^\\+(\\d+) ms  \\S.* -> 0  \\[\\d+ \u00b5s\\]$"));
    static const QRegularExpression note(QStringLiteral("^\\+(\\d+) ms  note: "));
    qint64 previous = 0;
    for (const QString &text : CallLog::instance().lines()) {
        if (note.match(text).hasMatch())
            continue;
        const QRegularExpressionMatch match = line.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        // Equal stamps are allowed: two calls can fall within the same millisecond, so the times
        // may stand still but must not go back.
        QVERIFY(match.captured(1).toLongLong() >= previous);
        previous = match.captured(1).toLongLong();
    }
    form.close();
}

void TestCallLog::theTimeIsInMillisecondsAndTheDurationInMicroseconds()
{
    CallLog &log = CallLog::instance();
    static const QRegularExpression stamp(QStringLiteral("^\\+(\\d+) ms  "));
    QElapsedTimer between;
    // Started before the first entry and read after the second, so the measured span encloses the
    // distance between the two stamps and can serve as its upper bound.
    between.start();
    log.addLine(QStringLiteral("first"));
    // Time must pass between the two entries for their stamps to differ.
    QTest::qWait(40);
    log.addLine(QStringLiteral("second"));
    const qint64 measured = between.elapsed();
    const qint64 first = stamp.match(log.lines().front()).captured(1).toLongLong();
    const qint64 second = stamp.match(log.lines().back()).captured(1).toLongLong();
    // The extra millisecond allows for stamps cut to whole milliseconds. Entries at 10.9 and 51.0
    // ms are stamped 10 and 51, which is 41 apart, while a timer that ran for 40.1 ms reads 40.
    QVERIFY2(second - first >= 40 && second - first <= measured + 1,
             qPrintable(QStringLiteral("%1 ms apart, %2 ms measured").arg(second - first).arg(measured)));

    // Drives the log directly with a made-up duration. More than a second is used to show that the
    // figure stays in microseconds and is not turned into a larger unit.
    log.beginCall("ResetDevice(handle=1)");
    log.endCall("-> 0", std::chrono::microseconds(1234567));
    QCOMPARE(callPart(log.lines().back()), QStringLiteral("ResetDevice(handle=1) -> 0"));
    QVERIFY2(log.lines().back().endsWith(QStringLiteral("  [1234567 \u00b5s]")), qPrintable(log.lines().back()));
}

// The texts are near misses as well as plain errors: "1e3" would pass as a floating-point number
// but not as an integer, and the tab must be escaped in the log so that it cannot pass for a
// space.
void TestCallLog::aFieldThatStopsAHandlerIsLogged_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");

    QTest::newRow("channel of Set Mode") << "SetModeButton" << "CurrentChannelEdit" << "1x"
                                         << "SetModeButton stopped: CurrentChannelEdit \"1x\" is not an integer; nothing sent";
    QTest::newRow("set current of Normal Set")
        << "NormalSetButton" << "INormalSetEdit" << "1e3"
        << "NormalSetButton stopped: INormalSetEdit \"1e3\" is not an integer; nothing sent";
    QTest::newRow("polarity of Trigger Set, a control character")
        << "TriggerSetButton" << "PolarityEdit" << "1\t"
        << "TriggerSetButton stopped: PolarityEdit \"1\\x09\" is not an integer; nothing sent";
    QTest::newRow("empty channel of Get Load Voltage")
        << "GetVoltageButton" << "CurrentChannelEdit" << ""
        << "GetVoltageButton stopped: CurrentChannelEdit \"\" is not an integer; nothing sent";
}

void TestCallLog::aFieldThatStopsAHandlerIsLogged()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, logged);

    TForm1 form;
    QVERIFY(showActive(form));
    form.findChild<QLineEdit *>(field)->setText(text);
    // In place before the click, since the box that must be closed comes from that click.
    ModalBoxCloser closer;
    click(::button(form, button));
    QTRY_VERIFY(closer.box().seen);
    // The box keeps its own text; the log names the button and the field.
    QCOMPARE(closer.box().text, QStringLiteral("'%1' is not a valid integer value.").arg(text));
    QCOMPARE(loggedCalls(), QStringList{logged});
    // The log could be silent about a call that was made, so the fake is asked as well: the field
    // must be refused before the driver is reached.
    QVERIFY(FakeDriver::calls().isEmpty());
    form.close();
}

void TestCallLog::theFileHasTheHeaderThenEveryLine()
{
    QVERIFY(m_folder.isValid());
    const QString path = m_folder.filePath(QStringLiteral("calls.log"));
    {
        // The inner scope closes the file, which puts its line on disk before the log opens the
        // same path. That line must survive, as the log appends and does not truncate.
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier run's line\n");
    }
    QString reason;
    QVERIFY(CallLog::instance().appendToFile(path.toStdString(), &reason));
    TForm1 form;
    QVERIFY(showActive(form));
    click(form.InitButton);
    form.CurrentChannelEdit->setText(QStringLiteral("bad"));
    ModalBoxCloser closer;
    click(form.SetModeButton);
    QTRY_VERIFY(closer.box().seen);
    form.close();

    // Read while the log has not yet been told to stop appending, which happens in cleanup().
    // Lines must therefore reach the file as they are logged, not only when it is closed.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList expected{QStringLiteral("an earlier run's line"), QStringLiteral("# header line")};
    for (const QString &line : CallLog::instance().lines())
        expected << line;
    // The file ends with a newline, so split() yields one empty last element, and the expected
    // list gets an empty string to match it.
    QCOMPARE(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')), expected << QString());
}

void TestCallLog::keepsTheNewestLinesAndCountsTheDropped()
{
    CallLog &log = CallLog::instance();
    // Adds the numbers from 0 up, five more than the log keeps. Entries 0 to 4 are dropped and "5"
    // becomes the oldest one left.
    for (std::size_t i = 0; i < CallLog::KeptLines + 5; ++i)
        log.addLine(QString::number(i));
    QCOMPARE(log.lines().size(), CallLog::KeptLines);
    QCOMPARE(log.droppedLines(), std::uint64_t(5));
    QCOMPARE(callPart(log.lines().front()), QStringLiteral("5"));

    TForm1 form;
    CallLogWindow &window = showCallLogWindow(form, false);
    QCOMPARE(droppedLabel(window)->text(), QStringLiteral("5 older entries dropped"));
    // One text block per kept line, plus one for the header line, which does not count towards the
    // limit.
    QCOMPARE(window.view()->blockCount(), static_cast<int>(CallLog::KeptLines) + 1);
    // With the log full, an entry arriving at an open window must push an old one out there too:
    // the block count stays the same while the dropped count goes from 5 to 6.
    log.addLine(QStringLiteral("one more"));
    QCOMPARE(window.view()->blockCount(), static_cast<int>(CallLog::KeptLines) + 1);
    QCOMPARE(droppedLabel(window)->text(), QStringLiteral("6 older entries dropped"));
    window.close();
}

void TestCallLog::ctrlLOpensAndActivatesTheWindow()
{
    TForm1 form;
    installCallLogShortcut(form);
    QVERIFY(showActive(form));
    click(form.InitButton);
    // The log fills without a window. None exists until the shortcut is used, and the window must
    // then also show what was logged before it was opened.
    QVERIFY(!callLogWindowOf(form));
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    CallLogWindow *window = callLogWindowOf(form);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QStringList shown{QStringLiteral("# header line")};
    for (const QString &line : CallLog::instance().lines())
        shown << line;
    QCOMPARE(window->text(), shown.join(QLatin1Char('\n')));
    window->close();
    QVERIFY(!window->isVisible());
    form.close();
}

void TestCallLog::itIsNotKeptAboveTheFormAndGoesWithIt()
{
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    // A QPointer turns null when its object is destroyed, which lets the last check see that the
    // window went with the form at the end of the inner scope.
    QPointer<CallLogWindow> window;
    {
        TForm1 form;
        QVERIFY(showActive(form));
        window = &showCallLogWindow(form, false);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // No transient parent: the window system keeps an owned window above
        // its owner, even when the owner is activated.
        QVERIFY(window->windowHandle());
        QCOMPARE(window->windowHandle()->transientParent(), nullptr);
        QVERIFY(window->isWindow());
        // Closing the form ends the program's event loop though the log
        // window is open (1 from the timer when it does not).
        QTimer notEnded;
        notEnded.setSingleShot(true);
        connect(&notEnded, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        notEnded.start(5000);
        // Queued so that the close happens inside exec(). Closed before it, the form would send
        // its last-window signal with no event loop running to be ended by it.
        QTimer::singleShot(0, &form, &QWidget::close);
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(lastClosed.count(), 1);
        window->close();
    }
    QVERIFY(window.isNull());
}

void TestCallLog::placedBesideTheFormWhereThereIsRoom_data()
{
    QTest::addColumn<QRect>("form");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QRect>("placed");

    const QRect form(199, 118, 561, 460);
    const QSize wanted(800, 500);
    // The form's right edge is at 199 + 561 = 760, which leaves 1920 - 760 = 1160 px: enough for
    // the wanted 800, with the tops aligned at 118.
    QTest::newRow("room on the right") << form << QRect(0, 0, 1920, 1040) << wanted << QRect(760, 118, 800, 500);
    // The form ends at 1300 + 561 = 1861, which leaves 59 px on the right. On the left there are
    // 1300, so the window starts at 1300 - 800 = 500 and touches the form.
    QTest::newRow("room on the left only")
        << QRect(1300, 118, 561, 460) << QRect(0, 0, 1920, 1040) << wanted << QRect(500, 118, 800, 500);
    // The smallest width still accepted: 1360 - 760 = 600. The last row has 599 on each side,
    // since 599 + 561 = 1160 and 1759 - 1160 = 599, and gets no place.
    QTest::newRow("exactly 600 px on the right, the width cut to them")
        << form << QRect(0, 0, 1360, 1040) << wanted << QRect(760, 118, 600, 500);
    QTest::newRow("taller than the screen below the form: moved up, cut")
        << QRect(199, 500, 561, 460) << QRect(0, 0, 1920, 700) << QSize(800, 900) << QRect(760, 0, 800, 700);
    QTest::newRow("1024x768: 264 px free, the system's place") << form << QRect(0, 0, 1024, 768) << wanted << QRect();
    QTest::newRow("599 px free on each side")
        << QRect(599, 100, 561, 460) << QRect(0, 0, 1759, 1040) << wanted << QRect();
}

void TestCallLog::placedBesideTheFormWhereThereIsRoom()
{
    QFETCH(QRect, form);
    QFETCH(QRect, available);
    QFETCH(QSize, wanted);
    QFETCH(QRect, placed);

    // An empty rectangle in the data stands for "no place found", which the function reports by
    // returning no value.
    QCOMPARE(placeBesideOwner(form, available, wanted).value_or(QRect()), placed);
}

void TestCallLog::theLibraryLineIsInView()
{
    const QString library = QStringLiteral("driver library: /opt/korvane/a/rather/long/folder/name/for/the/maker/"
                                           "libKorvane_LEDDriver_SDK.so, 210976 bytes, modified "
                                           "2026-12-25T15:33:08Z, not the bundled simulator");
    CallLog::instance().setHeader({QStringLiteral("LedPanel call log"), library});
    TForm1 form;
    CallLogWindow &window = showCallLogWindow(form, false);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *label = window.findChild<QLabel *>(QStringLiteral("CallLogLibrary"));
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), library);
    // Longer than the window is wide, and wrapped within it, so that its end
    // is in view: the window keeps its width, the label its whole height.
    QVERIFY(label->fontMetrics().horizontalAdvance(library) > window.width());
    QVERIFY(label->minimumSizeHint().width() <= window.width());
    QVERIFY(label->geometry().right() < window.width());
    QVERIFY(label->height() >= 2 * label->fontMetrics().lineSpacing());
    window.close();

    CallLog::instance().setHeader({QStringLiteral("no library line")});
    CallLogWindow other;
    // isHidden() reads the label's own state. This window is never shown, so isVisible() would be
    // false for the label whether or not it had been hidden.
    QVERIFY(other.findChild<QLabel *>(QStringLiteral("CallLogLibrary"))->isHidden());
}

void TestCallLog::entriesArriveWithoutTakingTheActivation()
{
    TForm1 form;
    QVERIFY(showActive(form));
    form.GetChannelButton->setFocus();
    CallLogWindow &window = showCallLogWindow(form, false);
    // Qt's offscreen platform activates every window it shows, whatever it
    // was asked; what matters here is that an entry arriving moves nothing.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Hands the activation back to the form, so that the check below can tell whether the new
    // entry takes it away.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Calls click() on the button instead of sending mouse events, so the click itself moves
    // neither focus nor activation.
    form.GetChannelButton->click();
    QTRY_VERIFY(window.text().endsWith(CallLog::instance().lines().back()));
    QVERIFY(form.isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), form.GetChannelButton);
    window.close();
    form.close();
}

void TestCallLog::aScrolledUpPlaceIsKept()
{
    // Enough entries to overflow the view. Without a scroll range, value and maximum would both be
    // 0 and the checks would prove nothing.
    for (int i = 0; i < 500; ++i)
        CallLog::instance().addLine(QString::number(i));
    TForm1 form;
    CallLogWindow &window = showCallLogWindow(form, false);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = window.view()->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    CallLog::instance().addLine(QStringLiteral("at the end"));
    QCOMPARE(bar->value(), bar->maximum());
    // Leaves the end, so the next entry must not pull the view down. The window follows new
    // entries only while its bar stands at the maximum, as the check before this showed.
    bar->setValue(10);
    CallLog::instance().addLine(QStringLiteral("while scrolled up"));
    QCOMPARE(bar->value(), 10);
    window.close();
}

void TestCallLog::clearEmptiesTheWindowButKeepsTheHeader()
{
    CallLog::instance().addLine(QStringLiteral("an entry"));
    TForm1 form;
    CallLogWindow &window = showCallLogWindow(form, false);
    QVERIFY(window.text().endsWith(QStringLiteral("an entry")));
    const auto buttons = window.findChildren<QPushButton *>();
    const auto clear = std::find_if(buttons.begin(), buttons.end(),
                                    [](QPushButton *b) { return b->accessibleName() == QLatin1String("Clear the log"); });
    QVERIFY(clear != buttons.end());
    (*clear)->click();
    QCOMPARE(window.text(), QStringLiteral("# header line"));
    // The button must empty the log itself, not just the text on view, or a window opened later
    // would bring the entries back.
    QVERIFY(CallLog::instance().lines().empty());
    window.close();
}

void TestCallLog::clearForgetsTheDroppedCount()
{
    CallLog &log = CallLog::instance();
    for (std::size_t i = 0; i < CallLog::KeptLines + 3; ++i)
        log.addLine(QString::number(i));
    TForm1 form;
    CallLogWindow &window = showCallLogWindow(form, false);
    QCOMPARE(droppedLabel(window)->text(),
             QStringLiteral("3 older entries dropped"));
    QPushButton *clear = logButton(window, QStringLiteral("Clear the log"));
    QVERIFY(clear);
    clear->click();
    QCOMPARE(log.droppedLines(), std::uint64_t(0));
    QCOMPARE(droppedLabel(window)->text(), QString());
    window.close();
}

void TestCallLog::savesTheLinesAsUtf8()
{
    QVERIFY(m_folder.isValid());
    // The micro sign is outside ASCII and takes two bytes in UTF-8, so a file written in another
    // encoding would not read back as the same text.
    CallLog::instance().addLine(QStringLiteral("SerialNumber(...) -> 0 \u00b5"));
    TForm1 form;
    // Declared after the form and therefore destroyed before it. The window is never shown, as
    // saving needs only its text.
    CallLogWindow window(&form);
    const QString path = m_folder.filePath(QStringLiteral("saved.log"));
    QString reason;
    QVERIFY2(window.saveTo(path, &reason), qPrintable(reason));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The window's text has no newline after its last line, but the saved file must end with one.
    QCOMPARE(QString::fromUtf8(file.readAll()), window.text() + QLatin1Char('\n'));
}

void TestCallLog::aSaveThatFailsSaysWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("sizeLimit");
    QTest::addColumn<QString>("reason");

    // The system's words, which differ between Linux and Windows.
    QTest::newRow("a folder that does not exist") << "no/such/folder/saved.log" << false << "";
    QTest::newRow("a folder of that name") << "a-folder" << false << "";
#if defined(Q_OS_LINUX)
    // The text is written; putting the file in place fails (EBUSY).
    QTest::newRow("a mount point of that name") << "mounted.log" << false << "";
#endif
#if defined(Q_OS_LINUX)
    // The file opens; its text is written at the commit, which fails.
    QTest::newRow("the file size limit") << "limited.log" << true << "File too large";
#endif
}

void TestCallLog::aSaveThatFailsSaysWhy()
{
    QFETCH(QString, name);
    QFETCH(bool, sizeLimit);
    QFETCH(QString, reason);

    QVERIFY(m_folder.isValid());
    // The result is ignored on purpose: from the second row on, the folder is already there.
    QDir(m_folder.path()).mkdir(QStringLiteral("a-folder"));
#if defined(Q_OS_LINUX)
    const QByteArray mountPoint = QFile::encodeName(m_folder.filePath(name));
    // Runs on each way out, including a failed check or a skip, so the mount is gone before the
    // temporary folder is removed. In rows that mounted nothing the call fails, which does no
    // harm.
    const auto unmount = qScopeGuard([&] { umount2(mountPoint.constData(), MNT_DETACH); });
    if (name == QLatin1String("mounted.log")) {
        const QByteArray source = QFile::encodeName(m_folder.filePath(QStringLiteral("mounted-source")));
        // Opening for writing creates the two empty files. A bind mount of a file needs an
        // existing file at both ends.
        QFile(QString::fromLocal8Bit(source)).open(QIODevice::WriteOnly);
        QFile(QString::fromLocal8Bit(mountPoint)).open(QIODevice::WriteOnly);
        if (mount(source.constData(), mountPoint.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("no permission to bind-mount a file here");
    }
#endif
    // 200 characters, well over the 16 bytes the size limit row allows, so that the write is
    // certain to hit the limit.
    CallLog::instance().addLine(QString(200, QLatin1Char('z')));
    TForm1 form;
    CallLogWindow window(&form);
    QString said;
    bool saved = true;
#if defined(Q_OS_LINUX)
    rlimit before = {};
    getrlimit(RLIMIT_FSIZE, &before);
    if (sizeLimit) {
        rlimit limited = before;
        // Only the soft limit is lowered. The hard limit stays as it was, which is what allows an
        // unprivileged process to raise the soft one again afterwards.
        limited.rlim_cur = 16;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    }
    saved = window.saveTo(m_folder.filePath(name), &said);
    // The limit holds for the whole process, including any file the test's own output goes to. It
    // is restored before the checks, because a failing check returns from the function at once.
    setrlimit(RLIMIT_FSIZE, &before);
#else
    Q_UNUSED(sizeLimit)
    saved = window.saveTo(m_folder.filePath(name), &said);
#endif
    QVERIFY(!saved);
    QVERIFY(!said.isEmpty());
    QVERIFY2(said.contains(reason), qPrintable(said));
    // A failed save leaves no file of the log's behind, nor a half-written one.
    QVERIFY(!QFileInfo(m_folder.filePath(name)).isFile() || QFileInfo(m_folder.filePath(name)).size() == 0);
}

void TestCallLog::copyGivesTheSelectionsLinesWithNewlines()
{
    CallLog::instance().addLine(QStringLiteral("one"));
    CallLog::instance().addLine(QStringLiteral("two"));
    TForm1 form;
    CallLogWindow &window = showCallLogWindow(form, false);
    QTextCursor cursor = window.view()->textCursor();
    // Start, then one block on, passes the header line; moving to the end with the anchor kept
    // selects exactly the two entries. Qt separates blocks in a selection with U+2029, which the
    // copy has to turn into newlines.
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    window.view()->setTextCursor(cursor);
    QPushButton *copy = logButton(window, QStringLiteral("Copy the log"));
    QVERIFY(copy);
    copy->click();
    // The entries are indexed only when there are two of them. With any other number the list is
    // empty, and the comparison fails instead of reading out of range.
    const QStringList lines = CallLog::instance().lines().size() == 2
                                  ? QStringList{CallLog::instance().lines()[0], CallLog::instance().lines()[1]}
                                  : QStringList{};
    QCOMPARE(QApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
    window.close();
}

// Run at 100 %, and by CTest again at 125 % and 150 % (QT_SCALE_FACTOR).
void TestCallLog::itsControlsFitAtTheScaleInUse()
{
    TForm1 form;
    CallLogWindow &window = showCallLogWindow(form, false);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.width() >= window.minimumSizeHint().width());
    QVERIFY(window.height() >= window.minimumSizeHint().height());
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        // A button's geometry is relative to its parent, so it is shifted by the parent's place in
        // the window first. A button at (10, 5) in a row at (0, 400) is checked at (10, 405).
        QVERIFY(window.rect().contains(button->geometry().translated(button->parentWidget()->mapTo(&window, QPoint()))));
    }
    // The header's lines and a call's fit without wrapping in 30 lines of 110 columns.
    const QFontMetrics metrics(window.view()->font());
    QVERIFY(window.view()->viewport()->height() >= 20 * metrics.lineSpacing());
    // fixedPitch() tells what the font was asked to be, QFontInfo what the system really supplied.
    // Either will do, as a font may be chosen by family without the flag being set.
    QVERIFY(window.view()->font().fixedPitch() || QFontInfo(window.view()->font()).fixedPitch());
    window.close();
}

// The tests show widgets, so they need the QApplication this macro creates; the GUI-less variant
// would not do.
QTEST_MAIN(TestCallLog)
#include "tst_calllog.moc"
