// The state the window starts in: which state a Windows show command asks
// for, the first show in each state, and the frame's size correction, which
// must leave a maximised start maximised and apply once the window is restored.

#include "WindowsStartState.h"
#include "TestSupport.h"

Q_DECLARE_METATYPE(StartState)

class TestStartState : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetProgramState(); }
    void cleanup() { verifyNoWindowLeftOpen(); }

    void showCommandChoosesTheState_data();
    void showCommandChoosesTheState();
    void firstShowTakesTheState_data();
    void firstShowTakesTheState();
    void maximisedStartStaysMaximised();
};

namespace {

// The window's own state, without the "active" flag.
Qt::WindowStates shownState(const QWidget &window)
{
    return window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
}

} // namespace

void TestStartState::showCommandChoosesTheState_data()
{
    QTest::addColumn<bool>("requested");
    QTest::addColumn<int>("showCommand");
    QTest::addColumn<StartState>("state");

    QTest::newRow("no request") << false << 0 << StartState::Normal;
    QTest::newRow("SW_HIDE") << true << 0 << StartState::Normal;
    QTest::newRow("SW_SHOWNORMAL") << true << 1 << StartState::Normal;
    QTest::newRow("SW_SHOWMINIMIZED") << true << 2 << StartState::Minimized;
    QTest::newRow("SW_SHOWMAXIMIZED") << true << 3 << StartState::Maximized;
    QTest::newRow("SW_SHOWNOACTIVATE") << true << 4 << StartState::Normal;
    QTest::newRow("SW_SHOW") << true << 5 << StartState::Normal;
    QTest::newRow("SW_MINIMIZE") << true << 6 << StartState::Minimized;
    QTest::newRow("SW_SHOWMINNOACTIVE") << true << 7 << StartState::Minimized;
    QTest::newRow("SW_SHOWNA") << true << 8 << StartState::Normal;
    QTest::newRow("SW_RESTORE") << true << 9 << StartState::Normal;
    QTest::newRow("SW_SHOWDEFAULT") << true << 10 << StartState::Normal;
    QTest::newRow("SW_FORCEMINIMIZE") << true << 11 << StartState::Normal;
    QTest::newRow("no such command") << true << 0x10003 << StartState::Normal;
}

void TestStartState::showCommandChoosesTheState()
{
    QFETCH(bool, requested);
    QFETCH(int, showCommand);
    QFETCH(StartState, state);

    QCOMPARE(startStateFor(requested ? std::optional<int>(showCommand) : std::nullopt), state);
}

void TestStartState::firstShowTakesTheState_data()
{
    QTest::addColumn<StartState>("state");
    QTest::addColumn<Qt::WindowStates>("windowState");

    QTest::newRow("normal") << StartState::Normal << Qt::WindowStates();
    QTest::newRow("maximised") << StartState::Maximized << Qt::WindowStates(Qt::WindowMaximized);
    QTest::newRow("minimised") << StartState::Minimized << Qt::WindowStates(Qt::WindowMinimized);
}

// The form's frame size is set once the frame is known, which may be while
// the window is maximised or minimised; restored, it has the form's frame.
void TestStartState::firstShowTakesTheState()
{
    QFETCH(StartState, state);
    QFETCH(Qt::WindowStates, windowState);

    TForm1 form;
    showInStartState(form, state);
    QVERIFY(form.isVisible());
    QTRY_COMPARE(shownState(form), windowState);

    form.showNormal();
    QTRY_COMPARE(form.frameGeometry(), QRect(199, 118, 561, 460));
    QCOMPARE(shownState(form), Qt::WindowStates());
    QCOMPARE(FakeDriver::calls().size(), 0);
}

// Resizing a maximised window restores it: the frame's size correction
// must wait for the normal state.
void TestStartState::maximisedStartStaysMaximised()
{
    TForm1 form;
    showInStartState(form, StartState::Maximized);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.frameGeometry().width() > 561);
    QCOMPARE(shownState(form), Qt::WindowStates(Qt::WindowMaximized));
    QVERIFY(form.frameGeometry().width() > 561);
}

QTEST_MAIN(TestStartState)
#include "tst_startstate.moc"
