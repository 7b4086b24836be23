#!/usr/bin/python3
"""Tests packaging/windows/notices/collect on stand-in zip folders: empty files
under the names a 64-bit and a 32-bit zip ship, and a small stand-in of the Qt
cache windows/build-qt leaves (a prefix with its .build-info beside the
source's licence files). Checks that the notices cover exactly the files
present, that each text is the file it is taken from, that the DLLs the
install step strips are said to be stripped, that the output does not depend
on when or where it is made, that collect refuses what it knows no licence
for, and that --check catches a file or text missing or extra; and, apart,
collects from the real cache that windows/build-qt has filled.

  tests/release/test_notices.py stand-ins   the stand-in zip folders and Qt cache
  tests/release/test_notices.py real-qt     the Qt in windows/build-qt's cache: LEDPANEL_QT_CACHE,
                                              else ledpanel/qt in XDG_CACHE_HOME or ~/.cache

Prints one ok or FAIL line per case, then "N passed, N failed"; exits with 1
when any failed, and with 77 (skipped) for real-qt when the cache holds no
finished Qt."""

import filecmp
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from cases import Tally, output_faults, run_program, skip  # tests/support/cases.py, the runner

sys.dont_write_bytecode = True  # no __pycache__ in the sources
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
COLLECT = os.path.join(ROOT, "packaging", "windows", "notices", "collect")
QT_VERSION = "6.4.2+dfsg-10"
STRIPPED_DLLS = ["Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll", "libstdc++-6.dll",
                     "libwinpthread-1.dll", "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll"]


def libgcc(arch):
    return "libgcc_s_seh-1.dll" if arch == "x86_64" else "libgcc_s_dw2-1.dll"


def debian_arch(arch):
    return "x86-64" if arch == "x86_64" else "i686"


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


# --- Stand-ins ------------------------------------------------------------------


def fake_qt(cache, triplet):
    """A Qt cache entry as windows/build-qt leaves it, with stand-in texts; the prefix."""
    source = f"{cache}/source-qt6-base-{QT_VERSION}"
    prefix = f"{cache}/qtbase-{QT_VERSION}-{triplet}-stand-in"
    write(f"{source}/.complete", f"qt6-base {QT_VERSION}\n")
    write(f"{source}/debian/changelog", f"qt6-base ({QT_VERSION}) unstable; urgency=medium\n")
    write(f"{source}/LICENSES/LGPL-3.0-only.txt", "stand-in for Qt's LGPL-3.0 text\n")
    write(f"{source}/debian/copyright", "Files: src/3rdparty/pcre2/src/*\nLicense: BSD-3-clause\n")
    write(f"{prefix}/.build-info", f"source qt6-base {QT_VERSION}\ntarget {triplet}\noption -G Ninja\n")
    return prefix


def fake_dist(dist, arch, extra=()):
    """The programs and libraries of a zip, as empty files, and any extra ones."""
    names = ["LedPanel.exe", "KvusbDllCheck.exe", "Korvane_LEDDriver_SDK.dll", "Qt6Core.dll", "Qt6Gui.dll",
             "Qt6Widgets.dll", "libstdc++-6.dll", libgcc(arch), "libwinpthread-1.dll",
             "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll"]
    for name in names + list(extra):
        write(os.path.join(dist, name))
    return dist


# --- The runner -------------------------------------------------------------------
# A case is a label and a check: a function that returns None when the case
# holds, or what went wrong.


def expect(code, text, *args, then=None):
    """collect with args exits with code and says text; then, when given, also holds."""
    def check():
        faults = output_faults(run_program([COLLECT, *args]), code, [text] if text else [])
        return faults or (then() if then else None)
    return check


def holds(predicate, detail="it does not hold"):
    """predicate holds; a file it reads being missing is a failure too."""
    def check():
        try:
            return None if predicate() else detail
        except OSError as error:
            return str(error)
    return check


def same_file(made, taken_from):
    return holds(lambda: os.path.isfile(made) and filecmp.cmp(made, taken_from, shallow=False),
                 f"{made} differs from {taken_from}")


def folders_equal(first, second):
    """diff -r: the same names below both folders, each file the same."""
    return subprocess.run(["diff", "-r", first, second], stdout=subprocess.DEVNULL, check=False).returncode == 0


# --- The cases --------------------------------------------------------------------


def notices_files(text):
    return [line[6:] for line in text.splitlines() if line.startswith("File: ")]


def stripped_entries(text):
    entries, current = [], None
    for line in text.splitlines():
        if line.startswith("File: "):
            current = line[6:]
        elif line.endswith(" stripped of debugging information"):
            entries.append(current)
    return sorted(entries)


def binaries_below(folder):
    found = []
    for parent, _dirs, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(parent, name), folder) for name in files if name.endswith((".dll", ".exe"))]
    return sorted(found)


def gcc_exception_cases(arch, exception):
    def from_start_to_last_sentence():
        lines = read(exception).splitlines()
        return ("GCC RUNTIME LIBRARY EXCEPTION" in lines and lines[-1] == "requirements of the license of GCC."
                and any(line.startswith(" - libgcc (libgcc/") for line in lines) and " - libstdc++-v3" in lines)
    return [
        (f"{arch}: the GCC text has the exception 3.1 and names libgcc and libstdc++ as under it",
         holds(lambda: "Version 3.1, 31 March 2009" in read(exception).splitlines())),
        (f"{arch}: ... from the start of the exception to its last sentence", holds(from_start_to_last_sentence)),
    ]


def winpthreads_cases(arch, threads):
    def paragraphs_and_texts():
        lines = read(threads).splitlines()
        return ("Files: mingw-w64-libraries/winpthreads/*" in lines and "License: BSD-3-clause-Lockless" in lines
                and lines.count("License: expat") == 2 and "Permission is hereby granted" in read(threads)
                and lines.count("License: BSD-3-clause") == 2)
    return [
        (f"{arch}: winpthreads.txt has its paragraphs (expat, Lockless, BSD-3-clause) and their licence texts",
         holds(paragraphs_and_texts)),
        (f"{arch}: ... and not the paragraph of its tests, which are not shipped",
         holds(lambda: "tests_pthread" not in read(threads))),
    ]


def notices_cases(arch, dist):
    notices = f"{dist}/NOTICES.txt"
    stripped = sorted(STRIPPED_DLLS + [libgcc(arch)])
    sources = re.compile(r"^    apt-get source gcc-mingw-w64=[^ ]+ gcc-[0-9]+=[^ ]+$", re.M)
    package = debian_arch(arch)
    return [
        (f"{arch}: NOTICES.txt has one entry per shipped file",
         holds(lambda: notices_files(read(notices)) == binaries_below(dist))),
        (f"{arch}: NOTICES.txt says where the exact Qt source comes from",
         holds(lambda: f"    apt-get source qt6-base={QT_VERSION}" in read(notices).splitlines())),
        (f"{arch}: ... and GCC's and mingw-w64's",
         holds(lambda: sources.search(read(notices)) and re.search(r"^    apt-get source mingw-w64=[^ ]+$", read(notices), re.M))),
        (f"{arch}: the entries of Qt's, GCC's and winpthreads' DLLs, and only those, say they are stripped",
         holds(lambda: stripped_entries(read(notices)) == stripped)),
        (f"{arch}: ... each naming the {arch} package its DLL comes from",
         holds(lambda: read(notices).count(f"the DLL of gcc-mingw-w64-{package}-posix-runtime, stripped of") == 2
               and f"the DLL of mingw-w64-{package}-dev, stripped of" in read(notices))),
    ]


def collect_cases(work, arch):
    dist = fake_dist(f"{work}/{arch}", arch)
    prefix = fake_qt(f"{work}/qt", f"{arch}-w64-mingw32")
    source = f"{work}/qt/source-qt6-base-{QT_VERSION}"
    mingw_copyright = f"/usr/share/doc/mingw-w64-{debian_arch(arch)}-dev/copyright"
    taken_from = [
        ("LICENSE.txt", f"{ROOT}/LICENSE"),
        ("licenses/GPL-3.0.txt", "/usr/share/common-licenses/GPL-3"),
        ("licenses/Qt-LGPL-3.0.txt", f"{source}/LICENSES/LGPL-3.0-only.txt"),
        ("licenses/Qt-third-party.txt", f"{source}/debian/copyright"),
        ("licenses/mingw-w64-runtime.txt", mingw_copyright),
    ]
    cases = [(f"{arch}: collect -> 0: 11 programs and libraries, 7 licence texts",
              expect(0, "11 programs and libraries, 7 licence texts", "--arch", arch, "--qt-prefix", prefix, dist))]
    cases += [(f"{arch}: {made} is {origin}", same_file(f"{dist}/{made}", origin)) for made, origin in taken_from]
    cases += gcc_exception_cases(arch, f"{dist}/licenses/GCC-runtime-exception.txt")
    cases += winpthreads_cases(arch, f"{dist}/licenses/winpthreads.txt")
    cases += notices_cases(arch, dist)
    cases.append((f"{arch}: --check on the collected folder",
                  expect(0, "11 programs and libraries, each with its licences", "--check", dist)))
    return cases


def same_output_cases(work):
    later = fake_dist(f"{work}/elsewhere/later/x86_64", "x86_64")
    for name in glob.glob(f"{later}/*.dll"):
        os.utime(name, (1893499200, 1893499200))   # 2030-01-01 12:00
    prefix = fake_qt(f"{work}/qt", "x86_64-w64-mingw32")
    no_qt = f"{work}/no-qt"
    write(f"{no_qt}/LedPanel.exe")
    write(f"{no_qt}/Korvane_LEDDriver_SDK.dll")

    def without_qt_texts():
        return (not os.path.exists(f"{no_qt}/licenses/Qt-LGPL-3.0.txt") and not os.path.exists(f"{no_qt}/licenses/Qt-third-party.txt")
                and "qt6-base" not in read(f"{no_qt}/NOTICES.txt"))
    return [
        ("made elsewhere at another time, the notices are the same",
         expect(0, "", "--arch", "x86_64", "--qt-prefix", prefix, later, then=holds(lambda: folders_equal(f"{work}/x86_64", later)))),
        ("collected again into the same folder, they are the same and nothing is left over",
         expect(0, "", "--arch", "x86_64", "--qt-prefix", prefix, f"{work}/x86_64", then=holds(lambda: folders_equal(f"{work}/x86_64", later)))),
        ("a folder without Qt needs no Qt prefix", expect(0, "2 programs and libraries, 5 licence texts", "--arch", "i686", no_qt)),
        ("... and gets no Qt texts and no Qt source", holds(without_qt_texts)),
        ("... and passes --check", expect(0, "2 programs and libraries", "--check", no_qt)),
    ]


def refusal(work, text, arch, prefix, extra=(), spoil_qt=None):
    """collect refuses a stand-in folder with extra files and writes nothing;
    spoil_qt, when given, spoils the stand-in Qt cache for this case only."""
    def check():
        if spoil_qt:
            spoil_qt()
        dist = fake_dist(tempfile.mkdtemp(prefix="refused-", dir=work), arch, extra)
        problem = expect(1, text, "--arch", arch, *(["--qt-prefix", prefix] if prefix else []), dist)()
        if spoil_qt:
            fake_qt(f"{work}/qt", "x86_64-w64-mingw32")
        if problem is None and os.path.exists(f"{dist}/NOTICES.txt"):
            problem = "it wrote NOTICES.txt all the same"
        return problem
    return check


def refusal_cases(work):
    prefix64 = fake_qt(f"{work}/qt", "x86_64-w64-mingw32")
    prefix32 = fake_qt(f"{work}/qt", "i686-w64-mingw32")
    unfinished = f"{work}/qt/source-qt6-base-{QT_VERSION}/.complete"
    return [
        ("Qt files without the Qt prefix", refusal(work, "give the Qt prefix windows/build-qt printed", "x86_64", "")),
        ("a DLL of unknown origin", refusal(work, "no licence is known for: opengl32sw.dll", "x86_64", prefix64, ["opengl32sw.dll"])),
        ("the 64-bit libgcc in a 32-bit zip",
         refusal(work, "no licence is known for: libgcc_s_seh-1.dll", "i686", prefix32, ["libgcc_s_seh-1.dll"])),
        ("a plugin two folders deep", refusal(work, "no licence is known for: plugins/platforms/qwindows.dll", "x86_64", prefix64,
                                              ["plugins/platforms/qwindows.dll"])),
        ("a file name with a space", refusal(work, "unexpected file name", "x86_64", prefix64, ["Qt6 Core.dll"])),
        ("the Qt of the other bitness", refusal(work, "is a Qt for x86_64-w64-mingw32, not for i686-w64-mingw32", "i686", prefix64)),
        ("a Qt source build-qt did not finish", refusal(work, "run windows/build-qt x86_64 again", "x86_64", prefix64,
                                                        spoil_qt=lambda: os.remove(unfinished))),
        ("no --arch", expect(2, "usage:", f"{work}/x86_64")),
        ("--check with --arch", expect(2, "usage:", "--check", "--arch", "x86_64", f"{work}/x86_64")),
        ("a folder that is not there", expect(1, "is not a folder", "--check", f"{work}/absent")),
    ]


def drop_licence_lines_of_ledpanel(copy):
    kept, inside = [], False
    for line in read(f"{copy}/NOTICES.txt").splitlines(keepends=True):
        if line.startswith("File: "):
            inside = line == "File: LedPanel.exe\n"
        if not (inside and re.search("LICENSE|licenses", line)):
            kept.append(line)
    write(f"{copy}/NOTICES.txt", "".join(kept))


def spoiled(work, text, spoil):
    """--check on a collected copy spoiled after collecting fails and says text."""
    def check():
        copy = tempfile.mkdtemp(prefix="spoiled-", dir=work)
        shutil.copytree(f"{work}/x86_64", copy, dirs_exist_ok=True)
        spoil(copy)
        return expect(1, text, "--check", copy)()
    return check


def spoiled_cases(work):
    return [
        ("a DLL added after collecting", spoiled(work, "styles/qfusion.dll is shipped but has no entry in NOTICES.txt",
                                                 lambda copy: write(f"{copy}/styles/qfusion.dll"))),
        ("a program added after collecting", spoiled(work, "extra.exe is shipped but has no entry",
                                                     lambda copy: write(f"{copy}/extra.exe"))),
        ("a shipped DLL left out", spoiled(work, "NOTICES.txt has an entry for Qt6Gui.dll, which is not shipped",
                                           lambda copy: os.remove(f"{copy}/Qt6Gui.dll"))),
        ("a licence text left out", spoiled(work, "NOTICES.txt names licenses/winpthreads.txt, which is not shipped",
                                            lambda copy: os.remove(f"{copy}/licenses/winpthreads.txt"))),
        ("LICENSE.txt left out", spoiled(work, "LICENSE.txt is missing", lambda copy: os.remove(f"{copy}/LICENSE.txt"))),
        ("a licence text nothing names", spoiled(work, "licenses/Extra.txt is shipped but NOTICES.txt names it nowhere",
                                                 lambda copy: write(f"{copy}/licenses/Extra.txt"))),
        ("an entry without a licence", spoiled(work, "the entry for LedPanel.exe names no licence text", drop_licence_lines_of_ledpanel)),
        ("no NOTICES.txt", spoiled(work, "has no NOTICES.txt", lambda copy: os.remove(f"{copy}/NOTICES.txt"))),
    ]


def complete_real_prefix(cache):
    """The last x86_64 prefix in windows/build-qt's cache that it finished;
    one being built has no .complete yet."""
    finished = [p for p in sorted(glob.glob(f"{glob.escape(cache)}/qtbase-*-x86_64-w64-mingw32-*/"))
                if os.path.isfile(f"{p}.complete")]
    return finished[-1].rstrip("/") if finished else None


def real_qt_cases(work, prefix):
    dist = fake_dist(f"{work}/real", "x86_64")
    third_party = f"{dist}/licenses/Qt-third-party.txt"
    cases = [(f"collect with {os.path.basename(prefix)}", expect(0, "7 licence texts", "--arch", "x86_64", "--qt-prefix", prefix, dist))]
    for library in ["pcre2", "harfbuzz-ng", "freetype", "libpng", "zlib", "double-conversion", "md4c"]:
        covered = re.compile(rf"^(Files:)?\s*src/3rdparty/{re.escape(library)}/", re.M)
        cases.append((f"Qt-third-party.txt covers the bundled {library}", holds(lambda covered=covered: covered.search(read(third_party)))))
    cases += [
        ("Qt-LGPL-3.0.txt is the GNU LGPL version 3",
         holds(lambda: "GNU LESSER GENERAL PUBLIC LICENSE" in read(f"{dist}/licenses/Qt-LGPL-3.0.txt"))),
        ("--check on it", expect(0, "each with its licences", "--check", dist)),
    ]
    return cases


def stand_in_sections(runner, work):
    for arch in ["x86_64", "i686"]:
        runner.section(f"{arch}: collect and check a stand-in zip folder", collect_cases(work, arch))
    runner.section("the notices depend only on the files present", same_output_cases(work))
    runner.section("collect refuses what it knows no licence for", refusal_cases(work))
    runner.section("--check catches a file or a licence text missing or extra", spoiled_cases(work))


def real_qt_cache():
    """Where windows/build-qt keeps the Qt it builds."""
    return os.environ.get("LEDPANEL_QT_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "ledpanel", "qt")


def real_qt_section(runner, work):
    cache = real_qt_cache()
    prefix = complete_real_prefix(cache)
    if not prefix:
        skip(f"no finished Qt in {cache}: run windows/build-qt x86_64 first")
    runner.section("the Qt windows/build-qt built", real_qt_cases(work, prefix))


PARTS = {"stand-ins": stand_in_sections, "real-qt": real_qt_section}


def main(arguments):
    if len(arguments) != 1 or arguments[0] not in PARTS:
        sys.exit(f"usage: tests/release/test_notices.py {'|'.join(PARTS)}")
    runner = Tally()
    with tempfile.TemporaryDirectory() as work:
        PARTS[arguments[0]](runner, work)
    return runner.summary()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
