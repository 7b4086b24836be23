#!/usr/bin/python3
"""Checks the Debian package that `make package` built in BUILD_DIR: lintian,
every file in its place, the unpacked program started offscreen on its own
simulator by both its names (ledpanel and LedPanel) and by its desktop
entry's action, its manual page ledpanel(1), and the driver choice through the package's maintainer scripts
and the README's update-alternatives commands, run in a scratch root
(DPKG_ROOT) so that the system is not touched. Needs no display.

  tests/package/check_package.py [BUILD_DIR [CHECK...]]

CHECK is lintian, contents, unpacked, driver-choice (all four by default)
or desktop (the unpacked desktop entry and metainfo alone). APPSTREAMCLI
names the appstreamcli to run (default: the one on the PATH).
Exit code: 0 all checks passed, 1 one failed.
"""

import configparser
import contextlib
import difflib
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from cases import fail, run_check  # tests/support/cases.py

SOURCE_DIR = Path(__file__).resolve().parents[2]
LIBRARY = "libKorvane_LEDDriver_SDK.so"
PRIVATE = "/usr/lib/ledpanel"
SIMULATOR = f"{PRIVATE}/simulator/{LIBRARY}"
MAKER_LIBRARY = f"/opt/maker/{LIBRARY}"
DESKTOP_FILE = "usr/share/applications/ledpanel.desktop"
MANUAL_PAGE = "usr/share/man/man1/ledpanel.1.gz"
# The command, as the package is named, and the program's own file name,
# which existing menus and scripts start.
COMMANDS = ("ledpanel", "LedPanel")
CALL_LOG_ACTION = "Desktop Action call-log"
METAINFO_FILE = "usr/share/metainfo/ledpanel.metainfo.xml"
RUNPATH = ("$ORIGIN:$ORIGIN/../lib/ledpanel:$ORIGIN/../lib/ledpanel/search-stop:"
           "$ORIGIN/../lib/ledpanel/simulator")
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
DEFAULT_CHECKS = ("lintian", "contents", "unpacked", "driver-choice")


def step(message):
    print(f"package-check: {message}", flush=True)


def expected_contents():
    """Every file of the package as 'mode owner path', a link's with
    '-> target'; directories follow from them."""
    files = ["-rwxr-xr-x root/root ./usr/bin/LedPanel", f"-rw-r--r-- root/root .{SIMULATOR}",
             "lrwxrwxrwx root/root ./usr/bin/ledpanel -> LedPanel",
             "lrwxrwxrwx root/root ./usr/share/man/man1/LedPanel.1.gz -> ledpanel.1.gz"]
    files += [f"-rw-r--r-- root/root ./{path}" for path in (
        DESKTOP_FILE, "usr/share/doc/ledpanel/changelog.gz", "usr/share/doc/ledpanel/copyright",
        "usr/share/icons/hicolor/scalable/apps/ledpanel.svg", MANUAL_PAGE, METAINFO_FILE)]
    files += [f"-rw-r--r-- root/root ./usr/share/icons/hicolor/{size}x{size}/apps/ledpanel.png"
              for size in ICON_SIZES]
    return sorted(files)


def listed_contents(listing):
    """dpkg-deb -c's lines as 'mode owner path' ('mode owner path -> target'
    for a link), directories left out."""
    entries = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 6 and not fields[0].startswith("d"):
            entries.append(" ".join(fields[:2] + fields[5:]))
    return sorted(entries)


def runpath_of(dynamic_section):
    """The RUNPATH in readelf -d's output, or None."""
    match = re.search(r"\(RUNPATH\).*\[(.*)\]$", dynamic_section, re.MULTILINE)
    return match.group(1) if match else None


def loaded_from(call_log):
    """The driver library file as the program's call log header names it
    (the path it was loaded by), or None."""
    try:
        header = Path(call_log).read_text(errors="replace")
    except FileNotFoundError:
        return None
    match = re.search(r"^# driver library: (.*?)(?: -> .*?)?, \d+ bytes", header, re.MULTILINE)
    return match.group(1) if match else None


def desktop_groups(desktop_file):
    """The desktop entry's groups, each its keys to their values, as written."""
    entry = configparser.RawConfigParser(delimiters=("=",), comment_prefixes=("#",), strict=True)
    entry.optionxform = str
    entry.read_string(desktop_file.read_text(encoding="utf-8"))
    return entry


def desktop_value(desktop_file, key, group="Desktop Entry"):
    return desktop_groups(desktop_file).get(group, key, fallback=None)


def window_shown(probe_output):
    """The window's caption and the application's name as the probe saw
    them, or None."""
    shown = re.search(r'^shown: caption "(.*)", application "(.*)", frame', probe_output, re.MULTILINE)
    return shown.groups() if shown else None


def program_environment(**settings):
    """The unpacked program's environment, made here with settings added. A
    KVSIM_ or LEDPANEL_ setting, a display, LD_PRELOAD or LD_LIBRARY_PATH of
    whoever runs the check would change what the simulator or the program does
    or which driver library the loader finds, so only these reach it: the
    sanitizers' options, and HOME and XDG_RUNTIME_DIR, where Qt and
    fontconfig keep their caches and runtime files. The program is started by
    its path and starts nothing itself, so it needs no PATH. The locale is
    C, whose loader messages, which the check compares, are English."""
    environment = {name: value for name, value in os.environ.items()
                   if name in ("HOME", "XDG_RUNTIME_DIR") or re.fullmatch(r"[A-Z]+SAN_OPTIONS", name)}
    return dict(environment, **settings)


def output_of(command, **options):
    """What command writes to standard output; fails unless it exits 0."""
    try:
        run = subprocess.run(command, stdout=subprocess.PIPE, text=True, errors="replace", **options)
    except OSError as error:
        fail(f"{error.strerror}: {command[0]}")
    if run.returncode != 0:
        fail(f"{' '.join(command)}: exit code {run.returncode}")
    return run.stdout


def run_checked(command, what, **options):
    """Runs command with its output on the console; fails with what unless it exits 0."""
    try:
        status = subprocess.run(command, **options).returncode
    except OSError as error:
        fail(f"{what}: {error.strerror}: {command[0]}")
    if status != 0:
        fail(f"{what}: exit code {status}")


class PackageCheck:
    def __init__(self, build, work):
        self.build = build
        self.work = work
        self.root = work / "root"
        self.version = (SOURCE_DIR / "VERSION.txt").read_text(encoding="utf-8").splitlines()[0].strip()
        architecture = output_of(["dpkg", "--print-architecture"]).strip()
        self.deb = build / f"ledpanel_{self.version}_{architecture}.deb"
        self.probe = build / "tests" / "app" / "libwindow_probe.so"
        self.incomplete = build / "simulator" / "tests" / "libincomplete_driver.so"
        self.standin = build / "tests" / "driver" / "standin" / LIBRARY
        self.program = self.root / "usr" / "bin" / "LedPanel"
        self.commands = self.root / "usr" / "bin"
        self.call_log = work / "calls.log"
        if not self.deb.is_file():
            fail(f"no {self.deb}: run make package")
        if not (self.probe.is_file() and self.incomplete.is_file() and self.standin.is_file()):
            fail("no test probe, incomplete driver or C stand-in: build with BUILD_TESTING=ON")

    def unpack(self):
        if not (self.root / "usr").is_dir():
            run_checked(["dpkg-deb", "-x", str(self.deb), str(self.root)], "dpkg-deb -x")

    # --- lintian, contents, desktop ------------------------------------------

    def check_lintian(self):
        step(f"lintian {self.deb.name}")
        run_checked(["lintian", "--fail-on", "error,warning", str(self.deb)],
                    "lintian reports an error or a warning")

    def check_contents(self):
        step("contents")
        expected = expected_contents()
        actual = listed_contents(output_of(["dpkg-deb", "-c", str(self.deb)]))
        if actual != expected:
            sys.stderr.writelines(line + "\n" for line in difflib.unified_diff(
                expected, actual, "expected", "package", lineterm=""))
            fail("the package does not hold the expected files")

    def check_desktop(self):
        self.unpack()
        self.check_desktop_files()

    def check_desktop_files(self):
        step("desktop entry and metainfo")
        desktop_file = self.root / DESKTOP_FILE
        run_checked(["desktop-file-validate", str(desktop_file)], "desktop-file-validate")
        # appstreamcli's exit code is the verdict, so a missing tool fails the
        # check. The one warning it gives is lowered to a note: the ID is not a
        # reverse domain name, as the project owns no domain to build one from.
        appstreamcli = os.environ.get("APPSTREAMCLI", "appstreamcli")
        run_checked([appstreamcli, "validate", "--no-net", "--override=cid-desktopapp-is-not-rdns=info",
                     str(self.root / METAINFO_FILE)], "appstreamcli validate")
        expected = {("Desktop Entry", "Icon"): "ledpanel", ("Desktop Entry", "Exec"): "ledpanel",
                    ("Desktop Entry", "Actions"): "call-log;", (CALL_LOG_ACTION, "Exec"): "ledpanel --call-log"}
        for (group, key), value in expected.items():
            written = desktop_value(desktop_file, key, group)
            if written != value:
                fail(f"[{group}] {key}= is {written!r}, not {value!r}")

    # --- the unpacked program ------------------------------------------------

    def check_unpacked(self):
        step("unpacked program on its simulator")
        self.unpack()
        runpath = runpath_of(output_of(["readelf", "-d", str(self.program)]))
        if runpath != RUNPATH:
            fail(f"RUNPATH is {runpath!r}, not {RUNPATH!r}")
        self.check_desktop_files()
        self.expect_start_on(f"simulator/{LIBRARY}")
        self.check_commands()
        self.check_call_log_action()
        self.check_manual_page()

    def check_commands(self):
        """ledpanel and LedPanel are one program: the same version, and the
        same window caption and application name, which the failure box's
        caption and the window's class are."""
        step("the commands ledpanel and LedPanel")
        shown = {}
        for command in COMMANDS:
            program = self.commands / command
            version = output_of([str(program), "--version"], env=program_environment()).strip()
            if version != f"LedPanel {self.version}":
                fail(f"{command} --version says {version!r}")
            started = self.start_program(program=program)
            if started.returncode != 0:
                fail(f"{command} did not start (exit code {started.returncode}): {started.stderr}")
            shown[command] = window_shown(started.stdout)
        wm_class = desktop_value(self.root / DESKTOP_FILE, "StartupWMClass")
        if shown["LedPanel"] is None or shown["LedPanel"][1] != wm_class:
            fail(f"LedPanel's application name is not {wm_class!r}: {shown['LedPanel']}")
        if shown["ledpanel"] != shown["LedPanel"]:
            fail(f"ledpanel shows caption and application {shown['ledpanel']}, LedPanel {shown['LedPanel']}")

    def check_call_log_action(self):
        """The desktop entry's action starts the window with the call log
        open and writes no file: run as the desktop runs it, in a folder of
        its own that must stay empty."""
        step("the desktop entry's call log action")
        command, *arguments = shlex.split(desktop_value(self.root / DESKTOP_FILE, "Exec", CALL_LOG_ACTION))
        folder = self.work / "action"
        folder.mkdir()
        started = self.start_program(*arguments, program=self.commands / command, cwd=folder)
        if started.returncode != 0 or window_shown(started.stdout) is None:
            fail(f"the action's command did not show the window (exit code {started.returncode}): "
                 f"{started.stdout}{started.stderr}")
        if any(folder.iterdir()):
            fail(f"the action's command wrote {sorted(path.name for path in folder.iterdir())}")

    def check_manual_page(self):
        """The manual page is ledpanel(1), man finds it by both commands'
        names, case matched, and it names both, as man's index reads it
        (man and lexgrog, from man-db, which lintian needs)."""
        step("the manual page ledpanel(1)")
        page = self.root / MANUAL_PAGE
        manual = self.root / "usr" / "share" / "man"
        for command in COMMANDS:
            found = output_of(["man", "-M", str(manual), "--match-case", "-w", command],
                              env=dict(program_environment(), PATH=os.defpath)).strip()
            if found != str(page):
                fail(f"man {command} finds {found!r}, not {page}")
        with gzip.open(page, "rt", encoding="utf-8") as text:
            title = text.readline().split()
        if title[:3] != [".TH", "LEDPANEL", "1"]:
            fail(f"the manual page's title line is {' '.join(title)!r}, not .TH LEDPANEL 1")
        names = [line.split(": ", 1)[1].split(" - ")[0].strip('"')
                 for line in output_of(["lexgrog", str(page)]).splitlines()]
        if names != list(COMMANDS):
            fail(f"the manual page names {names}, not {list(COMMANDS)}")

    def start_program(self, *arguments, program=None, cwd=None, **settings):
        """Starts the unpacked program (or program, one of its names) with
        the probe that presses OK once the window shows (or closes the box
        that opens instead), the arguments given or else its call log in the
        work folder, and settings added to the environment; returns the
        finished process with its output."""
        environment = program_environment(QT_QPA_PLATFORM="offscreen", KVSIM_TRACE="1", LD_PRELOAD=str(self.probe),
                                          **settings)
        self.call_log.unlink(missing_ok=True)
        command = [str(program or self.program), *(arguments or [f"--call-log={self.call_log}"])]
        try:
            return subprocess.run(command, env=environment, cwd=cwd, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, errors="replace", timeout=60)
        except subprocess.TimeoutExpired:
            fail("the program did not end within 60 s")

    def expect_start_on(self, where):
        """where: the place in the private folder the loader must find the driver library."""
        started = self.start_program()
        if started.returncode != 0:
            fail(f"the program did not start (exit code {started.returncode}): {started.stderr}")
        loaded = loaded_from(self.call_log)
        if loaded != f"{self.root}/usr/bin/../lib/ledpanel/{where}":
            fail(f"the driver library comes from {loaded!r}")
        if "kvsim: CloseDevice(handle=0)" not in started.stderr:
            fail(f"no simulator trace: {started.stderr}")
        wm_class = desktop_value(self.root / DESKTOP_FILE, "StartupWMClass")
        if f'application "{wm_class}"' not in started.stdout:
            fail(f"the window's class is not StartupWMClass={wm_class}: {started.stdout}")
        if 'desktop entry "ledpanel"' not in started.stdout:
            fail(f"no desktop entry name: {started.stdout}")

    def expect_session_on_standin(self, **settings):
        """The program must start beside the C stand-in, which has the 15
        functions and nothing else, and a short session must reach it."""
        calls_file = self.work / "standin-calls"
        calls_file.unlink(missing_ok=True)
        started = self.start_program(LEDPANEL_PROBE_SESSION="short", KVUSB_STANDIN_CALLS=str(calls_file), **settings)
        if started.returncode != 0:
            fail(f"the program did not start beside the C stand-in (exit code {started.returncode}): "
                 f"{started.stderr}")
        calls = calls_file.read_text().splitlines() if calls_file.exists() else []
        for call in ("OpenDevice(index=0) -> 4711", "DeviceChannels(handle=4711) -> 12",
                     "SetNormalPara(handle=4711, channel=1, normal={max=1000, set=10}) -> 0",
                     "CloseDevice(handle=4711) -> 0"):
            if call not in calls:
                fail(f"the C stand-in was not called {call!r}; its calls: {calls}")
        if 'field SerialNoEdit: "KV-C-STANDIN-7"' not in started.stdout:
            fail(f"the stand-in's serial number is not shown: {started.stdout}")

    def expect_refusal(self, message):
        """The program must not start, and the loader's message must be on
        standard error and in the box that opens instead of the window."""
        started = self.start_program()
        if started.returncode != 127:
            fail(f"the program did not refuse to start with 127 (exit code {started.returncode}): {started.stdout}")
        if message not in started.stderr:
            fail(f"the loader did not say {message!r}: {started.stderr}")
        if "box instead of the window" not in started.stdout or message not in started.stdout:
            fail(f"no box saying {message!r}: {started.stdout}")

    # --- the driver choice ---------------------------------------------------

    def retarget_links(self, old, new):
        for link in (self.root / PRIVATE.lstrip("/") / LIBRARY, self.root / "etc/alternatives/ledpanel-driver"):
            if link.is_symlink():
                target = os.readlink(link)
                link.unlink()
                link.symlink_to(new + target.removeprefix(old))

    @contextlib.contextmanager
    def in_root(self):
        """update-alternatives writes absolute links, right for the system's
        root. For the program to follow them inside the scratch root they
        point into it while it runs, and back before update-alternatives reads
        them again."""
        self.retarget_links("", str(self.root))
        try:
            yield
        finally:
            self.retarget_links(str(self.root), "")

    def dpkg_root(self):
        return dict(os.environ, DPKG_ROOT=str(self.root))

    def alternatives(self, *arguments):
        run_checked(["update-alternatives", "--quiet", *arguments],
                    f"update-alternatives {' '.join(arguments)}", env=self.dpkg_root())

    def maintainer_script(self, name, *arguments):
        run_checked(["sh", str(self.work / "control" / name), *arguments],
                    f"{name} {' '.join(arguments)}", env=self.dpkg_root())

    def chosen(self):
        query = subprocess.run(["update-alternatives", "--query", "ledpanel-driver"], env=self.dpkg_root(),
                               stdout=subprocess.PIPE, text=True).stdout
        return next((line[len("Value: "):] for line in query.splitlines() if line.startswith("Value: ")), "")

    def expect_chosen(self, library):
        chosen = self.chosen()
        if chosen != library:
            fail(f"ledpanel-driver is {chosen!r}, not {library!r}")

    def check_driver_choice(self):
        step("driver choice through the maintainer scripts")
        self.unpack()
        run_checked(["dpkg-deb", "-e", str(self.deb), str(self.work / "control")], "dpkg-deb -e")
        for folder in ("etc/alternatives", "var/lib/dpkg/alternatives", "opt/maker"):
            (self.root / folder).mkdir(parents=True, exist_ok=True)
        maker_copy = self.root / MAKER_LIBRARY.lstrip("/")
        self.maintainer_script("postinst", "configure")
        self.expect_chosen(SIMULATOR)
        with self.in_root():
            self.expect_start_on(LIBRARY)

        step("the maker's library (the C stand-in) in a folder on LD_LIBRARY_PATH, the simulator chosen")
        own_folder = self.work / "korvane"
        own_folder.mkdir()
        shutil.copyfile(self.standin, own_folder / LIBRARY)
        with self.in_root():
            self.expect_session_on_standin(LD_LIBRARY_PATH=str(own_folder))
            if loaded_from(self.call_log) != str(own_folder / LIBRARY):
                fail(f"the driver library comes from {loaded_from(self.call_log)!r}, not {own_folder / LIBRARY}")

        step("the maker's library chosen (the C stand-in), then lacking a function, then gone")
        shutil.copyfile(self.standin, maker_copy)
        self.alternatives("--install", f"{PRIVATE}/{LIBRARY}", "ledpanel-driver", MAKER_LIBRARY, "100")
        self.expect_chosen(MAKER_LIBRARY)
        with self.in_root():
            self.expect_session_on_standin()
        shutil.copyfile(self.incomplete, maker_copy)
        with self.in_root():
            self.expect_refusal("undefined symbol: KVUSB_LEDDriverGetLoadVoltage")
        maker_copy.unlink()
        with self.in_root():
            self.expect_refusal(f"{LIBRARY}: cannot open shared object file")

        step("back to the simulator; the choices survive an upgrade")
        shutil.copyfile(self.incomplete, maker_copy)
        self.alternatives("--set", "ledpanel-driver", SIMULATOR)
        self.maintainer_script("prerm", "upgrade", self.version)
        self.maintainer_script("postinst", "configure", self.version)
        self.expect_chosen(SIMULATOR)
        self.alternatives("--auto", "ledpanel-driver")
        self.maintainer_script("postinst", "configure", self.version)
        self.expect_chosen(MAKER_LIBRARY)

        step("removal keeps the library the user registered")
        self.maintainer_script("prerm", "remove")
        self.expect_chosen(MAKER_LIBRARY)
        if os.path.lexists(self.root / PRIVATE.lstrip("/") / "search-stop"):
            fail(f"prerm left {PRIVATE}/search-stop")
        self.alternatives("--remove", "ledpanel-driver", MAKER_LIBRARY)
        if os.path.lexists(self.root / PRIVATE.lstrip("/") / LIBRARY):
            fail("the chosen library's link is still there")


CHECKS = {
    "lintian": PackageCheck.check_lintian,
    "contents": PackageCheck.check_contents,
    "unpacked": PackageCheck.check_unpacked,
    "driver-choice": PackageCheck.check_driver_choice,
    "desktop": PackageCheck.check_desktop,
}


def main(arguments):
    build = Path(arguments[0] if arguments else "build").resolve()
    checks = arguments[1:] or list(DEFAULT_CHECKS)
    unknown = [check for check in checks if check not in CHECKS]
    if unknown:
        fail(f"no check {unknown[0]!r}; the checks are {', '.join(CHECKS)}")
    with tempfile.TemporaryDirectory() as work:
        package = PackageCheck(build, Path(work))
        for check in checks:
            CHECKS[check](package)
    step(f"all checks passed: {' '.join(checks)}")
    return 0


if __name__ == "__main__":
    sys.exit(run_check("package-check", lambda: main(sys.argv[1:])))
