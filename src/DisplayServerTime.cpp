#include "DisplayServerTime.h"

#ifdef Q_OS_WIN

#include <windows.h>

// A message's time is GetTickCount's at the moment the input was made.
std::optional<quint32> displayServerTimeNow() { return quint32(GetTickCount()); }

#else

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A connection of its own to Qt's X server, so that waiting for the answer
// neither takes an event from Qt's queue nor runs its event loop. The time
// is the one the server stamps on the PropertyNotify of a zero-length
// append to a property of a window of this connection (the ICCCM's way of
// reading the server's time).
class X11ServerClock
{
public:
    X11ServerClock() { open(); }
    ~X11ServerClock()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    X11ServerClock(const X11ServerClock &) = delete;
    X11ServerClock &operator=(const X11ServerClock &) = delete;

    std::optional<quint32> now()
    {
        if (!usable())
            return std::nullopt;
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_atom, XCB_ATOM_INTEGER, 32, 0, nullptr);
        xcb_flush(m_connection);
        return waitForPropertyNotify();
    }

private:
    bool usable() const { return m_connection && !xcb_connection_has_error(m_connection); }

    // The display Qt opened: its -display option, else DISPLAY.
    static const char *qtDisplayName()
    {
        auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        return x11 && x11->display() ? DisplayString(x11->display()) : nullptr;
    }

    void open()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(qtDisplayName(), &screenNumber);
        if (!usable())
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        createWindow(screens.data->root);
        m_atom = internedAtom("_LEDPANEL_SERVER_TIME");
    }

    // An unmapped input-only window that reports its property changes.
    void createWindow(xcb_window_t root)
    {
        m_window = xcb_generate_id(m_connection);
        const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    }

    xcb_atom_t internedAtom(const char *name)
    {
        const auto cookie = xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_WM_NAME);
    }

    // Nothing when the connection breaks or the server refused the request
    // (an error comes as an event of type 0).
    std::optional<quint32> waitForPropertyNotify()
    {
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            const auto type = event->response_type & ~0x80;
            if (type == 0)
                return std::nullopt;
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (type == XCB_PROPERTY_NOTIFY && notify->window == m_window)
                return quint32(notify->time);
        }
        return std::nullopt;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
};

} // namespace

std::optional<quint32> displayServerTimeNow()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    // Opened at the first slow call, not at start.
    static X11ServerClock clock;
    return clock.now();
}

#endif
