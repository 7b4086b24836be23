#!/usr/bin/python3
"""Drives an installed LedPanel.exe under wine from outside, through the X
server of the private desktop (desktop.py), as a user would:

  session.py session STATE FOLDER [OUT [DRIVER]]
      clicks and types through tests/windows-gui/gui-session and compares the
      simulator's trace with the one the session lists; saves screenshots of
      the window and of the failure box into OUT (default: FOLDER/..). With
      DRIVER, runs a copy of FOLDER with that Korvane_LEDDriver_SDK.dll in
      place of its own (the simulator in another calling convention).
  session.py standin STATE FOLDER DRIVER
      runs a copy of FOLDER with DRIVER, the C stand-in for the maker's DLL
      (tests/driver/standin), in place of its Korvane_LEDDriver_SDK.dll through
      tests/windows-gui/standin-session, and compares the lines the stand-in
      appends to its call file (KVUSB_STANDIN_CALLS) with those it lists
  session.py incomplete STATE FOLDER DRIVER
      runs a copy of FOLDER with DRIVER, a Korvane_LEDDriver_SDK.dll that
      lacks StorePara and GetLoadVoltage, and checks that LedPanel.exe refuses
      to start: its stop box, both names on standard error, Enter, exit 127
  session.py start-states STATE FOLDER START_SHOWN
      starts the program with each kind of show command, another window
      active, and checks the window manager's state and the active window

The program runs on FOLDER's own DLLs only (no WINEPATH) and from another
folder. Prints one line per fact it proved; exits 1 at the first that fails.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# Beside this script, so on the module path as it runs; cases from
# tests/support, on the tests' PYTHONPATH.
import form_points
import x_clipboard
from cases import Failure, fail

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# What a session script's lines begin with, and its call lines' form: the
# simulator's trace ("kvsim: Name(...) -> N ...") or the stand-in's call file.
ACTIONS = ("click", "type", "read", "failure", "end")
CALL_LINE = re.compile(r"^(kvsim: )?[A-Za-z]+\(.*\) -> ")
# The call log's lines: a call's, and a 32-bit convention note.
LOG_CALL_LINE = re.compile(r"^\+\d+ ms  ([A-Za-z]+)\(.*\) -> -?\d+.*  \[\d+ \u00b5s\]$")
LOG_NOTE_LINE = re.compile(r"^\+\d+ ms  note: ([A-Za-z]+) is (stdcall|cdecl or register)$")
IMAGE_FILE_MACHINE_I386 = 0x14C
# Wine starts a program whose DLL lacks a function it imports, with a stub in
# the function's place, where Windows refuses to start it; its module channel
# names each such import.
MISSING_IMPORT = re.compile(r"No implementation for Korvane_LEDDriver_SDK\.dll\.(\S+) imported", re.IGNORECASE)


def wait_until(seconds, condition, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if condition():
                return
        except subprocess.CalledProcessError:
            pass
        time.sleep(0.1)
    fail(what)


class Desktop:
    """The X server and wine prefix of desktop.py, and what X tells of windows."""

    def __init__(self, state):
        with open(os.path.join(state, "env")) as env:
            settings = dict(line.rstrip("\n").split("=", 1) for line in env if "=" in line)
        self.environment = dict(os.environ, **settings)
        for name in [name for name in self.environment if name.startswith(("KVSIM_", "WINEPATH", "QT_"))]:
            del self.environment[name]

    def run(self, *command):
        return subprocess.run(command, env=self.environment, check=True, capture_output=True, text=True).stdout

    def windows_named(self, title):
        found = subprocess.run(["xdotool", "search", "--name", "^%s$" % re.escape(title)], env=self.environment,
                               capture_output=True, text=True).stdout.split()
        return [window for window in found if "window state" in self.run("xprop", "-id", window, "WM_STATE")]

    def window_named(self, title, seconds, what):
        wait_until(seconds, lambda: self.windows_named(title), what)
        return self.windows_named(title)[0]

    def active_window(self):
        match = re.search(r"# (0x[0-9a-f]+)", self.run("xprop", "-root", "_NET_ACTIVE_WINDOW"))
        return str(int(match.group(1), 16)) if match else ""

    def is_active(self, window):
        return self.active_window() == window

    def wm_state(self, window):
        match = re.search(r"window state: (\w+)", self.run("xprop", "-id", window, "WM_STATE"))
        return match.group(1) if match else ""

    def is_maximized(self, window):
        states = self.run("xprop", "-id", window, "_NET_WM_STATE")
        return "_NET_WM_STATE_MAXIMIZED_VERT" in states and "_NET_WM_STATE_MAXIMIZED_HORZ" in states

    def is_normal(self, window):
        return self.wm_state(window) == "Normal" and not self.is_maximized(window)

    def client_size(self, window):
        return re.search(r"Geometry: (\S+)", self.run("xdotool", "getwindowgeometry", window)).group(1)

    def click(self, window, point):
        self.run("xdotool", "mousemove", "--window", window, str(point[0]), str(point[1]), "click", "1")

    def key(self, name):
        self.run("xdotool", "key", "--clearmodifiers", name)

    def screenshot(self, window, path):
        self.run("/usr/bin/import", "-window", window, path)

    def clipboard(self):
        return x_clipboard.text(self.environment["DISPLAY"])

    def windows_path(self, path):
        """path as a program under wine names it (Z:\\... by default)."""
        return self.run("winepath", "-w", path).strip()


class Program:
    """A command started in the background with the simulator's trace on,
    wine's messages of the imports it cannot resolve, and, with calls_file,
    the C stand-in's call file there."""

    def __init__(self, desktop, command, folder, calls_file=None):
        self.trace = tempfile.TemporaryFile(mode="w+b")
        self.calls_file = calls_file
        environment = dict(desktop.environment, KVSIM_TRACE="1")
        environment["WINEDEBUG"] = environment.get("WINEDEBUG", "-all") + ",warn+module"
        if calls_file:
            environment["KVUSB_STANDIN_CALLS"] = desktop.windows_path(calls_file)
        self.process = subprocess.Popen(command, cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.trace)

    def calls(self):
        """The driver calls so far: the stand-in's call file, or else the
        simulator's trace."""
        if self.calls_file:
            try:
                with open(self.calls_file, "rb") as calls:
                    text = calls.read().decode("latin-1")
            except FileNotFoundError:
                return []
            return [line for line in text.replace("\r", "").split("\n") if line]
        return [line for line in self.output().split("\n") if line.startswith("kvsim: ")]

    def output(self):
        """What the program wrote to standard error so far."""
        self.trace.seek(0)
        return self.trace.read().decode("latin-1").replace("\r", "")

    def missing_driver_functions(self):
        return MISSING_IMPORT.findall(self.output())

    def ended(self):
        return self.process.poll() is not None

    def wait(self, seconds, what):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail(what)


def read_session(name):
    """The steps of the session script name: (action, control, text, the
    call lines it makes)."""
    steps = []
    with open(os.path.join(HERE, name)) as script:
        for number, line in enumerate(script, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if CALL_LINE.match(line) and steps:
                steps[-1][3].append(line)
            elif line.split(" ", 1)[0] in ACTIONS and " " in line:
                action, control, *text = line.split(" ", 2)
                steps.append((action, control, text[0] if text else "", []))
            else:
                fail("%s, line %d: neither an action nor a call after one: %s" % (name, number, line))
    return steps


def run_session(desktop, folder, out, script="gui-session", standin=False):
    """Drives LedPanel.exe of folder through script with its call log in a
    file, and checks the log; returns the number of clicks and the calls it
    made."""
    points = form_points.centres(os.path.join(ROOT, "src", "Example.ui"))
    with tempfile.TemporaryDirectory() as work:
        calls_file = os.path.join(work, "calls") if standin else None
        log_file = os.path.join(work, "calls.log")
        program = Program(desktop, ["wine", os.path.join(folder, "LedPanel.exe"),
                                    "--call-log=" + desktop.windows_path(log_file)], work, calls_file)
        try:
            done = drive_session(desktop, out, points, program, script)
        finally:
            if not program.ended():
                program.process.kill()
                program.process.wait()
        check_call_log(desktop, folder, log_file, done[1], standin)
        return done


def is_32_bit(program):
    import pefile  # Debian's python3-pefile, as pe_facts.py
    image = pefile.PE(program, fast_load=True)
    return image.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_I386


def check_call_log(desktop, folder, log_file, calls, standin):
    """The file log names the DLL beside the program and whether it is the
    bundled simulator, has one line per call the session made and, on
    32-bit Windows, one convention note per function called."""
    with open(log_file, encoding="utf-8") as log:
        lines = log.read().split("\n")
    library = [line for line in lines if line.startswith("# driver library: ")]
    dll = desktop.windows_path(os.path.join(folder, "Korvane_LEDDriver_SDK.dll"))
    which = "not the bundled simulator" if standin else "the bundled simulator (LedPanel device simulator)"
    if len(library) != 1 or not library[0].lower().startswith(("# driver library: " + dll).lower()) or \
            not library[0].endswith(", " + which):
        fail("the call log's header does not name %s as %s: %s" % (dll, which, library))
    # The DLL is no link: its path is not followed by an arrow to a real file.
    if " -> " in library[0]:
        fail("the call log's header shows a link for a DLL that is none: %s" % library[0])
    logged = [LOG_CALL_LINE.match(line).group(1) for line in lines if LOG_CALL_LINE.match(line)]
    if len(logged) != len(calls):
        fail("the call log has %d calls, the session made %d:\n%s" % (len(logged), len(calls), "\n".join(lines)))
    notes = [LOG_NOTE_LINE.match(line).groups() for line in lines if LOG_NOTE_LINE.match(line)]
    wanted = sorted(set(logged)) if is_32_bit(os.path.join(folder, "LedPanel.exe")) else []
    if sorted(name for name, convention in notes) != wanted:
        fail("the call log's convention notes %s are not one for each of %s" % (notes, wanted))
    print("call log: the header names %s as %s; %d calls, %d convention notes" % (dll, which, len(logged), len(notes)))


def program_window(desktop, program):
    """LedPanel's window, or a failure as soon as the program ends without
    one (as when the DLL lacks a function it imports)."""
    wait_until(60, lambda: desktop.windows_named("Form1") or program.ended(), "LedPanel.exe showed no window")
    if not desktop.windows_named("Form1"):
        fail("LedPanel.exe ended with %#x before it showed its window" % (program.process.returncode & 0xffffffff))
    if program.missing_driver_functions():
        fail("LedPanel.exe imports %s from Korvane_LEDDriver_SDK.dll, which the DLL lacks: Windows would "
                     "not start it" % " ".join(program.missing_driver_functions()))
    return desktop.windows_named("Form1")[0]


def read_field(desktop, form, point, text):
    """Selects an edit box's text, copies it and waits for the clipboard to
    hold text."""
    desktop.click(form, point)
    desktop.key("ctrl+a")
    desktop.key("ctrl+c")
    shown = []
    wait_until(10, lambda: shown.append(desktop.clipboard()) or shown[-1] == text,
               "the edit box shows %r, not %r" % (shown[-1] if shown else None, text))


def drive_session(desktop, out, points, program, script):
    form = program_window(desktop, program)
    wait_until(20, lambda: desktop.is_active(form), "the window did not become active")
    expected, clicks, fields = [], 0, []
    for action, control, text, calls in read_session(script):
        if control not in points:
            fail("src/Example.ui has no control " + control)
        if action == "type":
            desktop.click(form, points[control])
            desktop.key("ctrl+a")
            desktop.run("xdotool", "type", "--delay", "20", text)
        elif action == "read":
            read_field(desktop, form, points[control], text)
            fields.append('%s "%s"' % (control, text))
        elif action in ("click", "end"):
            if action == "end":
                check_call_log_window(desktop, out, form, len(expected))
            desktop.click(form, points[control])
            clicks += 1
        elif action == "failure":
            desktop.screenshot(form, os.path.join(out, "LedPanel.png"))
            desktop.click(form, points[control])
            clicks += 1
            box = desktop.window_named("Ledpanel", 20, control + " opened no failure box")
            wait_until(20, lambda: desktop.is_active(box), "the failure box did not become active")
            desktop.screenshot(box, os.path.join(out, "failure-box.png"))
            if len(program.calls()) != len(expected):
                fail(control + " called the driver")
            desktop.key("Return")
            wait_until(20, lambda: box not in desktop.windows_named("Ledpanel"), "Enter did not close the failure box")
            wait_until(20, lambda: desktop.is_active(form), "the window was not active again after the box")
        else:
            fail("gui-session: unknown action " + action)
        expected += calls
        # The calls of this action have arrived before the next one.
        wait_until(20, lambda: len(program.calls()) >= len(expected),
                   "after %d clicks %d of %d calls have arrived" % (clicks, len(program.calls()), len(expected)))
    code = program.wait(60, "LedPanel.exe did not end")
    if code != 0:
        fail("LedPanel.exe ended with %d" % code)
    if program.calls() != expected:
        fail("the driver calls differ from %s:\n%s" % (script, "\n".join(program.calls())))
    return clicks, expected, fields


def check_call_log_window(desktop, out, form, calls):
    """Ctrl+L opens the call log window and activates it; closing it gives
    the main window the activation back."""
    desktop.key("ctrl+l")
    window = desktop.window_named("LedPanel call log", 20, "Ctrl+L opened no call log window")
    wait_until(20, lambda: desktop.is_active(window), "the call log window did not become active")
    desktop.screenshot(window, os.path.join(out, "call-log.png"))
    desktop.key("alt+F4")
    wait_until(20, lambda: window not in desktop.windows_named("LedPanel call log"), "Alt+F4 did not close the log")
    wait_until(20, lambda: desktop.is_active(form), "the window was not active again after the log closed")
    print("call log window: Ctrl+L showed it active with %d calls logged, Alt+F4 closed it" % calls)


def print_gui_session(folder, clicks, calls, fields):
    print("end to end: %s/LedPanel.exe ran on its folder's own DLLs; %d clicks through X, on every button," %
          (os.path.basename(folder), clicks))
    print("  the %d driver calls traced one by one as gui-session lists them, %s shown," % (len(calls), ", ".join(fields)))
    print('  the failure box "Ledpanel" for the typed channel "bad" sent nothing and closed on Enter, and OK')
    print("  closed the device and ended the program with 0 (screenshots: LedPanel.png, failure-box.png)")


def print_standin_session(folder, clicks, calls, fields):
    print("beside the C stand-in: %s/LedPanel.exe started and, in %d clicks through X, made the %d calls" %
          (os.path.basename(folder), clicks, len(calls)))
    print("  standin-session lists, as the stand-in's call file shows them, with %s shown;" % ", ".join(fields))
    print("  OK closed the device and ended the program with 0")


START_CASES = [
    # label, expected state, command after the program's path is known
    ("no request", "normal", lambda program, shown: ["wine", program]),
    ("SW_SHOWNORMAL", "normal", lambda program, shown: ["wine", shown, "1", program]),
    ("SW_HIDE (any other command)", "normal", lambda program, shown: ["wine", shown, "0", program]),
    ("SW_SHOWMAXIMIZED", "maximized", lambda program, shown: ["wine", shown, "3", program]),
    ("start /max", "maximized", lambda program, shown: ["wine", "start", "/wait", "/max", "/unix", program]),
    ("SW_SHOWMINNOACTIVE", "minimized", lambda program, shown: ["wine", shown, "7", program]),
    ("SW_MINIMIZE", "minimized", lambda program, shown: ["wine", shown, "6", program]),
    ("SW_SHOWMINIMIZED", "minimized", lambda program, shown: ["wine", shown, "2", program]),
    ("start /min", "minimized", lambda program, shown: ["wine", "start", "/wait", "/min", "/unix", program]),
]


def start_case(desktop, other, normal_size, label, expected, command):
    desktop.run("xdotool", "windowactivate", other)
    wait_until(10, lambda: desktop.is_active(other), "xlogo did not become active")
    with tempfile.TemporaryDirectory() as work:
        return check_start(desktop, other, normal_size, label, expected, Program(desktop, command, work))


def check_start(desktop, other, normal_size, label, expected, program):
    form = desktop.window_named("Form1", 60, label + ": no window")
    if expected == "normal":
        wait_until(20, lambda: desktop.is_normal(form), label + ": not shown normally")
        wait_until(20, lambda: desktop.is_active(form), label + ": not active")
        normal_size = normal_size or desktop.client_size(form)
        if desktop.client_size(form) != normal_size:
            fail("%s: client %s, not %s" % (label, desktop.client_size(form), normal_size))
        result = "normal and active, client " + normal_size
    elif expected == "maximized":
        wait_until(20, lambda: desktop.is_maximized(form), label + ": not maximised")
        wait_until(20, lambda: desktop.is_active(form), label + ": not active")
        time.sleep(1)  # the frame's size correction has had its chance to undo it
        if not desktop.is_maximized(form):
            fail(label + ": maximised, then restored")
        result = "maximised (%s) and active" % desktop.client_size(form)
    else:
        wait_until(20, lambda: desktop.wm_state(form) == "Iconic", label + ": not minimised")
        time.sleep(1)  # time to be activated, which must not happen
        if desktop.wm_state(form) != "Iconic":
            fail(label + ": minimised, then shown")
        if not desktop.is_active(other):
            fail(label + ": it took the activation")
        desktop.run("xdotool", "windowactivate", form)
        wait_until(20, lambda: desktop.is_normal(form), label + ": not restored")
        wait_until(20, lambda: desktop.client_size(form) == normal_size, label + ": restored to another size")
        result = "minimised, xlogo stays active; restored, client " + normal_size
    wait_until(20, lambda: desktop.is_active(form), label + ": cannot activate it to close it")
    desktop.key("alt+F4")
    code = program.wait(30, label + ": did not end")
    if code != 0:
        fail("%s: ended with %d" % (label, code))
    if program.calls():
        fail(label + ": Alt+F4 called the driver")
    print("  %s: %s; Alt+F4 ended it with 0, no driver call" % (label, result))
    return normal_size


def run_start_states(desktop, folder, start_shown):
    xlogo = subprocess.Popen(["xlogo"], env=desktop.environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        other = desktop.window_named("xlogo", 20, "xlogo showed no window")
        program = os.path.join(folder, "LedPanel.exe")
        print("start states (window manager state and active window, another window active before):")
        normal_size = ""
        for label, expected, command in START_CASES:
            normal_size = start_case(desktop, other, normal_size, label, expected, command(program, start_shown))
    finally:
        xlogo.terminate()


# What LedPanel.exe writes before its stop box beside a DLL without these two.
INCOMPLETE_DRIVER = re.compile(r"^.*\\Korvane_LEDDriver_SDK\.dll does not export "
                               r"KVUSB_LEDDriverStorePara, KVUSB_LEDDriverGetLoadVoltage$", re.MULTILINE | re.IGNORECASE)
STOPPED_BY_LOADER = 127


def run_incomplete(desktop, folder):
    """LedPanel.exe beside a DLL that lacks two of the 15: the stop box, not
    the window, names both; Enter closes it and the program ends with 127."""
    with tempfile.TemporaryDirectory() as work:
        program = Program(desktop, ["wine", os.path.join(folder, "LedPanel.exe")], work)
        try:
            wait_until(60, lambda: desktop.windows_named("Ledpanel") or desktop.windows_named("Form1") or program.ended(),
                       "LedPanel.exe showed neither a stop box nor its window")
            if desktop.windows_named("Form1"):
                fail("LedPanel.exe showed its window beside a DLL without two functions")
            box = desktop.window_named("Ledpanel", 1, "LedPanel.exe ended without a stop box")
            wait_until(20, lambda: desktop.is_active(box), "the stop box did not become active")
            wait_until(20, lambda: INCOMPLETE_DRIVER.search(program.output()),
                       "standard error does not name both missing functions:\n" + program.output())
            desktop.key("Return")
            code = program.wait(30, "LedPanel.exe did not end after Enter")
        finally:
            if not program.ended():
                program.process.kill()
                program.process.wait()
    if code != STOPPED_BY_LOADER:
        fail("LedPanel.exe ended with %d, not %d" % (code, STOPPED_BY_LOADER))
    print("beside a DLL without StorePara and GetLoadVoltage: the stop box, no window; standard error names")
    print("  both; Enter closed the box and LedPanel.exe ended with %d" % code)


def folder_with_driver(folder, driver, work):
    """A copy of folder in work with driver as its Korvane_LEDDriver_SDK.dll."""
    copy = os.path.join(work, os.path.basename(folder) + "-" + os.path.basename(os.path.dirname(os.path.abspath(driver))))
    shutil.copytree(folder, copy)
    shutil.copy(driver, os.path.join(copy, "Korvane_LEDDriver_SDK.dll"))
    print("beside %s:" % os.path.relpath(driver, os.path.dirname(folder)))
    return copy


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("session", "standin", "incomplete", "start-states") or \
            sys.argv[1] in ("standin", "incomplete") and len(sys.argv) != 5:
        sys.exit(__doc__)
    desktop = Desktop(sys.argv[2])
    folder = os.path.abspath(sys.argv[3])
    try:
        if sys.argv[1] == "session":
            out = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else os.path.dirname(folder)
            if len(sys.argv) > 5:
                with tempfile.TemporaryDirectory() as work:
                    copy = folder_with_driver(folder, sys.argv[5], work)
                    print_gui_session(copy, *run_session(desktop, copy, out))
            else:
                print_gui_session(folder, *run_session(desktop, folder, out))
        elif sys.argv[1] == "standin":
            with tempfile.TemporaryDirectory() as work:
                copy = folder_with_driver(folder, sys.argv[4], work)
                print_standin_session(copy, *run_session(desktop, copy, work, "standin-session", standin=True))
        elif sys.argv[1] == "incomplete":
            with tempfile.TemporaryDirectory() as work:
                run_incomplete(desktop, folder_with_driver(folder, sys.argv[4], work))
        else:
            run_start_states(desktop, folder, os.path.abspath(sys.argv[4]))
    except Failure as failure:
        print("FAIL: %s" % failure)
        sys.exit(1)


if __name__ == "__main__":
    main()
