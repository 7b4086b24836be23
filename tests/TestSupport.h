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
class ModalBoxCloser
{
public:
    explicit ModalBoxCloser(std::function<void(QMessageBox &)> whileOpen = {}) : m_whileOpen(std::move(whileOpen))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { inspectAndClose(); });
        m_timer.start(10);
    }

    const ModalBoxSeen &box() const { return m_box; }

private:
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
    }

    std::function<void(QMessageBox &)> m_whileOpen;
    QTimer m_timer;
    ModalBoxSeen m_box;
};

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
