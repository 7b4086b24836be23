#!/usr/bin/python3
"""A private desktop for running the Windows build under wine: an X server
(Xvfb), a window manager (openbox, so that windows get focus and frames) and
a wine prefix with wine's fonts where Windows keeps them. Without the wine
prefix, the same desktop serves the Linux GUI tests that need a real X server.

  desktop.py start [--without-wine] STATE
                           starts them; writes STATE/env (DISPLAY, and
                           WINEPREFIX and WINEDEBUG with wine) and STATE/pids
  desktop.py run STATE COMMAND...
                           runs COMMAND with STATE/env's settings
  desktop.py stop STATE    ends wine, openbox and Xvfb; removes STATE

CTest runs "start" as the fixture the tests on the desktop require and "stop"
as its clean-up. The servers are detached from CTest's pipes (their own session,
output to STATE/*.log), or CTest would wait for them to close. A test's
ENVIRONMENT is fixed when CMake configures, so the display number, which
Xvfb chooses itself (-displayfd), reaches the tests through STATE/env: the
emulator tests/support/wine-run reads it, and so do the host-side drivers
and "run".
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import time


# How long the X server and openbox may take to be ready while they run.
# Under the load of other builds (another desktop making its wine prefix on
# two cores, say) openbox has been seen to need more than 20 s, so a wait ends
# early only when the program waited for has exited; the limit is for one
# that hangs.
PATIENCE_SECONDS = 300
# Starts of the X server and openbox tried before giving up: one that exits
# or hangs is ended, and both start again on another display.
ATTEMPTS = 3


def wait_while_running(process, seconds, condition):
    """Waits until condition() holds, as long as process runs; True when it held."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        if process.poll() is not None:
            return condition()
        time.sleep(0.1)
    return False


def detached(command, state, name, environment=None, **options):
    log = open(os.path.join(state, name + ".log"), "ab")
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True, env=environment, **options)


def start_x_server(state):
    """Xvfb on a display it picks itself, and that display. With -noreset:
    an X server resets when its last client disconnects, and a client that
    connects meanwhile (openbox just after the check that the display
    answers, or while another desktop's wine prefix is made on two busy
    cores) fails to open the display."""
    read_end, write_end = os.pipe()
    server = detached(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "1280x1024x24",
                       "-nolisten", "tcp"], state, "xvfb", pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        server.wait()
        sys.exit("desktop: Xvfb exited with %d before naming its display (see %s/xvfb.log)"
                 % (server.returncode, state))
    return server, ":" + display


def root_window_property(environment, name):
    """xprop's answer for a property of the root window, "" when the display cannot be opened."""
    check = subprocess.run(["xprop", "-root", name], env=environment, capture_output=True, text=True)
    return check.stdout if check.returncode == 0 else ""


def display_answers(environment):
    return root_window_property(environment, "_NET_SUPPORTING_WM_CHECK") != ""


def window_manager_runs(environment):
    return "window id" in root_window_property(environment, "_NET_SUPPORTING_WM_CHECK")


def end_process(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    process.wait()


def last_line(state, name):
    with open(os.path.join(state, name + ".log"), errors="replace") as log:
        lines = [line.strip() for line in log if line.strip()]
    return lines[-1] if lines else "nothing in %s.log" % name


def why_not_ready(process, what, state, log):
    if process.poll() is not None:
        return "%s exited with %d: %s" % (what, process.returncode, last_line(state, log))
    return "%s was not ready within %d s" % (what, PATIENCE_SECONDS)


def start_managed_display(state, environment):
    """One attempt: an X server that answers and openbox managing it. Returns
    the two processes and the display, or None and why it failed; what it
    started is ended then."""
    server, display = start_x_server(state)
    environment["DISPLAY"] = display
    if not wait_while_running(server, PATIENCE_SECONDS, lambda: display_answers(environment)):
        end_process(server)
        return None, why_not_ready(server, "Xvfb on " + display, state, "xvfb")
    manager = detached(["openbox"], state, "openbox", environment)
    if not wait_while_running(manager, PATIENCE_SECONDS, lambda: window_manager_runs(environment)):
        why = why_not_ready(manager, "openbox on " + display, state, "openbox")
        end_process(manager)
        end_process(server)
        return None, why
    return (server, manager), display


def make_wine_prefix(environment):
    """A fresh prefix with wine's own fonts in its Fonts folder: Debian's wine 8
    looks for them in /usr/share/wine/../fonts rather than in
    /usr/share/wine/fonts, where fonts-wine puts them, so without the links a
    prefix has neither Tahoma nor MS Sans Serif."""
    subprocess.run(["wineboot", "-i"], env=environment, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=environment, check=True)
    fonts = os.path.join(environment["WINEPREFIX"], "drive_c", "windows", "Fonts")
    for font in glob.glob("/usr/share/wine/fonts/*"):
        link = os.path.join(fonts, os.path.basename(font))
        if not os.path.lexists(link):
            os.symlink(font, link)


def start(state, wine):
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(state)
    environment = dict(os.environ)
    if wine:
        environment.update(WINEPREFIX=os.path.join(state, "prefix"), WINEDEBUG="-all")
    environment.pop("WAYLAND_DISPLAY", None)
    environment.pop("WINEPATH", None)
    for attempt in range(1, ATTEMPTS + 1):
        processes, display = start_managed_display(state, environment)
        if processes:
            break
        print("desktop: attempt %d of %d: %s" % (attempt, ATTEMPTS, display), flush=True)
    else:
        sys.exit("desktop: no managed display after %d attempts (see %s/xvfb.log and openbox.log)" % (ATTEMPTS, state))
    with open(os.path.join(state, "pids"), "w") as pids:
        pids.write("".join("%d\n" % process.pid for process in processes))
    names = ["DISPLAY"]
    if wine:
        make_wine_prefix(environment)
        names += ["WINEPREFIX", "WINEDEBUG"]
    with open(os.path.join(state, "env"), "w") as env:
        for name in names:
            env.write("%s=%s\n" % (name, environment[name]))
    print("desktop: display %s" % display + (", wine prefix %s" % environment["WINEPREFIX"] if wine else ""))


def read_env(state):
    with open(os.path.join(state, "env")) as env:
        return dict(line.rstrip("\n").split("=", 1) for line in env if "=" in line)


def run(state, command):
    """Becomes COMMAND on the desktop, so that its exit code is the run's and
    CTest's timeout ends it. Wayland's variable is dropped, as at the start,
    so that a program on the desktop does not choose a compositor instead."""
    environment = dict(os.environ, **read_env(state))
    environment.pop("WAYLAND_DISPLAY", None)
    os.execvpe(command[0], command, environment)


def stop(state):
    if os.path.exists(os.path.join(state, "env")):
        environment = dict(os.environ, **read_env(state))
        if "WINEPREFIX" in environment:
            subprocess.run(["wineserver", "-k"], env=environment, stderr=subprocess.DEVNULL)
    try:
        with open(os.path.join(state, "pids")) as pids:
            for pid in pids.read().split():
                try:
                    os.killpg(int(pid), signal.SIGTERM)
                except ProcessLookupError:
                    pass
    except FileNotFoundError:
        pass
    shutil.rmtree(state, ignore_errors=True)


USAGE = "usage: desktop.py start [--without-wine] STATE | run STATE COMMAND... | stop STATE"


def main():
    arguments = sys.argv[1:]
    if arguments[:1] == ["start"] and len(arguments) in (2, 3) and arguments[1:-1] in ([], ["--without-wine"]):
        start(os.path.abspath(arguments[-1]), wine=len(arguments) == 2)
    elif arguments[:1] == ["run"] and len(arguments) >= 3:
        run(os.path.abspath(arguments[1]), arguments[2:])
    elif arguments[:1] == ["stop"] and len(arguments) == 2:
        stop(os.path.abspath(arguments[1]))
    else:
        sys.exit(USAGE)


if __name__ == "__main__":
    main()
