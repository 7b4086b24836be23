#!/usr/bin/python3
"""A private desktop for running the Windows build under wine: an X server
(Xvfb), a window manager (openbox, so that windows get focus and frames) and
a wine prefix with wine's fonts where Windows keeps them.

  desktop.py start STATE   starts them; writes STATE/env (DISPLAY, WINEPREFIX,
                           WINEDEBUG) and STATE/pids
  desktop.py stop STATE    ends wine, openbox and Xvfb; removes STATE

CTest runs "start" as the fixture the Windows tests require and "stop" as its
clean-up. The servers are detached from CTest's pipes (their own session,
output to STATE/*.log), or CTest would wait for them to close. A test's
ENVIRONMENT is fixed when CMake configures, so the display number, which
Xvfb chooses itself (-displayfd), reaches the tests through STATE/env: the
emulator tests/windows/wine-run reads it, and so do the host-side drivers.
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import time


# How long openbox may take to manage the screen while it runs. Under the load
# of other builds (another desktop making its wine prefix on two cores, say)
# it has been seen to need more than 20 s, so the wait ends early only when
# openbox has exited; the limit is for a window manager that hangs.
WINDOW_MANAGER_PATIENCE = 300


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
    log = open(os.path.join(state, name + ".log"), "wb")
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True, env=environment, **options)


def start_x_server(state):
    read_end, write_end = os.pipe()
    server = detached(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                      state, "xvfb", pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        sys.exit("desktop: Xvfb did not start (see %s/xvfb.log)" % state)
    return server, ":" + display


def window_manager_runs(environment):
    check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=environment,
                           capture_output=True, text=True)
    return "window id" in check.stdout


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


def start(state):
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(state)
    server, display = start_x_server(state)
    environment = dict(os.environ, DISPLAY=display, WINEPREFIX=os.path.join(state, "prefix"), WINEDEBUG="-all")
    environment.pop("WAYLAND_DISPLAY", None)
    environment.pop("WINEPATH", None)
    manager = detached(["openbox"], state, "openbox", environment)
    with open(os.path.join(state, "pids"), "w") as pids:
        pids.write("%d\n%d\n" % (server.pid, manager.pid))
    if not wait_while_running(manager, WINDOW_MANAGER_PATIENCE, lambda: window_manager_runs(environment)):
        reason = "exited with %d" % manager.returncode if manager.poll() is not None else \
            "did not manage the screen within %d s" % WINDOW_MANAGER_PATIENCE
        sys.exit("desktop: openbox %s (see %s/openbox.log)" % (reason, state))
    make_wine_prefix(environment)
    with open(os.path.join(state, "env"), "w") as env:
        for name in ("DISPLAY", "WINEPREFIX", "WINEDEBUG"):
            env.write("%s=%s\n" % (name, environment[name]))
    print("desktop: display %s, wine prefix %s" % (display, environment["WINEPREFIX"]))


def read_env(state):
    with open(os.path.join(state, "env")) as env:
        return dict(line.rstrip("\n").split("=", 1) for line in env if "=" in line)


def stop(state):
    if os.path.exists(os.path.join(state, "env")):
        environment = dict(os.environ, **read_env(state))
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


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit("usage: desktop.py start|stop STATE")
    state = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "start":
        start(state)
    else:
        stop(state)


if __name__ == "__main__":
    main()
