// The one failure display every click goes through: the box it shows, what it
// blocks while open, and where the user is left afterwards.

#include <stdexcept>

#include "Platform.h"
#include "TestSupport.h"

// Lets a test data column hold a handler, which addColumn and QFETCH pass through the meta-type
// system.
Q_DECLARE_METATYPE(std::function<void()>)

class TestFailureDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init before and cleanup after each test function and each data row, so driver
    // calls counted in one row do not come from another.
    void init() { resetProgramState(); }
    void cleanup() { verifyNoWindowLeftOpen(); }

    void badFieldShowsTheStopBox();
    void textShowsAsTyped_data();
    void textShowsAsTyped();
    void megabyteOfTextOpensAtOnceAndKeepsTheWholeText();
    void otherWindowsAreBlockedWhileOpen();
    void activeWindowAndFocusComeBack();
    void anyFailureOfAHandlerIsShown_data();
    void anyFailureOfAHandlerIsShown();
};

namespace {
// A click delivered to the window, as a user's comes, so modal blocking applies.
void clickThroughWindowSystem(TForm1 &form, QWidget *target)
{
    // The click goes to the QWindow, so its position must be in the form's coordinates; mapTo
    // converts a point just inside the target's top left corner. Clicking the widget directly
    // would skip the modal check.
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, target->mapTo(&form, QPoint(5, 5)));
}
} // namespace

void TestFailureDisplay::initTestCase()
{
    // The box title expected in badFieldShowsTheStopBox is the application name set here from the
    // test's own file path.
    QCoreApplication::setApplicationName(applicationTitle(QCoreApplication::applicationFilePath()));
}

void TestFailureDisplay::badFieldShowsTheStopBox()
{
    TForm1 form;
    QVERIFY(showActive(form));
    form.CurrentChannelEdit->setText("abc");
    // The closer has to exist before the click, because the box opens and closes within the click
    // and is examined right after it.
    ModalBoxCloser closer;
    click(form.SetModeButton);

    const ModalBoxSeen &box = closer.box();
    QVERIFY(box.seen);
    QCOMPARE(box.title, QString("tst_failuredisplay"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    QCOMPARE(box.text, QString("'abc' is not a valid integer value."));
    QCOMPARE(box.modality, Qt::ApplicationModal);
    // A short message fits in the box whole, so there is no detailed text; the megabyte test
    // covers the other case.
    QCOMPARE(box.detailedText, QString());
    // Opened over the window that was active, and so on its monitor.
    QCOMPARE(box.parent.data(), &form);
    QCOMPARE(form.windowTitle(), QString("Form1"));
    // The field is converted before the driver is called, so a bad one leaves no call behind.
    QVERIFY(FakeDriver::calls().isEmpty());
}

void TestFailureDisplay::textShowsAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    // The rows hold text that a rich text label or a later placeholder substitution would alter.
    QTest::newRow("markup") << "<b>1</b>";
    QTest::newRow("an entity") << "&amp;";
    QTest::newRow("percent placeholders") << "%1 %2";
    QTest::newRow("outside Latin-1") << QString::fromUtf8("\u4E00\u2603");
    // Only spaces are skipped before a number, so the tab makes this a failure despite the digit.
    QTest::newRow("a tab") << "\t7";
    QTest::newRow("control characters") << QString::fromLatin1("\x01\x1B[0m\x7F");
    QTest::newRow("a line break") << "1\n2";
}

void TestFailureDisplay::textShowsAsTyped()
{
    QFETCH(QString, typed);
    TForm1 form;
    QVERIFY(showActive(form));
    form.CurrentChannelEdit->setText(typed);
    ModalBoxCloser closer;
    click(form.GetVoltageButton);

    QVERIFY(closer.box().seen);
    QCOMPARE(closer.box().textFormat, Qt::PlainText);
    QCOMPARE(closer.box().text, "'" + typed + "' is not a valid integer value.");
}

void TestFailureDisplay::megabyteOfTextOpensAtOnceAndKeepsTheWholeText()
{
    TForm1 form;
    QVERIFY(showActive(form));
    // 1 << 20 is 1048576 nines: all digits, but far beyond 32 bits, so the conversion fails.
    const QString typed(1 << 20, QLatin1Char('9'));
    form.INormalMaxEdit->setText(typed);
    ModalBoxCloser closer;
    click(form.NormalSetButton);

    const QString whole = "'" + typed + "' is not a valid integer value.";
    const ModalBoxSeen &box = closer.box();
    QVERIFY(box.seen);
    QCOMPARE(box.detailedText, whole);
    // The box shows a shortened text that keeps both the opening digits and the closing words,
    // while the detailed text keeps everything.
    QVERIFY(box.text.size() <= 500);
    QVERIFY(box.text.startsWith("'999"));
    QVERIFY(box.text.endsWith("999' is not a valid integer value."));
    QVERIFY(FakeDriver::calls().isEmpty());

    // The window still takes clicks after the huge message, and this is the first driver call
    // recorded.
    click(form.InitButton);
    QCOMPARE(FakeDriver::functionNames(), QStringList{"KVUSB_LEDDriverInitDevices"});
}

void TestFailureDisplay::otherWindowsAreBlockedWhileOpen()
{
    TForm1 form;
    QVERIFY(showActive(form));
    form.CurrentChannelEdit->setText("");
    // The callback runs while the box is open, which is the only moment the blocking can be
    // observed.
    ModalBoxCloser closer([&form](QMessageBox &) {
        QVERIFY(QApplication::activeModalWidget() != &form);
        clickThroughWindowSystem(form, form.InitButton);
    });
    click(form.NormalSetButton);

    QVERIFY(closer.box().seen);
    QVERIFY(FakeDriver::calls().isEmpty());

    // The same click now reaches the driver, which shows that the earlier one was blocked and did
    // not merely miss the button.
    clickThroughWindowSystem(form, form.InitButton);
    QCOMPARE(FakeDriver::functionNames(), QStringList{"KVUSB_LEDDriverInitDevices"});
}

void TestFailureDisplay::activeWindowAndFocusComeBack()
{
    TForm1 form;
    QVERIFY(showActive(form));
    form.RepeatCntEdit->setText("x");
    // The space key presses the button that has the focus, so the focus must be on it before the
    // box opens, and must return there afterwards.
    form.StrobeSetButton->setFocus(Qt::TabFocusReason);
    ModalBoxCloser closer;
    QTest::keyClick(form.StrobeSetButton, Qt::Key_Space);

    QVERIFY(closer.box().seen);
    // Activation and focus may come back only after further events, so these checks retry while
    // events are processed.
    QTRY_COMPARE(QApplication::activeWindow(), &form);
    QTRY_COMPARE(QApplication::focusWidget(), form.StrobeSetButton);
    QVERIFY(form.isVisible());
}

void TestFailureDisplay::anyFailureOfAHandlerIsShown_data()
{
    QTest::addColumn<std::function<void()>>("handler");
    QTest::addColumn<QString>("shown");

    // A message gains its full stop, an empty one stays empty, and a thrown value that is neither
    // a Failure nor a standard exception gets a fixed text.
    QTest::newRow("a failure with a message") << std::function<void()>([] { throw Failure("Device busy"); })
                                              << "Device busy.";
    QTest::newRow("a failure with an empty message") << std::function<void()>([] { throw Failure(""); }) << "";
    QTest::newRow("a standard exception")
        << std::function<void()>([] { throw std::runtime_error("out of range"); }) << "out of range.";
    QTest::newRow("anything else") << std::function<void()>([] { throw 42; }) << "Unexpected failure.";
}

void TestFailureDisplay::anyFailureOfAHandlerIsShown()
{
    QFETCH(std::function<void()>, handler);
    QFETCH(QString, shown);

    ModalBoxCloser closer;
    // Calls the guard directly, with no form open, so the display must also work without a window
    // to open over.
    runGuarded(handler);
    QVERIFY(closer.box().seen);
    QCOMPARE(closer.box().text, shown);
    QCOMPARE(closer.box().icon, QMessageBox::Critical);
}

QTEST_MAIN(TestFailureDisplay)
#include "tst_failuredisplay.moc"
