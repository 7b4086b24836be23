#!/usr/bin/python3
"""Start-up time and memory of LedPanel against an empty Qt window.

    bench/run.py [BUILD_DIR] [--rounds N] [--warmups N] [--settle-ms MS]
                 [--variant NAME=PROGRAM]... [--no-gnome] [--json FILE]

BUILD_DIR (default: build) holds a built LedPanel and the benchmark's tools
(targets mapwatch and emptywindow, which `make bench` builds). Every program
is started on a private Xvfb, in interleaved rounds, once under a private
D-Bus session bus that this program starts and stops, and once without a
bus. Each start goes through mapwatch, which gives the time from the fork to
the first MapNotify and the memory figures; the programs' own start-up marks
(LEDPANEL_STARTUP_MARKS) split that time into phases. The report is Markdown.
A --variant is another build of LedPanel, reported beside it with its
per-round ratio to it.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

# The private X server of the checks (tests/support/desktop.py, on the
# PYTHONPATH `make bench` gives).
import desktop

# The marks the programs write, in order, and the phase that each one ends.
# "map" is mapwatch's, the X server's first MapNotify of the window.
PHASES = [
    ("main", "spawn → main"),
    ("application", "QApplication"),
    ("identity", "application name + window icon"),
    ("form", "form build"),
    ("formfont", "form font"),
    ("map", "show → map"),
]

# What a desktop may have set that would choose a platform, theme, style or
# scale for the programs; every program starts without them.
DESKTOP_VARIABLES = [
    "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION",
    "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_PLUGIN_PATH",
    "QT_QPA_PLATFORM_PLUGIN_PATH", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_FONT_DPI",
    "DBUS_SESSION_BUS_ADDRESS", "LEDPANEL_STARTUP_MARKS", "XDG_SESSION_TYPE",
]

BUS_MODES = [("bus", "with a session bus"), ("nobus", "without a session bus")]


class BenchError(Exception):
    pass


@dataclass
class Row:
    key: str
    label: str
    command: list
    environment: dict = field(default_factory=dict)


@dataclass
class Start:
    map_ms: float
    hwm_kb: int
    anon_kb: int
    pss_kb: int
    phases_ms: dict


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=15, help="counted rounds (15)")
    parser.add_argument("--warmups", type=int, default=2, help="discarded rounds first (2)")
    parser.add_argument("--settle-ms", type=int, default=500,
                        help="how long a window is shown before its memory is read (500)")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=PROGRAM",
                        help="another LedPanel build, reported beside LedPanel")
    parser.add_argument("--no-gnome", action="store_true",
                        help="leave out the row with XDG_CURRENT_DESKTOP=GNOME")
    parser.add_argument("--json", metavar="FILE", help="also write every counted start to FILE")
    return parser.parse_args()


def executable(path, hint):
    if not os.access(path, os.X_OK):
        raise BenchError(f"no {path}; {hint}")
    return str(path.resolve())


def program_rows(build_dir, arguments):
    tools = build_dir / "bench"
    hint = "run make bench, or install libxcb1-dev (scripts/install-deps bench) and build the targets"
    emptywindow = executable(tools / "emptywindow", hint + " mapwatch and emptywindow")
    ledpanel = executable(build_dir / "LedPanel", "run make build")
    rows = [Row("empty", "empty Qt window", [emptywindow]),
            Row("ledpanel", "LedPanel", [ledpanel])]
    if not arguments.no_gnome:
        rows.append(Row("gnome", "LedPanel, XDG_CURRENT_DESKTOP=GNOME", [ledpanel],
                        {"XDG_CURRENT_DESKTOP": "GNOME"}))
    for variant in arguments.variant:
        name, separator, program = variant.partition("=")
        if not separator or not name:
            raise BenchError(f"--variant wants NAME=PROGRAM, not {variant!r}")
        rows.append(Row(f"variant:{name}", f"variant {name}",
                        [executable(Path(program), "give a built LedPanel")]))
    return executable(tools / "mapwatch", hint + " mapwatch"), rows


def start_x_server(scratch):
    """A private Xvfb on a display it picks itself, started as the Windows
    checks' private desktop starts it (tests/support/desktop.py)."""
    return desktop.start_x_server(str(scratch))


def start_session_bus(scratch, environment):
    """A private session bus, as a desktop session has one."""
    log = open(scratch / "dbus.log", "w")
    bus = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", "--print-address=1",
         "--address=unix:path=" + str(scratch / "session-bus")],
        stdout=subprocess.PIPE, stderr=log, text=True, env=environment)
    address = bus.stdout.readline().strip()
    if not address:
        bus.kill()
        bus.wait()
        raise BenchError("dbus-daemon did not start (scripts/install-deps bench installs it)")
    return bus, address


def stop(process):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def session_environment(scratch, display):
    """X11 as a desktop session has it, none of the caller's choices."""
    environment = {k: v for k, v in os.environ.items() if k not in DESKTOP_VARIABLES}
    runtime = scratch / "runtime"
    runtime.mkdir(mode=0o700)
    environment.update(DISPLAY=display, XDG_SESSION_TYPE="x11", XDG_RUNTIME_DIR=str(runtime))
    return environment


def read_marks(path):
    marks = {}
    if path.exists():
        for line in path.read_text().splitlines():
            name, _, nanoseconds = line.partition(" ")
            marks[name] = int(nanoseconds)
    return marks


def phase_times(fork_ns, map_ns, marks):
    """Milliseconds of each phase whose end was marked, from the mark before."""
    marks = dict(marks, map=map_ns)
    phases, previous = {}, fork_ns
    for mark, _ in PHASES:
        if mark in marks:
            phases[mark] = (marks[mark] - previous) / 1e6
            previous = marks[mark]
    return phases


def parse_mapwatch(line):
    figures = dict(item.split("=") for item in line.split())
    return {key: int(value) for key, value in figures.items()}


def measure(mapwatch, row, environment, settle_ms, scratch, cwd):
    marks_file = scratch / "marks"
    marks_file.unlink(missing_ok=True)
    run_environment = dict(environment, LEDPANEL_STARTUP_MARKS=str(marks_file), **row.environment)
    result = subprocess.run([mapwatch, "--settle", str(settle_ms), "--", *row.command],
                            env=run_environment, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise BenchError(f"{row.label} did not show a window:\n{result.stderr}")
    figures = parse_mapwatch(result.stdout)
    return Start(map_ms=(figures["map"] - figures["fork"]) / 1e6, hwm_kb=figures["hwm"],
                 anon_kb=figures["anon"], pss_kb=figures["pss"],
                 phases_ms=phase_times(figures["fork"], figures["map"], read_marks(marks_file)))


def environments(scratch, display):
    """The session without a bus, and the same with the private bus."""
    plain = session_environment(scratch, display)
    bus, address = start_session_bus(scratch, plain)
    return bus, {"bus": dict(plain, DBUS_SESSION_BUS_ADDRESS=address), "nobus": plain}


def run_rounds(mapwatch, rows, session, arguments, scratch, cwd):
    """starts[mode][row key] is the list of counted starts, round by round."""
    starts = {mode: {row.key: [] for row in rows} for mode, _ in BUS_MODES}
    for number in range(arguments.warmups + arguments.rounds):
        for mode, _ in BUS_MODES:
            for row in rows:
                start = measure(mapwatch, row, session[mode], arguments.settle_ms, scratch, cwd)
                if number >= arguments.warmups:
                    starts[mode][row.key].append(start)
    return starts


def mib(kb):
    return kb / 1024


def spread(values, unit_format):
    return (f"{unit_format.format(statistics.median(values))} "
            f"({unit_format.format(min(values))}–{unit_format.format(max(values))})")


def per_round_ratio(starts, numerator, denominator, figure):
    return statistics.median(figure(a) / figure(b) for a, b in zip(starts[numerator], starts[denominator]))


FIGURES = [
    ("first map, ms", lambda s: s.map_ms, "{:.1f}"),
    ("peak RSS, MiB", lambda s: mib(s.hwm_kb), "{:.1f}"),
    ("anonymous, MiB", lambda s: mib(s.anon_kb), "{:.2f}"),
    ("PSS, MiB", lambda s: mib(s.pss_kb), "{:.2f}"),
]


def figures_table(rows, starts):
    lines = ["| program | " + " | ".join(name for name, _, _ in FIGURES) + " |",
             "|---|" + "---:|" * len(FIGURES)]
    for row in rows:
        cells = [spread([figure(s) for s in starts[row.key]], form) for _, figure, form in FIGURES]
        lines.append(f"| {row.label} | " + " | ".join(cells) + " |")
    return lines


def ratio_table(rows, starts):
    lines = ["| median of per-round ratios | " + " | ".join(name.split(",")[0] for name, _, _ in FIGURES) + " |",
             "|---|" + "---:|" * len(FIGURES)]
    pairs = [("ledpanel", "empty", "LedPanel / empty window")]
    pairs += [(row.key, "ledpanel", f"{row.label} / LedPanel") for row in rows if row.key not in ("empty", "ledpanel")]
    for numerator, denominator, label in pairs:
        cells = [f"{per_round_ratio(starts, numerator, denominator, figure):.3f}" for _, figure, _ in FIGURES]
        lines.append(f"| {label} | " + " | ".join(cells) + " |")
    return lines


def phase_table(rows, starts):
    lines = ["| phase (median ms) | " + " | ".join(row.label for row in rows) + " |",
             "|---|" + "---:|" * len(rows)]
    for mark, label in PHASES:
        cells = []
        for row in rows:
            values = [s.phases_ms[mark] for s in starts[row.key] if mark in s.phases_ms]
            cells.append(f"{statistics.median(values):.1f}" if len(values) == len(starts[row.key]) else "–")
        lines.append(f"| {label} | " + " | ".join(cells) + " |")
    cells = [f"**{statistics.median(s.map_ms for s in starts[row.key]):.1f}**" for row in rows]
    lines.append("| **map** | " + " | ".join(cells) + " |")
    return lines


def goal_lines(starts):
    lines = []
    for name, figure, goal in [("first map", lambda s: s.map_ms, 1.40),
                               ("peak RSS", lambda s: s.hwm_kb, 1.15)]:
        ratio = per_round_ratio(starts, "ledpanel", "empty", figure)
        verdict = "met" if ratio <= goal else "not met"
        lines.append(f"- LedPanel / empty window, {name}: {ratio:.2f} against the goal {goal:.2f}: {verdict}")
    return lines


def report(rows, starts, arguments):
    print(f"\n{arguments.rounds} counted rounds after {arguments.warmups} warm-up rounds, "
          f"{os.cpu_count()} cores, {len(os.sched_getaffinity(0))} usable by the benchmark\n")
    for mode, title in BUS_MODES:
        print(f"### {title}\n")
        for table in (figures_table, ratio_table, phase_table):
            print("\n".join(table(rows, starts[mode])) + "\n")
        print("\n".join(goal_lines(starts[mode])) + "\n")


def main():
    arguments = parse_arguments()
    build_dir = Path(arguments.build_dir).resolve()
    mapwatch, rows = program_rows(build_dir, arguments)
    for tool in ("Xvfb", "dbus-daemon"):
        if not shutil.which(tool):
            raise BenchError(f"no {tool}; scripts/install-deps bench installs it")
    server = bus = None
    with tempfile.TemporaryDirectory(prefix="ledpanel-bench-") as folder:
        scratch = Path(folder)
        try:
            server, display = start_x_server(scratch)
            bus, session = environments(scratch, display)
            print(f"bench: {arguments.warmups} warm-up and {arguments.rounds} counted rounds on {display}, "
                  f"each program with and without a session bus", flush=True)
            starts = run_rounds(mapwatch, rows, session, arguments, scratch, build_dir)
        finally:
            stop(bus)
            stop(server)
    report(rows, starts, arguments)
    if arguments.json:
        with open(arguments.json, "w") as out:
            json.dump({mode: {key: [vars(s) for s in runs] for key, runs in by_row.items()}
                       for mode, by_row in starts.items()}, out, indent=1)


if __name__ == "__main__":
    try:
        main()
    except BenchError as error:
        print(f"bench: {error}", file=sys.stderr)
        sys.exit(1)
