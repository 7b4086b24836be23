#!/usr/bin/python3
"""What the Windows checks read from PE images, with python3-pefile: the one
reader of PE files on the test side.

  pe_facts.py exports FILE           the names FILE exports, sorted (an export
                                     by ordinal only as #ORDINAL)
  pe_facts.py dlls FILE              the DLLs FILE imports from, in lower case
  pe_facts.py imports FILE DLL       the names FILE imports from DLL, sorted (an
                                     import by ordinal as #ORDINAL), delay-loaded
                                     ones included
  pe_facts.py driver-dll FILE        checks FILE as a driver DLL: exactly the
                                     15 plain names of the .def and no other
                                     export, no DLL beyond Windows' own
  pe_facts.py driver-user FILE       checks FILE imports exactly the 15 plain
                                     names from Korvane_LEDDriver_SDK.dll
  pe_facts.py safeseh FILE MAP       checks FILE's SafeSEH table lists just
                                     the call routine's handler, at the
                                     address the linker's MAP gives it
  pe_facts.py dist FOLDER SYSTEM     checks an installed folder: only .exe and
                                     .dll files, none a test, and every DLL
                                     they import is in FOLDER or in SYSTEM (a
                                     wine prefix's system folder) or an API set

The checks print what held and exit 1 with the reason when something did not.
"""

import os
import re
import sys

import pefile

from cases import Failure, fail  # beside this module

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DEF_FILE = os.path.join(ROOT, "src", "driver", "Korvane_LEDDriver_SDK.def")
DRIVER_DLL = "korvane_leddriver_sdk.dll"
# What every Windows has; a maker's DLL, and so the simulator, needs no more.
WINDOWS_OWN = re.compile(r"^(kernel32|msvcrt|user32|advapi32|api-ms-win-.*)\.dll$")


def image(path):
    return pefile.PE(path, fast_load=False)


def driver_names():
    """The 15 plain names of the .def, sorted."""
    with open(DEF_FILE) as definitions:
        names = re.findall(r"^\s*(KVUSB_[A-Za-z]+)@\d+\s*$", definitions.read(), re.MULTILINE)
    return sorted(names)


def symbol_name(symbol):
    """An export's or import's name, or #ORDINAL when it has none."""
    return symbol.name.decode() if symbol.name else "#%d" % symbol.ordinal


def exports(pe):
    directory = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    if directory is None:
        return []
    return sorted(symbol_name(symbol) for symbol in directory.symbols)


def imported_dlls(pe):
    return sorted({entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])})


def imports_from(pe, dll):
    """What pe takes from dll, at its start or delay-loaded at a first call."""
    names = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) + getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []):
        if entry.dll.decode().lower() == dll.lower():
            names += [symbol_name(symbol) for symbol in entry.imports]
    return sorted(names)


def differences(found, expected):
    """What the sorted list found has beyond expected, twice over included,
    and what it lacks, for a failure's text."""
    extra = [name for number, name in enumerate(found) if name not in expected or name in found[:number]]
    lacking = [name for name in expected if name not in found]
    return "; ".join(["more: " + " ".join(extra)] * bool(extra) + ["lacking: " + " ".join(lacking)] * bool(lacking))


def check_driver_dll(path):
    pe = image(path)
    if exports(pe) != driver_names():
        fail("%s does not export exactly the 15 plain names (%s)" % (path, differences(exports(pe),
                                                                                                  driver_names())))
    foreign = [dll for dll in imported_dlls(pe) if not WINDOWS_OWN.match(dll)]
    if foreign:
        fail("%s needs more than Windows' own DLLs: %s" % (path, " ".join(foreign)))
    print("%s exports exactly the 15 names of the .def, undecorated, and needs only %s" %
          (os.path.basename(path), " ".join(imported_dlls(pe))))


def check_driver_user(path):
    imported = imports_from(image(path), DRIVER_DLL)
    if imported != driver_names():
        fail("%s does not import exactly the 15 plain names from Korvane_LEDDriver_SDK.dll (%s)" %
                     (path, differences(imported, driver_names())))
    print("%s imports exactly the 15 plain names from Korvane_LEDDriver_SDK.dll" % os.path.basename(path))


def check_safeseh(path, map_path):
    with open(map_path) as linker_map:
        found = re.search(r"^\s*\S+\s+call_faulted_handler\s+([0-9a-fA-F]+)\s", linker_map.read(), re.MULTILINE)
    if not found:
        fail("%s names no call_faulted_handler" % map_path)
    handler = int(found.group(1), 16)
    pe = image(path)
    config = pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
    base = pe.OPTIONAL_HEADER.ImageBase
    listed = [base + pe.get_dword_at_rva(config.SEHandlerTable - base + 4 * i) for i in range(config.SEHandlerCount)]
    if listed != [handler]:
        fail("the SafeSEH table lists %s, not the routine's handler at %#x" %
                     (" ".join("%#x" % address for address in listed), handler))
    print("lld-link /safeseh: the image's SafeSEH table lists just the routine's handler (%#x)" % handler)


def files_in(folder):
    for directory, _, names in os.walk(folder):
        for name in names:
            yield os.path.relpath(os.path.join(directory, name), folder)


def check_dist(folder, system_dir):
    files = sorted(files_in(folder))
    unwanted = [name for name in files
                if not name.lower().endswith((".dll", ".exe"))
                or os.path.basename(name).lower().startswith(("tst_", "start_shown", "qt6test"))]
    if unwanted:
        fail("%s holds more than the program needs: %s" % (folder, " ".join(unwanted)))
    present = {os.path.basename(name).lower() for name in files}
    system = {name.lower() for name in os.listdir(system_dir)}
    from_windows, missing = set(), []
    for name in files:
        for dll in imported_dlls(image(os.path.join(folder, name))):
            if dll in present:
                continue
            if dll.startswith(("api-ms-", "ext-ms-")):
                from_windows.add("api-ms-*")  # API sets: names Windows maps onto its own DLLs
            elif dll in system:
                from_windows.add(dll)
            else:
                missing.append("%s (for %s)" % (dll, os.path.basename(name)))
    if missing:
        fail("%s lacks %s" % (folder, " ".join(missing)))
    print("%s: %s" % (os.path.basename(folder), " ".join(files)))
    print("  every DLL these import is in it or Windows' own (%s)" % " ".join(sorted(from_windows)))


def main(arguments):
    command, rest = (arguments[0], arguments[1:]) if arguments else ("", [])
    listing = {"exports": (1, lambda path: exports(image(path))),
               "dlls": (1, lambda path: imported_dlls(image(path))),
               "imports": (2, lambda path, dll: imports_from(image(path), dll))}
    checks = {"driver-dll": (1, check_driver_dll), "driver-user": (1, check_driver_user), "dist": (2, check_dist),
              "safeseh": (2, check_safeseh)}
    try:
        if command in listing and len(rest) == listing[command][0]:
            print("\n".join(listing[command][1](*rest)))
        elif command in checks and len(rest) == checks[command][0]:
            checks[command][1](*rest)
        else:
            sys.exit(__doc__)
    except (Failure, pefile.PEFormatError, OSError) as failure:
        print("FAIL: %s" % failure)
        sys.exit(1)


if __name__ == "__main__":
    main(sys.argv[1:])
