#!/usr/bin/env python3
"""Holds the lists of the driver library's functions that are not written
from the table of src/driver/DriverFunctions.h against it:
  - Korvane_LEDDriver_SDK.def, each name with its "@N" argument bytes;
  - the Linux version script made from the .def (in the build tree);
  - the names the Python checks read from the .def: check_boundary.py's,
    tests/support/pe_facts.py's and tools/dllcheck/tests/check.py's.
Each must have exactly the table's 15 names, the .def the same bytes.

  check_driver_function_lists.py PRINT_DRIVER_FUNCTIONS DEF VERSION_SCRIPT

PRINT_DRIVER_FUNCTIONS prints the table (print_driver_functions.cpp). Prints
one line per list checked, then one per difference; exits 1 when any.
"""

import importlib.machinery
import os
import re
import subprocess
import sys
import types
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the sources
ROOT = Path(__file__).resolve().parents[2]
# The Python checks, each with its module's variable naming the .def.
PYTHON_CHECKS = (
    (ROOT / "tests" / "driver" / "check_boundary.py", None),
    (ROOT / "tests" / "support" / "pe_facts.py", "DEF_FILE"),
    (ROOT / "tools" / "dllcheck" / "tests" / "check.py", "DEF_FILE"),
)


def table(program):
    """{name: bytes} of the table, as the program prints it."""
    printed = subprocess.run([program], capture_output=True, text=True, check=True).stdout
    return {name: int(count) for name, count in (line.split() for line in printed.splitlines())}


def def_entries(path):
    """[(name, bytes)] of the .def's export lines."""
    text = Path(path).read_text()
    return [(name, int(count)) for name, count in re.findall(r"^\s+(\w+)@(\d+)\s*$", text, re.MULTILINE)]


def version_script_names(path):
    """The names the version script makes global."""
    text = Path(path).read_text()
    found = re.search(r"global:(.*?)local:", text, re.DOTALL)
    return re.findall(r"(\w+)\s*;", found.group(1)) if found else []


def imported(path):
    """A check's module, imported without running it. Reading the .def needs
    no pefile; where it is not installed, an empty stand-in lets the module
    load."""
    try:
        import pefile  # noqa: F401
    except ImportError:
        sys.modules.setdefault("pefile", types.ModuleType("pefile"))
    loader = importlib.machinery.SourceFileLoader(path.stem, str(path))
    module = types.ModuleType(loader.name)
    module.__file__ = str(path)
    loader.exec_module(module)
    return module


def python_check_names(path, def_variable, def_file):
    """The names the check reads from def_file."""
    module = imported(path)
    if def_variable is None:
        return list(module.driver_functions(def_file))
    setattr(module, def_variable, type(getattr(module, def_variable))(def_file))
    return list(module.driver_names())


def name_differences(what, names, wanted):
    faults = ["%s lacks %s" % (what, name) for name in wanted if name not in names]
    faults += ["%s has %s, not in the table" % (what, name) for name in sorted(set(names) - set(wanted))]
    faults += ["%s has %s more than once" % (what, name) for name in sorted(set(names)) if names.count(name) > 1]
    return faults


def def_differences(what, entries, wanted):
    faults = name_differences(what, [name for name, _ in entries], wanted)
    faults += ["%s has %s@%d, the table %d" % (what, name, count, wanted[name])
               for name, count in entries if name in wanted and count != wanted[name]]
    return faults


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    program, def_file, version_script = sys.argv[1:]
    wanted = table(program)
    faults = []
    checked = [(def_file, def_differences(def_file, def_entries(def_file), wanted)),
               (version_script, name_differences(version_script, version_script_names(version_script), wanted))]
    for path, def_variable in PYTHON_CHECKS:
        what = "%s's reading of %s" % (os.path.relpath(path, ROOT), def_file)
        checked.append((what, name_differences(what, python_check_names(path, def_variable, def_file), wanted)))
    if len(wanted) != 15:
        faults.append("the table has %d functions, not 15" % len(wanted))
    for what, found in checked:
        print("%s: %s" % (what, "the table's %d functions" % len(wanted) if not found else "DIFFERS"))
        faults += found
    for fault in faults:
        print("check_driver_function_lists: " + fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
