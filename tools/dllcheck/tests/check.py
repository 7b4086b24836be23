#!/usr/bin/python3
"""Tests KvusbDllCheck (tools/dllcheck).

Builds it natively, with AddressSanitizer and UBSan, takes KvusbDllCheck.exe
from the 32-bit driver build (the preset win32-driver, which the release
ships it from), builds stand-in driver DLLs with mingw-w64, and proves:
  - for each stand-in (32-bit stdcall and cdecl, 64-bit, decorated names,
    plain names with decorated twins, one twin showing other argument bytes
    than LedPanel passes, a missing function, forwarded exports, another
    machine) the verdict and the exit code, and that the calling convention
    changes nothing in the report; that a program is refused as no DLL; the
    exit codes of a usage error and of --help;
  - for cut-short and hostile files a clear refusal with exit code 3, and
    for thousands of damaged copies no read outside the file;
  - KvusbDllCheck.exe needs no DLL beyond Windows' own and, under wine,
    reports the DLL beside it as the native build does;
  - with --simulator PRESET, apart, that each simulator DLL the driver build
    PRESET makes fits its zip.
The damaged copies are made from the stdcall stand-in at the offsets pefile
finds for its headers and export tables.

Prints one line per case and "N passed, N failed" last; exits with 1 when
any case failed or a build did, and with 77 (skipped) for --simulator when
that driver build is not there.
  tools/dllcheck/tests/check.py WORK --program KvusbDllCheck.exe
  tools/dllcheck/tests/check.py WORK --simulator win32-driver|win64-driver DRIVER_BUILD
WORK holds all it builds. The CTest tests "dllcheck",
"dllcheck_simulator_win32" and "dllcheck_simulator_win64" of the 32-bit
driver build run it (tools/dllcheck/tests/CMakeLists.txt).
"""

import argparse

import concurrent.futures
import dataclasses
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Optional, Sequence

sys.dont_write_bytecode = True  # no __pycache__ in the sources
from cases import Case, Outcome, Tally, fail, run_check, run_program, skip  # tests/support/cases.py, the runner

try:
    import pefile
except ImportError:
    sys.exit("FAIL: tools/dllcheck/tests/check.py needs Debian's python3-pefile for /usr/bin/python3")

HERE = Path(__file__).resolve().parent.parent  # tools/dllcheck
ROOT = HERE.parent.parent
DEF_FILE = ROOT / "src" / "driver" / "Korvane_LEDDriver_SDK.def"
DRIVER_DLL = "Korvane_LEDDriver_SDK.dll"
DAMAGED_COPIES = 4000
U16 = "<H"
U32 = "<I"


def heading(text: str) -> None:
    print(f"== {text}", flush=True)


# --- The builds ------------------------------------------------------------------


def run_or_fail(command: Sequence[str], what: str, log: Optional[Path] = None) -> str:
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, check=False)
    output = done.stdout.decode(errors="replace")
    if log:
        log.write_text(output)
    if done.returncode != 0:
        print(output)
        fail(what)
    return output


def build_native(native: Path) -> None:
    """KvusbDllCheck and its test tool from LedPanel's own project, without
    Qt, with the sanitizers, and with testing on for the test tool."""
    heading("build KvusbDllCheck natively (sanitized)")
    run_or_fail(["cmake", "-S", str(ROOT), "-B", str(native), "-G", "Ninja", "-DLEDPANEL_QT=OFF",
                 "-DBUILD_TESTING=ON", "-DLEDPANEL_DLLCHECK=ON", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                 "-DLEDPANEL_SANITIZE=ON"], "configuring the native build")
    # A warning fails the build itself (cmake/Warnings.cmake).
    run_or_fail(["cmake", "--build", str(native), "--target", "KvusbDllCheck", "mutated_images"],
                "the native build", native / "build.log")


def windows_program(exe: Path) -> Path:
    if not exe.is_file():
        fail(f"no {exe}: build the preset win32-driver first (make windows-check does)")
    return exe


def project_version() -> str:
    return (ROOT / "VERSION.txt").read_text().splitlines()[0].strip()


# The stand-ins built from FixtureDriver.cpp: name, architecture, compiler options.
FIXTURES = (
    ("stdcall", "i686", ["-DKVUSB_CALL=__stdcall", "-Wl,--kill-at"]),
    ("decorated", "i686", ["-DKVUSB_CALL=__stdcall"]),
    ("twins", "i686", ["-DKVUSB_CALL=__stdcall", "-Wl,--add-stdcall-alias"]),
    ("twin-misfit", "i686", ["-DKVUSB_CALL=__stdcall", "-Wl,--add-stdcall-alias", "-DFIXTURE_SET_MODE_OF_TWO"]),
    ("cdecl", "i686", ["-DKVUSB_CALL=__cdecl"]),
    ("win64", "x86_64", []),
    ("missing", "i686", ["-DKVUSB_CALL=__stdcall", "-Wl,--kill-at", "-DFIXTURE_WITHOUT_LOAD_VOLTAGE"]),
)


def fixture_command(fixtures: Path, name: str, arch: str, options: Sequence[str]) -> list:
    return [f"{arch}-w64-mingw32-g++-posix", "-O2", "-Wall", "-Wextra", "-Werror", "-shared", "-static", "-s",
            "-DKVUSB_BUILDING_LIBRARY", f"-I{ROOT / 'src' / 'driver'}", str(HERE / "tests" / "FixtureDriver.cpp"),
            *options, "-o", str(fixtures / f"{name}.dll")]


def driver_names() -> list:
    """The plain names of the .def, in its order."""
    return re.findall(r"^\s*(KVUSB_[A-Za-z]+)@[0-9]+\s*$", DEF_FILE.read_text(), re.MULTILINE)


def forwarded_command(fixtures: Path) -> list:
    """A DLL forwarding every function of the .def to Korvane_Real.dll."""
    lines = ["EXPORTS"] + [f"    {name} = Korvane_Real.{name}" for name in driver_names()]
    (fixtures / "forwarded.def").write_text("\n".join(lines) + "\n")
    (fixtures / "empty.c").write_text("int fixtureUnused;\n")
    return ["i686-w64-mingw32-gcc-posix", "-shared", "-s", str(fixtures / "empty.c"),
            str(fixtures / "forwarded.def"), "-o", str(fixtures / "forwarded.dll")]


def build_fixtures(fixtures: Path) -> None:
    heading("build stand-in DLLs with mingw-w64")
    shutil.rmtree(fixtures, ignore_errors=True)
    fixtures.mkdir(parents=True)
    commands = {name: fixture_command(fixtures, name, arch, options) for name, arch, options in FIXTURES}
    commands["forwarded"] = forwarded_command(fixtures)
    with concurrent.futures.ThreadPoolExecutor() as pool:
        outputs = dict(zip(commands, pool.map(lambda command: run_or_fail(command, "building a stand-in DLL"),
                                              commands.values())))
    for name, output in outputs.items():
        if "warning:" in output:
            print(output)
            fail(f"building the stand-in {name}.dll gave a warning")
    make_arm64(fixtures)
    print(f"   stand-ins: {' '.join(sorted(path.name for path in fixtures.glob('*.dll')))}")


def make_arm64(fixtures: Path) -> None:
    """The 64-bit stand-in marked as ARM64."""
    win64 = fixtures / "win64.dll"
    machine = pefile.PE(str(win64), fast_load=True).FILE_HEADER.get_field_absolute_offset("Machine")
    (fixtures / "arm64.dll").write_bytes(patched(win64.read_bytes(), (machine, U16, 0xAA64)))


# --- Reading and damaging PE files --------------------------------------------------


def patched(original: bytes, *changes) -> bytes:
    """A copy of the bytes with each (offset, struct format, value) written."""
    copy = bytearray(original)
    for offset, layout, value in changes:
        struct.pack_into(layout, copy, offset, value)
    return bytes(copy)


@dataclasses.dataclass(frozen=True)
class Layout:
    """File offsets of the parts and fields of a PE file the hostile cases
    damage, and the RVAs of its export tables."""

    pe_offset: int
    machine: int
    section_count: int
    optional_size: int
    section_table: int
    export_entry: int
    export_directory: int
    function_count: int
    name_count: int
    names_field: int
    first_name: int
    first_ordinal: int
    functions_rva: int
    names_rva: int
    export_data: tuple  # offset and size of the section holding the export data


def layout_of(path: Path) -> Layout:
    pe = pefile.PE(str(path), fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    if not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        fail(f"no export directory in {path}")
    header = pe.FILE_HEADER
    export_entry = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]]
    exports = pe.DIRECTORY_ENTRY_EXPORT.struct
    export_section = pe.get_section_by_rva(export_entry.VirtualAddress)
    return Layout(
        pe_offset=pe.DOS_HEADER.get_field_absolute_offset("e_lfanew"),
        machine=header.get_field_absolute_offset("Machine"),
        section_count=header.get_field_absolute_offset("NumberOfSections"),
        optional_size=header.get_field_absolute_offset("SizeOfOptionalHeader"),
        section_table=pe.sections[0].get_file_offset(),
        export_entry=export_entry.get_field_absolute_offset("VirtualAddress"),
        export_directory=exports.get_file_offset(),
        function_count=exports.get_field_absolute_offset("NumberOfFunctions"),
        name_count=exports.get_field_absolute_offset("NumberOfNames"),
        names_field=exports.get_field_absolute_offset("AddressOfNames"),
        first_name=pe.get_offset_from_rva(exports.AddressOfNames),
        first_ordinal=pe.get_offset_from_rva(exports.AddressOfNameOrdinals),
        functions_rva=exports.AddressOfFunctions,
        names_rva=exports.AddressOfNames,
        export_data=(export_section.PointerToRawData,
                     min(export_section.Misc_VirtualSize, export_section.SizeOfRawData)),
    )


def imported_dlls(image: Path) -> Outcome:
    """The DLLs an image imports from, directly or delayed, one a line in
    lower case."""
    pe = pefile.PE(str(image), fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
                                           pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]])
    entries = getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) + getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])
    names = sorted({entry.dll.decode(errors="replace").lower() for entry in entries})
    return Outcome(0, "\n".join(names) + "\n")


# --- The cases ------------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Setup:
    """What the cases run and read; exe and fixtures are the stand-in
    cases' alone."""

    build: Path
    native: Path
    version: str
    exe: Optional[Path] = None
    fixtures: Optional[Path] = None

    def fits(self, zip_kind: str) -> str:
        return f"Verdict: LedPanel-{self.version}-{zip_kind}.zip fits this DLL."

    def label(self, path: Path) -> str:
        for base in (self.build, ROOT):
            if path.is_relative_to(base):
                return str(path.relative_to(base))
        return str(path)

    def checks(self, path: Path, code: int, present: Sequence[str], absent: Sequence[str] = (),
               exact: Optional[Sequence[str]] = None, label: Optional[str] = None) -> Case:
        """The native program run on one file."""
        return Case(label or self.label(path), [str(self.native), str(path)], code, present, absent, exact)

    def report(self, path: Path) -> list:
        return run_program([str(self.native), str(path)]).output.splitlines()


def with_dll_line(report: Sequence[str], shown_path: str) -> list:
    return [f"DLL: {shown_path}" if line.startswith("DLL: ") else line for line in report]


REFUSED = ("Verdict: LedPanel-",)
FITTING = ("Missing:", "exported only under decorated names", "Verdict: none")


def verdict_cases(setup: Setup) -> list:
    f = setup.fixtures
    win32 = setup.fits("win32")
    stdcall_report = setup.report(f / "stdcall.dll")
    return [
        setup.checks(f / "stdcall.dll", 0, [win32, "Names: all 15 functions are exported under the plain names",
                                            "The application was unable to start correctly (0xc000007b)",
                                            "The procedure entry point ... could not be located"],
                     FITTING + ("Forwarded:",)),
        setup.checks(f / "cdecl.dll", 0, [
            win32, "Any 32-bit DLL exporting the 15 plain names fits it, whatever its calling",
            'old left-to-right "pascal" convention are neither served nor detected.'], FITTING),
        setup.checks(f / "cdecl.dll", 0, [], exact=with_dll_line(stdcall_report, str(f / "cdecl.dll")),
                     label="cdecl.dll gets the report of stdcall.dll"),
        setup.checks(f / "win64.dll", 0, [setup.fits("win64"), "Bitness: 64-bit (machine x64)"],
                     FITTING + ("win32.zip",)),
        setup.checks(f / "decorated.dll", 1, ["15 of the functions are exported only under decorated names",
                                              "    KVUSB_LEDDriverSetMode@12",
                                              "Verdict: none of the LedPanel zips fits this DLL"], REFUSED),
        # Plain names with decorated twins: the twins' bytes decide.
        setup.checks(f / "twins.dll", 0, [win32], FITTING + ("Argument bytes:",)),
        setup.checks(f / "twin-misfit.dll", 1, [
            "Argument bytes: 1 of the functions are exported under a decorated name too, whose",
            "    KVUSB_LEDDriverSetMode takes 8 bytes of arguments (KVUSB_LEDDriverSetMode@8); LedPanel passes 12",
            "  - functions of it take other argument bytes than LedPanel passes;"], REFUSED),
        setup.checks(f / "missing.dll", 1, ["Missing: 1 of the 15 functions LedPanel imports are not exported at all:",
                                            "    KVUSB_LEDDriverGetLoadVoltage"], REFUSED),
        setup.checks(f / "forwarded.dll", 0, [
            win32, "Forwarded: 15 of the functions are forwarded to another DLL:",
            "    KVUSB_LEDDriverSetMode            -> Korvane_Real.KVUSB_LEDDriverSetMode",
            "Windows must find Korvane_Real.dll as well, of the same bitness"], FITTING),
        setup.checks(f / "arm64.dll", 1, ["Bitness: machine ARM64, neither x86 nor x64"], REFUSED),
        setup.checks(setup.exe, 3, ["Cannot check it: this is a Windows program, not a DLL (its PE header has no "
                                    "DLL flag)."], ("Verdict:",)),
        Case("two paths (a usage error)", [str(setup.native), str(f / "stdcall.dll"), str(f / "cdecl.dll")], 4,
             [f"Usage: KvusbDllCheck [path of {DRIVER_DLL}]"], ("Verdict:",)),
        Case("--help", [str(setup.native), "--help"], 0,
             ["Exit code: 0 a zip fits, 1 none fits, 3 the file cannot be read or is no"], ("Verdict:",)),
    ]


# The simulator DLLs each driver build makes (tests/driver), by their
# folder in it, and the zip each fits: every 32-bit build of the simulator
# fits the one win32 zip.
SIMULATOR_DLLS = {
    "win32-driver": ((".", "win32"), ("conventions/cdecl", "win32"), ("conventions/register", "win32")),
    "win64-driver": ((".", "win64"),),
}


def simulator_cases(setup: Setup, preset: str, driver_build: Path) -> list:
    return [setup.checks(driver_build / folder / DRIVER_DLL, 0, [setup.fits(zip_kind)], FITTING)
            for folder, zip_kind in SIMULATOR_DLLS[preset]]


def hostile_files(good: bytes, at: Layout) -> list:
    """(file name, its bytes, exit code, text of the report), made from the
    stdcall stand-in."""
    no_name_table = ((at.name_count, U32, 0), (at.names_field, U32, 0))
    return [
        ("empty.dll", b"", 3, "Cannot check it: the file is empty."),
        ("text.dll", b"not a DLL\n", 3, 'it does not start with "MZ"'),
        ("mz.dll", b"MZ", 3, "the file ends inside the DOS header"),
        ("dos-header-only.dll", good[:64], 3, "the file ends inside the PE header"),
        ("cut-in-sections.dll", good[:at.section_table + 20], 3, "the file ends inside the section table"),
        ("cut-in-exports.dll", good[:at.export_directory + 10], 3, "the file ends inside the export directory"),
        ("absent.dll", None, 3, "cannot open the file (No such file or directory)"),
        ("pe-offset-huge.dll", patched(good, (at.pe_offset, U32, 0xFFFFFFF0)), 3, "the file ends inside the PE header"),
        ("sections-huge.dll", patched(good, (at.section_count, U16, 0xFFFF)), 3,
         "the file ends inside the section table"),
        ("optional-huge.dll", patched(good, (at.optional_size, U16, 0xFFFF)), 3,
         "the file ends inside the optional header"),
        ("bitness-contradicts.dll", patched(good, (at.machine, U16, 0x8664)), 3,
         "its machine and its optional header differ in bitness"),
        ("exports-outside.dll", patched(good, (at.export_entry, U32, 0x7FFFFFF0)), 3,
         "the export directory (at 0x7FFFFFF0) lies outside the file's data"),
        ("names-count-huge.dll", patched(good, (at.name_count, U32, 0xFFFFFFFF)), 3,
         "claims 4294967295 functions, more than a DLL can have (65536)"),
        ("names-beyond.dll", patched(good, (at.name_count, U32, 60000)), 3,
         f"the export name table (at 0x{at.names_rva:08X}) lies outside the file's data"),
        ("functions-beyond.dll", patched(good, (at.function_count, U32, 65000)), 3,
         f"the export address table (at 0x{at.functions_rva:08X}) lies outside the file's data"),
        ("name-outside.dll", patched(good, (at.first_name, U32, 0x7FFFFFF0)), 3,
         "an export name (at 0x7FFFFFF0) lies outside the file's data"),
        ("ordinal-outside.dll", patched(good, (at.first_ordinal, U16, 0xFFFF)), 3,
         "refers to function 65535 of a table of 15"),
        # A DLL exporting by ordinal only has no name table at all.
        ("no-names.dll", patched(good, *no_name_table), 1,
         "Missing: 15 of the 15 functions LedPanel imports are not exported at all:"),
    ]


def hostile_cases(setup: Setup) -> list:
    hostile = setup.build / "hostile"
    shutil.rmtree(hostile, ignore_errors=True)
    hostile.mkdir(parents=True)
    good = setup.fixtures / "stdcall.dll"
    at = layout_of(good)
    cases = []
    for name, content, code, text in hostile_files(good.read_bytes(), at):
        if content is not None:
            (hostile / name).write_bytes(content)
        refusal = ["Cannot check it: "] if code == 3 else []
        cases.append(setup.checks(hostile / name, code, [text] + refusal, ("Verdict:",) if code == 3 else REFUSED))
    offset, size = at.export_data
    cases.append(Case(f"no read outside the file on {DAMAGED_COPIES} damaged copies",
                      [str(setup.build / "native" / "mutated_images"), str(good), str(DAMAGED_COPIES),
                       str(offset), str(size)],
                      0, [f"{DAMAGED_COPIES} damaged copies: "]))
    return cases


def run_under_wine(folder: Path) -> Outcome:
    """KvusbDllCheck.exe started without arguments in folder, as a user
    starts it, in a wine prefix of its own and without a display."""
    prefix = tempfile.mkdtemp(prefix="dllcheck-wine-")
    environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    environment.update(WINEDEBUG="-all", WINEPREFIX=prefix)
    try:
        return run_program(["wine", "KvusbDllCheck.exe"], cwd=folder, env=environment, stderr=subprocess.DEVNULL)
    finally:
        subprocess.run(["wineserver", "-k"], env=environment, stderr=subprocess.DEVNULL, check=False)
        shutil.rmtree(prefix, ignore_errors=True)


def windows_program_cases(setup: Setup) -> list:
    folder = setup.build / "wine-run"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    shutil.copy(setup.exe, folder)
    shutil.copy(setup.fixtures / "stdcall.dll", folder / DRIVER_DLL)
    windows_path = "Z:" + str(folder / DRIVER_DLL).replace("/", "\\")
    return [
        Case("KvusbDllCheck.exe needs no DLL beyond Windows' own", lambda: imported_dlls(setup.exe), 0,
             exact=["kernel32.dll", "msvcrt.dll"]),
        Case("under wine it checks the DLL beside it and reports as the native build",
             lambda: run_under_wine(folder), 0, [setup.fits("win32")],
             exact=with_dll_line(setup.report(folder / DRIVER_DLL), windows_path)),
    ]


def check_stand_ins(build: Path, program: Path) -> int:
    build_native(build / "native")
    setup = Setup(build, build / "native" / "KvusbDllCheck", project_version(), windows_program(program),
                  build / "fixtures")
    build_fixtures(setup.fixtures)

    tally = Tally()
    tally.section("verdicts on the stand-ins (native build)", verdict_cases(setup))
    tally.section("cut-short, hostile and odd files", hostile_cases(setup))
    tally.section("KvusbDllCheck.exe", windows_program_cases(setup))
    return tally.summary()


def check_simulator(build: Path, preset: str, driver_build: Path) -> int:
    """The simulator DLLs of one driver build; skipped when it is not there."""
    built = driver_build / DRIVER_DLL
    if not built.is_file():
        skip(f"no {built}: build the preset {preset} first (make windows-check does)")
    build_native(build / "native")
    setup = Setup(build, build / "native" / "KvusbDllCheck", project_version())

    tally = Tally()
    tally.section(f"the simulator as the driver build {preset} makes it", simulator_cases(setup, preset, driver_build))
    return tally.summary()


def parse_arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("work", type=Path, help="the folder of the builds it makes")
    what = parser.add_mutually_exclusive_group(required=True)
    what.add_argument("--program", type=Path, help="KvusbDllCheck.exe, checked on the stand-ins")
    what.add_argument("--simulator", nargs=2, metavar=("PRESET", "DRIVER_BUILD"),
                      help="check the simulator DLLs of this driver build instead of the stand-ins")
    arguments = parser.parse_args()
    if arguments.simulator and arguments.simulator[0] not in SIMULATOR_DLLS:
        parser.error(f"--simulator: no driver build {arguments.simulator[0]}; "
                     f"one of {', '.join(sorted(SIMULATOR_DLLS))}")
    return arguments


def main() -> int:
    arguments = parse_arguments()
    build = arguments.work.resolve()
    build.mkdir(parents=True, exist_ok=True)
    # A sanitizer's report must not pass for one of the program's exit codes.
    os.environ["ASAN_OPTIONS"] = "exitcode=99:detect_leaks=1"
    os.environ["UBSAN_OPTIONS"] = "exitcode=99:print_stacktrace=1"
    if arguments.simulator:
        preset, driver_build = arguments.simulator
        return check_simulator(build, preset, Path(driver_build).resolve())
    return check_stand_ins(build, arguments.program.resolve())


if __name__ == "__main__":
    sys.exit(run_check("dllcheck", main))
