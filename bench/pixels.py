#!/usr/bin/python3
"""Whether two builds of LedPanel show the same window, pixel for pixel.

    bench/pixels.py PROGRAM_A PROGRAM_B

Starts each program in turn on a private Xvfb under a private session bus,
captures its window once it has settled and again after the same keyboard
session, and reads the icon it gives the desktop (_NET_WM_ICON). Prints
ImageMagick's absolute-error count (compare -metric AE) for each capture and
whether the icons are the same; ends with 1 when anything differs.
"""

import subprocess
import sys
import tempfile
import time
from pathlib import Path

# Beside this script, so on the module path as it runs: the benchmark's X
# server and session.
import run as bench

# Presses buttons and types into fields, then walks back, so that the focus
# ends on the button it started on and no text cursor blinks in a capture.
KEYBOARD_SESSION = ["space", "Tab", "space", "Tab", "1", "2", "Tab", "space",
                    "shift+Tab", "shift+Tab", "shift+Tab"]
SETTLE_SECONDS = 1.0


def tool(*command, environment):
    return subprocess.run(command, env=environment, check=True, capture_output=True, text=True).stdout


def window_of(environment):
    found = tool("xdotool", "search", "--sync", "--onlyvisible", "--name", "^Form1$", environment=environment)
    return found.split()[0]


def capture(window, path, environment):
    tool("import", "-window", window, f"png:{path}", environment=environment)


def look_at(program, label, scratch, environment):
    """Captures and the icon of one program's window."""
    started = subprocess.Popen([program], cwd=Path(program).parent, env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = window_of(environment)
        time.sleep(SETTLE_SECONDS)
        capture(window, scratch / f"{label}-start.png", environment)
        # As numbers (32c): without a format xprop draws the icon as text art.
        icon = tool("xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON",
                    environment=environment)
        tool("xdotool", "windowfocus", "--sync", window, environment=environment)
        tool("xdotool", "key", "--delay", "80", *KEYBOARD_SESSION, environment=environment)
        time.sleep(SETTLE_SECONDS)
        capture(window, scratch / f"{label}-session.png", environment)
        return icon
    finally:
        bench.stop(started)


def absolute_error(first, second, environment):
    result = subprocess.run(["compare", "-metric", "AE", str(first), str(second), "null:"],
                            env=environment, capture_output=True, text=True)
    if result.returncode > 1:
        raise bench.BenchError("compare failed: " + result.stderr)
    return result.stderr.strip()


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    programs = [str(Path(p).resolve()) for p in sys.argv[1:]]
    server = bus = None
    with tempfile.TemporaryDirectory(prefix="ledpanel-pixels-") as folder:
        scratch = Path(folder)
        try:
            server, display = bench.start_x_server(scratch)
            bus, session = bench.environments(scratch, display)
            icons = [look_at(program, label, scratch, session["bus"])
                     for program, label in zip(programs, ("a", "b"))]
            errors = {moment: absolute_error(scratch / f"a-{moment}.png", scratch / f"b-{moment}.png", session["bus"])
                      for moment in ("start", "session")}
            changed = absolute_error(scratch / "a-start.png", scratch / "a-session.png", session["bus"])
        finally:
            bench.stop(bus)
            bench.stop(server)
    print(f"A: {programs[0]}\nB: {programs[1]}")
    print(f"window after start:             compare -metric AE = {errors['start']}")
    print(f"window after a keyboard session: compare -metric AE = {errors['session']} "
          f"(the session changed {changed} pixels of A's window)")
    same_icon = icons[0] == icons[1]
    print(f"_NET_WM_ICON: {'the same' if same_icon else 'differs'} ({icons[0].count(',') + 1} values)")
    return 0 if same_icon and all(error == "0" for error in errors.values()) else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (bench.BenchError, subprocess.CalledProcessError) as error:
        print(f"pixels: {error}", file=sys.stderr)
        sys.exit(1)
