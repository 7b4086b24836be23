"""The text on the X server's CLIPBOARD selection, read through libX11 with
ctypes: what a Windows program under wine copied (wine hands the Windows
clipboard to X). Lets session.py read an edit box of LedPanel's window, which
X cannot otherwise see into: select its text, copy it, read it here.

  text(display)   the clipboard's text as UTF-8, or None when no program
                  holds the clipboard or its holder gave no text in time
"""

import ctypes
import ctypes.util
import time

SELECTION_NOTIFY = 31
ANY_PROPERTY_TYPE = 0


class SelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class Event(ctypes.Union):
    # Xlib's XEvent is 24 longs whatever the kind.
    _fields_ = [("type", ctypes.c_int), ("selection", SelectionEvent), ("pad", ctypes.c_long * 24)]


def library():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    display, window, atom, long_ = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long
    signatures = {
        "XOpenDisplay": (display, [ctypes.c_char_p]),
        "XCloseDisplay": (ctypes.c_int, [display]),
        "XDefaultRootWindow": (window, [display]),
        "XCreateSimpleWindow": (window, [display, window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                         ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]),
        "XInternAtom": (atom, [display, ctypes.c_char_p, ctypes.c_int]),
        "XConvertSelection": (ctypes.c_int, [display, atom, atom, atom, window, ctypes.c_ulong]),
        "XPending": (ctypes.c_int, [display]),
        "XNextEvent": (ctypes.c_int, [display, ctypes.POINTER(Event)]),
        "XGetWindowProperty": (ctypes.c_int, [display, window, atom, long_, long_, ctypes.c_int, atom,
                                              ctypes.POINTER(atom), ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                              ctypes.POINTER(ctypes.c_void_p)]),
        "XFree": (ctypes.c_int, [ctypes.c_void_p]),
    }
    for name, (result, arguments) in signatures.items():
        getattr(x, name).restype = result
        getattr(x, name).argtypes = arguments
    return x


def text(display_name, seconds=5):
    x = library()
    display = x.XOpenDisplay(display_name.encode())
    if not display:
        raise OSError("cannot open the X display " + display_name)
    try:
        window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
        selection, utf8, target = (x.XInternAtom(display, name, 0)
                                   for name in (b"CLIPBOARD", b"UTF8_STRING", b"LEDPANEL_CLIPBOARD"))
        x.XConvertSelection(display, selection, utf8, target, window, 0)
        event = Event()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if not x.XPending(display):
                time.sleep(0.05)
                continue
            x.XNextEvent(display, ctypes.byref(event))
            if event.type == SELECTION_NOTIFY:
                return property_text(x, display, window, event.selection.property)
        return None
    finally:
        x.XCloseDisplay(display)


def property_text(x, display, window, name):
    """The text the selection's holder put into the window's property; None
    when it refused (no property)."""
    if not name:
        return None
    kind, bits, count, left, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), \
        ctypes.c_void_p()
    x.XGetWindowProperty(display, window, name, 0, 1 << 16, 1, ANY_PROPERTY_TYPE, ctypes.byref(kind),
                         ctypes.byref(bits), ctypes.byref(count), ctypes.byref(left), ctypes.byref(data))
    if not data:
        return None
    try:
        return ctypes.string_at(data, count.value).decode("utf-8", errors="replace")
    finally:
        x.XFree(data)
