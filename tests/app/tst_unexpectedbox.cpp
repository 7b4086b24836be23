// The watchdog every GUI test program runs (TestSupport.h), seen from a test
// program of its own: CTest runs it expecting exactly the failures marked
// below, within seconds, where a box without the watchdog would hold the
// program until the test's timeout.

#include "FailureDisplay.h"
#include "FieldText.h"
#include "TestSupport.h"

class TestUnexpectedBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { verifyNoWindowLeftOpen(); }

    // Fails: "Device busy." is reported and closed by the watchdog.
    void boxWithoutCloserFailsTheTest();
    void expectedBoxIsLeftToItsCloser();
    // Fails: "Second box." is reported; the closer took only the first.
    void closerExpectsOneBoxOnly();
};

void TestUnexpectedBox::initTestCase()
{
    QCoreApplication::setApplicationName(applicationTitle("LedPanel.EXE"));
}

void TestUnexpectedBox::boxWithoutCloserFailsTheTest()
{
    showFailure("Device busy");
    // Reached only because the watchdog closed the box.
    QVERIFY(!QApplication::activeModalWidget());
}

// The closer keeps the box open for longer than the watchdog takes to look.
void TestUnexpectedBox::expectedBoxIsLeftToItsCloser()
{
    bool openAfterTheWatchdogLooked = false;
    ModalBoxCloser closer([&](QMessageBox &box) {
        QTest::qWait(3 * UnexpectedModalWatchdog::IntervalMs);
        openAfterTheWatchdogLooked = box.isVisible();
    });
    showFailure("First box");

    QVERIFY(closer.box().seen);
    QVERIFY(openAfterTheWatchdogLooked);
}

void TestUnexpectedBox::closerExpectsOneBoxOnly()
{
    ModalBoxCloser closer;
    showFailure("First box");
    QVERIFY(closer.box().seen);
    showFailure("Second box");
}

QTEST_MAIN(TestUnexpectedBox)
#include "tst_unexpectedbox.moc"
