#include "CallInputFilter.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <string>

#include "CallLog.h"
#include "CallText.h"
#include "DisplayServerTime.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// A call shorter than this leaves no time to click twice.
constexpr std::chrono::milliseconds SlowCall{5};
// The server's clock ticks in milliseconds (Windows' every 10 to 16): the
// span reaches this far back before the call's measured start, so that its
// first press is not let through by the rounding.
constexpr quint32 StartSlackMs = 16;
// When no later input has shown that all input made during a call has been
// seen, its drops are written to the log this long after the last slow call.
constexpr int ReportDelayMs = 1000;

// What the filter makes of one input event.
enum class Input {
    ButtonPress,
    ButtonRelease,
    PressCompanion, // Qt's double-click event, which follows its press
    KeyPress,
    KeyCompanion,   // the shortcut check that precedes a key press
    Other,          // any other stamped input: a move, a key release, the wheel
};

// The input made while one slow call ran: from start up to, not including,
// end in the server's time, which wraps around at 2^32.
struct BusySpan
{
    std::string function;
    std::chrono::microseconds duration;
    quint32 start;
    quint32 end;
    int clicks = 0;
    int keyPresses = 0;

    bool holds(quint32 time) const { return quint32(time - start) < quint32(end - start); }
    bool endsBy(quint32 time) const { return qint32(time - end) >= 0; }
};

QString counted(int count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// "3 clicks made during StorePara (3.0 s) were dropped"
QString droppedText(const BusySpan &span)
{
    QStringList what;
    if (span.clicks > 0)
        what << counted(span.clicks, "click", "clicks");
    if (span.keyPresses > 0)
        what << counted(span.keyPresses, "key press", "key presses");
    const double seconds = std::chrono::duration<double>(span.duration).count();
    return QStringLiteral("%1 made during %2 (%3 s) %4 dropped")
        .arg(what.join(QLatin1String(" and ")), QString::fromStdString(span.function),
             QString::number(seconds, 'f', 1),
             QLatin1String(span.clicks + span.keyPresses == 1 ? "was" : "were"));
}

class CallInputFilter final : public QObject, public QAbstractNativeEventFilter
{
public:
    CallInputFilter()
    {
        m_reportTimer.setSingleShot(true);
        m_reportTimer.setInterval(ReportDelayMs);
        connect(&m_reportTimer, &QTimer::timeout, this, &CallInputFilter::reportAll);
    }

    void noteCallEnd(const char *functionName, std::chrono::microseconds duration)
    {
        const std::optional<quint32> end = displayServerTimeNow();
        if (!end)
            return;
        const auto lasted = quint32(std::chrono::ceil<std::chrono::milliseconds>(duration).count());
        m_spans.append({calltext::shortName(functionName), duration, *end - lasted - StartSlackMs, *end});
        m_reportTimer.start();
    }

protected:
    // X11: Qt's input events carry the server's time. Each is judged once,
    // at the window it is delivered to first.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWindowType() || !event->spontaneous() || !watching())
            return false;
        const auto [input, button] = inputOf(*event);
        if (!input || !drops(*input, button, quint32(static_cast<QInputEvent *>(event)->timestamp())))
            return false;
        // An accepted shortcut check delivers the key as a key press, which
        // is dropped in its turn, instead of running the shortcut.
        event->accept();
        return true;
    }

    // Windows: a message's time is its input's; Qt's events are stamped
    // when it handles them. A dropped message is neither translated nor
    // dispatched.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override
    {
#ifdef Q_OS_WIN
        if (!watching() || eventType != "windows_generic_MSG")
            return false;
        const MSG &msg = *static_cast<const MSG *>(message);
        const auto [input, button] = inputOf(msg);
        // The generic messages' filter has no result to give (null).
        Q_UNUSED(result);
        return input && drops(*input, button, quint32(msg.time));
#else
        Q_UNUSED(eventType);
        Q_UNUSED(message);
        Q_UNUSED(result);
        return false;
#endif
    }

private:
    struct Judged
    {
        std::optional<Input> input;
        unsigned button = 0;
    };

    static Judged inputOf(const QEvent &event)
    {
        const auto button = [&event] { return unsigned(static_cast<const QMouseEvent &>(event).button()); };
        switch (event.type()) {
        case QEvent::MouseButtonPress:
            return {Input::ButtonPress, button()};
        case QEvent::MouseButtonRelease:
            return {Input::ButtonRelease, button()};
        case QEvent::MouseButtonDblClick:
            return {Input::PressCompanion, button()};
        case QEvent::KeyPress:
            return {Input::KeyPress};
        case QEvent::ShortcutOverride:
            return {Input::KeyCompanion};
        case QEvent::MouseMove:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            return {Input::Other};
        default:
            return {};
        }
    }

#ifdef Q_OS_WIN
    static unsigned xButton(const MSG &msg) { return GET_XBUTTON_WPARAM(msg.wParam) == XBUTTON1 ? 8 : 16; }

    // A double-click message comes in place of its second press.
    static Judged inputOf(const MSG &msg)
    {
        switch (msg.message) {
        case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: return {Input::ButtonPress, 1};
        case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: return {Input::ButtonPress, 2};
        case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: return {Input::ButtonPress, 4};
        case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK: return {Input::ButtonPress, xButton(msg)};
        case WM_LBUTTONUP: return {Input::ButtonRelease, 1};
        case WM_RBUTTONUP: return {Input::ButtonRelease, 2};
        case WM_MBUTTONUP: return {Input::ButtonRelease, 4};
        case WM_XBUTTONUP: return {Input::ButtonRelease, xButton(msg)};
        case WM_KEYDOWN: case WM_SYSKEYDOWN: return {Input::KeyPress};
        default:
            break;
        }
        const bool stamped = (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                             (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST);
        return stamped ? Judged{Input::Other} : Judged{};
    }
#endif

    // Whether a slow call's input may still come, or the release of a press
    // that was dropped.
    bool watching() const { return !m_spans.isEmpty() || m_droppedButtons != 0; }

    BusySpan *spanHolding(quint32 time)
    {
        for (BusySpan &span : m_spans)
            if (span.holds(time))
                return &span;
        return nullptr;
    }

    // Whether the input is dropped. A release or double-click goes with its
    // press, so that no widget is left with a press and no release.
    bool drops(Input input, unsigned button, quint32 time)
    {
        BusySpan *span = spanHolding(time);
        switch (input) {
        case Input::ButtonPress:
            if (span) {
                ++span->clicks;
                m_droppedButtons |= button;
                return true;
            }
            m_droppedButtons &= ~button;
            break;
        case Input::ButtonRelease: {
            const bool pressDropped = (m_droppedButtons & button) != 0;
            m_droppedButtons &= ~button;
            if (pressDropped)
                return true;
            break;
        }
        case Input::PressCompanion:
            return (m_droppedButtons & button) != 0;
        case Input::KeyPress:
            if (span) {
                ++span->keyPresses;
                return true;
            }
            break;
        case Input::KeyCompanion:
            return span != nullptr;
        case Input::Other:
            break;
        }
        reportEndedBy(time);
        return false;
    }

    // Input stamped at or after a span's end has come: the span's input has
    // all been seen, in the order the server made it.
    void reportEndedBy(quint32 time)
    {
        for (qsizetype i = 0; i < m_spans.size();) {
            if (m_spans.at(i).endsBy(time))
                report(m_spans.takeAt(i));
            else
                ++i;
        }
    }

    void reportAll()
    {
        while (!m_spans.isEmpty())
            report(m_spans.takeFirst());
    }

    static void report(const BusySpan &span)
    {
        if (span.clicks + span.keyPresses > 0)
            CallLog::instance().addLine(droppedText(span));
    }

    QList<BusySpan> m_spans;
    unsigned m_droppedButtons = 0;
    QTimer m_reportTimer;
};

// Deleted with the application.
QPointer<CallInputFilter> installedFilter;

} // namespace

void installCallInputFilter()
{
    if (installedFilter)
        return;
    installedFilter = new CallInputFilter;
    installedFilter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installedFilter);
    QCoreApplication::instance()->installNativeEventFilter(installedFilter);
}

void noteDriverCallEnd(const char *functionName, std::chrono::microseconds duration)
{
    if (duration >= SlowCall && installedFilter)
        installedFilter->noteCallEnd(functionName, duration);
}
