// The one failure display every click goes through: the box it shows, what it
// blocks while open, and where the user is left afterwards.

#include <QProcess>

#include <stdexcept>

#include "FailureDisplay.h"
#include "FieldText.h"
#include "TestSupport.h"

Q_DECLARE_METATYPE(std::function<void()>)

class TestFailureDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { resetProgramState(); }
    void cleanup() { verifyNoWindowLeftOpen(); }

    void badFieldShowsTheStopBox();
    void textShowsAsTyped_data();
    void textShowsAsTyped();
    void longTextIsShortenedAndKeptWhole_data();
    void longTextIsShortenedAndKeptWhole();
    void otherWindowsAreBlockedWhileOpen();
    void activeWindowAndFocusComeBack_data();
    void activeWindowAndFocusComeBack();
    void anyFailureOfAHandlerIsShown_data();
    void anyFailureOfAHandlerIsShown();
};

namespace {
// A click delivered to the window, as a user's comes, so modal blocking applies.
void clickThroughWindowSystem(TForm1 &form, QWidget *target)
{
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, target->mapTo(&form, QPoint(5, 5)));
}

// How long the window manager may take to give the activation back, on two
// busy cores; the wait ends as soon as it has.
constexpr int ActivationMs = 10000;

// Another program's window (AnotherProgram.cpp) on the same X server, from
// activate() to the end of the test.
class AnotherProgram
{
public:
    AnotherProgram() = default;
    AnotherProgram(const AnotherProgram &) = delete;
    AnotherProgram &operator=(const AnotherProgram &) = delete;
    ~AnotherProgram()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

#ifdef LEDPANEL_ANOTHER_PROGRAM
    static bool canRun() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

    // Starts it; true once its window has taken the activation from this
    // program, which on two busy cores may take seconds.
    bool activate()
    {
        constexpr int startMs = 30000;
        m_process.start(QStringLiteral(LEDPANEL_ANOTHER_PROGRAM), {});
        return QTest::qWaitFor([] { return !QApplication::activeWindow(); }, startMs);
    }
#else
    static bool canRun() { return false; }
    bool activate() { return false; }
#endif

private:
    QProcess m_process;
};
} // namespace

void TestFailureDisplay::initTestCase()
{
    // What the program's entry sets for a file named LedPanel.Test.EXE.
    QCoreApplication::setApplicationName(applicationTitle("LedPanel.Test.EXE"));
}

void TestFailureDisplay::badFieldShowsTheStopBox()
{
    TForm1 form;
    QVERIFY(showActive(form));
    form.CurrentChannelEdit->setText("abc");
    ModalBoxCloser closer;
    click(form.SetModeButton);

    const ModalBoxSeen &box = closer.box();
    QVERIFY(box.seen);
    QCOMPARE(box.title, QString("Ledpanel"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    QCOMPARE(box.text, QString("'abc' is not a valid integer value."));
    QCOMPARE(box.modality, Qt::ApplicationModal);
    QCOMPARE(box.detailedText, QString());
    // Opened over the window that was active, and so on its monitor.
    QCOMPARE(box.parent.data(), &form);
    QCOMPARE(form.windowTitle(), QString("Form1"));
    QVERIFY(FakeDriver::calls().isEmpty());
}

void TestFailureDisplay::textShowsAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("markup") << "<b>1</b>";
    QTest::newRow("an entity") << "&amp;";
    QTest::newRow("percent placeholders") << "%1 %2";
    QTest::newRow("outside Latin-1") << QString::fromUtf8("\u4E00\u2603");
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

void TestFailureDisplay::longTextIsShortenedAndKeptWhole_data()
{
    QTest::addColumn<QString>("typed");

    const QString outsideTheBmp = QString::fromUtf8("\U0001F600");
    QTest::newRow("a megabyte of digits") << QString(1 << 20, QLatin1Char('9'));
    QTest::newRow("characters outside the BMP") << outsideTheBmp.repeated(600);
    QTest::newRow("characters outside the BMP, shifted by one") << "x" + outsideTheBmp.repeated(600);
    QTest::newRow("characters outside the BMP, then one more") << outsideTheBmp.repeated(600) + "y";
}

// Laid out whole, a megabyte would keep the box from opening for seconds.
void TestFailureDisplay::longTextIsShortenedAndKeptWhole()
{
    QFETCH(QString, typed);
    TForm1 form;
    QVERIFY(showActive(form));
    form.INormalMaxEdit->setText(typed);
    ModalBoxCloser closer;
    click(form.NormalSetButton);

    const ModalBoxSeen &box = closer.box();
    QVERIFY(box.seen);
    QCOMPARE(box.detailedText, "'" + typed + "' is not a valid integer value.");
    QVERIFY(box.text.size() <= 500);
    QVERIFY(box.text.startsWith("'" + typed.left(10)));
    QVERIFY(box.text.endsWith(typed.right(10) + "' is not a valid integer value."));
    for (qsizetype i = 0; i < box.text.size(); ++i) {
        if (box.text.at(i).isHighSurrogate())
            QVERIFY2(i + 1 < box.text.size() && box.text.at(i + 1).isLowSurrogate(), "lone high surrogate");
        if (box.text.at(i).isLowSurrogate())
            QVERIFY2(i > 0 && box.text.at(i - 1).isHighSurrogate(), "lone low surrogate");
    }
    QVERIFY(FakeDriver::calls().isEmpty());

    click(form.InitButton);
    QCOMPARE(FakeDriver::functionNames(), QStringList{"KVUSB_LEDDriverInitDevices"});
}

void TestFailureDisplay::otherWindowsAreBlockedWhileOpen()
{
    TForm1 form;
    QVERIFY(showActive(form));
    form.CurrentChannelEdit->setText("");
    QWidget *modalWhileOpen = nullptr;
    qsizetype callsWhileOpen = -1;
    ModalBoxCloser closer([&](QMessageBox &) {
        modalWhileOpen = QApplication::activeModalWidget();
        clickThroughWindowSystem(form, form.InitButton);
        callsWhileOpen = FakeDriver::calls().size();
    });
    click(form.NormalSetButton);

    QVERIFY(closer.box().seen);
    QVERIFY(modalWhileOpen && modalWhileOpen != &form);
    QCOMPARE(callsWhileOpen, 0);
    QVERIFY(FakeDriver::calls().isEmpty());

    clickThroughWindowSystem(form, form.InitButton);
    QCOMPARE(FakeDriver::functionNames(), QStringList{"KVUSB_LEDDriverInitDevices"});
}

void TestFailureDisplay::activeWindowAndFocusComeBack_data()
{
    QTest::addColumn<bool>("anotherProgramMeanwhile");
    QTest::newRow("nothing else active meanwhile") << false;
    QTest::newRow("another program active meanwhile") << true;
}

// A user who turns to another program while the box is open is left in that
// program by the window manager once the box closes; the failure display asks
// for its window back, and Qt gives the window its focus widget again. That
// case takes an X server shared with other programs and a window manager
// (tst_failuredisplay_focus_on_x11); offscreen, only the first runs.
void TestFailureDisplay::activeWindowAndFocusComeBack()
{
    QFETCH(bool, anotherProgramMeanwhile);
    if (anotherProgramMeanwhile && !AnotherProgram::canRun())
        QSKIP("another program's window needs the xcb platform");

    TForm1 form;
    QVERIFY(showActive(form));
    form.RepeatCntEdit->setText("x");
    form.StrobeSetButton->setFocus(Qt::TabFocusReason);
    AnotherProgram anotherProgram;
    bool activationTaken = false;
    ModalBoxCloser closer([&](QMessageBox &) {
        if (anotherProgramMeanwhile)
            activationTaken = anotherProgram.activate();
    });
    QTest::keyClick(form.StrobeSetButton, Qt::Key_Space);

    QVERIFY(closer.box().seen);
    QCOMPARE(activationTaken, anotherProgramMeanwhile);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &form, ActivationMs);
    QTRY_COMPARE(QApplication::focusWidget(), form.StrobeSetButton);
    QVERIFY(form.isVisible());
}

void TestFailureDisplay::anyFailureOfAHandlerIsShown_data()
{
    QTest::addColumn<std::function<void()>>("handler");
    QTest::addColumn<QString>("shown");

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
    runGuarded(handler);
    QVERIFY(closer.box().seen);
    QCOMPARE(closer.box().text, shown);
    QCOMPARE(closer.box().icon, QMessageBox::Critical);
}

QTEST_MAIN(TestFailureDisplay)
#include "tst_failuredisplay.moc"
