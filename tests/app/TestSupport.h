#pragma once

// The fixture the GUI tests share; each piece below says what it is for.

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "CallLogWindow.h"
#include "DataTypes.h"
#include "Example.h"
#include "FakeDriver.h"

// What the modal box showed while it was open.
struct ModalBoxSeen
{
    bool seen = false;
    QString title;
    QString text;
    QString detailedText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat textFormat = Qt::AutoText;
    Qt::WindowModality modality = Qt::NonModal;
    QList<QMessageBox::StandardButton> buttons;
    QPointer<QWidget> parent;
};

// Watches, from queued calls, for the next application-modal message box,
// records it, runs an optional action while it is open and presses its OK
// button. Create it before the action that opens the box. QVERIFY and friends
// only leave the action: record what it finds and check it after the box.
// Until it has closed its box, the box that opens is an expected one to the
// watchdog below.
class ModalBoxCloser
{
public:
    explicit ModalBoxCloser(std::function<void(QMessageBox &)> whileOpen = {}) : m_whileOpen(std::move(whileOpen))
    {
        ++s_waiting;
        QObject::connect(&m_timer, &QTimer::timeout, [this] { inspectAndClose(); });
        m_timer.start(10);
    }
    ~ModalBoxCloser() { stopWaiting(); }
    ModalBoxCloser(const ModalBoxCloser &) = delete;
    ModalBoxCloser &operator=(const ModalBoxCloser &) = delete;

    const ModalBoxSeen &box() const { return m_box; }

    // Whether a closer is alive that has not closed its box yet.
    static bool anyWaiting() { return s_waiting > 0; }

private:
    void stopWaiting()
    {
        if (m_waiting) {
            m_waiting = false;
            --s_waiting;
        }
    }

    void inspectAndClose()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        m_timer.stop();
        m_box.seen = true;
        m_box.title = box->windowTitle();
        m_box.text = box->text();
        m_box.detailedText = box->detailedText();
        m_box.icon = box->icon();
        m_box.textFormat = box->textFormat();
        m_box.modality = box->windowModality();
        for (QAbstractButton *button : box->buttons())
            m_box.buttons.append(box->standardButton(button));
        m_box.parent = box->parentWidget();
        if (m_whileOpen)
            m_whileOpen(*box);
        if (QAbstractButton *ok = box->button(QMessageBox::Ok)) {
            ok->click();
        } else {
            // The failure counts for the running test; the box still closes so
            // that the test goes on instead of hanging.
            QTest::qFail("the modal box has no OK button", __FILE__, __LINE__);
            box->done(QDialog::Rejected);
        }
        // Only now: the action may run an event loop while the box is open.
        stopWaiting();
    }

    static inline int s_waiting = 0;
    bool m_waiting = true;
    std::function<void(QMessageBox &)> m_whileOpen;
    QTimer m_timer;
    ModalBoxSeen m_box;
};

// The watchdog: a modal window that opens while no ModalBoxCloser waits for
// one would hold the test in its event loop until CTest's timeout. Instead,
// the running test fails at once, with the window's title and text, and the
// window is closed so that the test goes on to its end. It starts with the
// QApplication of every test program that includes this header, so that no
// test has to remember it; it looks ten times a second.
namespace UnexpectedModalWatchdog {

constexpr int IntervalMs = 100;

inline QString describe(const QWidget &window)
{
    if (const auto *box = qobject_cast<const QMessageBox *>(&window))
        return QStringLiteral("a message box no ModalBoxCloser waited for: \"%1\": \"%2\"")
            .arg(box->windowTitle(), box->text());
    return QStringLiteral("a modal %1 no ModalBoxCloser waited for: \"%2\"")
        .arg(QLatin1String(window.metaObject()->className()), window.windowTitle());
}

inline void failAndClose(QWidget &window)
{
    QTest::qFail(qPrintable(describe(window)), __FILE__, __LINE__);
    if (auto *dialog = qobject_cast<QDialog *>(&window))
        dialog->done(QDialog::Rejected);
    else
        window.close();
}

inline void look()
{
    if (ModalBoxCloser::anyWaiting() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible())
        failAndClose(*modal);
}

} // namespace UnexpectedModalWatchdog

// Called by QCoreApplication's constructor, once however many files of the
// program include this header. Its look does nothing without a QApplication,
// as in QTEST_GUILESS_MAIN's programs.
inline void startUnexpectedModalWatchdog()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, &UnexpectedModalWatchdog::look);
    timer->start(UnexpectedModalWatchdog::IntervalMs);
}
Q_COREAPP_STARTUP_FUNCTION(startUnexpectedModalWatchdog)

// For cleanup(): every window a test opened has been closed again.
inline void verifyNoWindowLeftOpen()
{
    QVERIFY(!QApplication::activeModalWidget());
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible(), qPrintable(window->objectName() + QLatin1String(" is still open")));
}

// Starts a test from a fresh program state: no calls, handle 0, zero record.
inline void resetProgramState()
{
    FakeDriver::reset();
    ActiveDeviceHandle = 0;
    ChannelParams = TChannelParams{};
}

// Shows the form and waits until it is the active window. With
// LEDPANEL_TEST_CALL_LOG_OPEN=1 (CTest's *_with_call_log runs) the call log
// window is open beside it, so that the same tests show the main window
// behaves alike with the log open.
inline bool showActive(TForm1 &form)
{
    form.show();
    if (qEnvironmentVariableIntValue("LEDPANEL_TEST_CALL_LOG_OPEN") == 1) {
        CallLogWindow &log = showCallLogWindow(form, false);
        if (!QTest::qWaitForWindowExposed(&log))
            return false;
        // Qt's offscreen platform activates every window it shows, whatever
        // it was asked, so the form is made active again once that is done.
        if (QGuiApplication::platformName() == QLatin1String("offscreen") &&
            !QTest::qWaitFor([&log] { return QApplication::activeWindow() == &log; }))
            return false;
        form.activateWindow();
        // Not qWaitForWindowActive, which also takes a window whose owned
        // window is active for active.
        return QTest::qWaitFor([&form] { return QApplication::activeWindow() == &form; });
    }
    return QTest::qWaitForWindowActive(&form);
}

// Clicks a button the way a user does and so through its dispatch point.
inline void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
