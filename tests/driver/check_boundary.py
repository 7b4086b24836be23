#!/usr/bin/python3
"""The driver boundary on Linux: what crosses between the program and the
driver library is the 15 functions of the .def and nothing else, so that
the program starts beside the maker's library, which has only them.

  check_boundary.py DEF program PROGRAM PROBE
      PROGRAM, which loads libKorvane_LEDDriver_SDK.so itself, is not linked
      against it and leaves no symbol for it to provide (its undefined
      dynamic symbols, weak ones left out, are all provided by the libraries
      it is linked against); and started offscreen with PROBE preloaded
      (which presses OK), what anything in the process binds to the library
      (LD_DEBUG=bindings) is exactly the 15 names;
  check_boundary.py DEF library LIBRARY...
      each LIBRARY's dynamic symbol table defines exactly the 15 names.

Prints one line per file checked and what is wrong; exits 1 when anything is.
The symbol tables are read with binutils' nm, the libraries a program is
linked against with ldd.
"""

import glob
import os
import re
import subprocess
import sys
import tempfile

DRIVER_LIBRARY = "libKorvane_LEDDriver_SDK.so"


def driver_functions(def_file):
    with open(def_file) as text:
        return set(re.findall(r"^\s+(KVUSB_LEDDriver\w+)@\d+\s*$", text.read(), re.MULTILINE))


def dynamic_symbols(path, *options):
    """(type letter, name without its version) for each symbol nm -D lists."""
    listing = subprocess.run(["nm", "-D", *options, path], capture_output=True, text=True, check=True).stdout
    symbols = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 2:
            symbols.append((fields[-2], fields[-1].split("@", 1)[0]))
    return symbols


def loaded_libraries(program):
    """The files ldd says the program loads, by the name it asks for."""
    listing = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    libraries = {}
    for line in listing.splitlines():
        found = re.match(r"\s*(\S+) => (/\S+)", line) or re.match(r"\s*((/\S+))", line)
        if found:
            libraries[os.path.basename(found.group(1))] = found.group(2)
    return libraries


def differences(what, found, wanted):
    faults = ["%s also %s" % (what, name) for name in sorted(found - wanted)]
    faults += ["%s lacks %s" % (what, name) for name in sorted(wanted - found)]
    return faults


def unprovided_symbols(program):
    """The program's undefined dynamic symbols, weak ones left out, that no
    library it is linked against provides."""
    provided = set()
    for path in loaded_libraries(program).values():
        provided.update(symbol for kind, symbol in dynamic_symbols(path, "--defined-only"))
    return {symbol for kind, symbol in dynamic_symbols(program, "--undefined-only")
            if kind not in ("w", "v") and symbol not in provided}


def bound_at_run_time(program, probe):
    """The names bound to the driver library while the program starts, runs
    and ends on OK, and the program's exit code."""
    with tempfile.TemporaryDirectory() as folder:
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", LD_PRELOAD=probe, LD_DEBUG="bindings",
                           LD_DEBUG_OUTPUT=os.path.join(folder, "bindings"))
        done = subprocess.run([program], env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=120)
        names = set()
        for path in glob.glob(os.path.join(folder, "bindings*")):
            with open(path, errors="replace") as log:
                for line in log:
                    found = re.search(r" to (\S+) \[\d+\]: normal symbol `([^']+)'", line)
                    if found and os.path.basename(found.group(1)) == DRIVER_LIBRARY:
                        names.add(found.group(2))
    return names, done.returncode


def check_program(program, probe, functions):
    faults = []
    if DRIVER_LIBRARY in loaded_libraries(program):
        faults.append("%s is linked against %s" % (program, DRIVER_LIBRARY))
    faults += ["%s leaves %s for another library to provide" % (program, name)
               for name in sorted(unprovided_symbols(program))]
    bound, code = bound_at_run_time(program, probe)
    if code != 0:
        faults.append("%s ended with %d on the probe's OK" % (program, code))
    return faults + differences("%s binds in %s" % (program, DRIVER_LIBRARY), bound, functions)


def check_library(library, functions):
    exported = {symbol for kind, symbol in dynamic_symbols(library, "--defined-only")}
    return differences("%s exports" % library, exported, functions)


def main():
    if len(sys.argv) < 4 or sys.argv[2] not in ("program", "library"):
        sys.exit(__doc__)
    functions = driver_functions(sys.argv[1])
    if len(functions) != 15:
        sys.exit("check_boundary: %s names %d driver functions, not 15" % (sys.argv[1], len(functions)))
    if sys.argv[2] == "program":
        if len(sys.argv) != 5:
            sys.exit(__doc__)
        checked = [(sys.argv[3], check_program(sys.argv[3], sys.argv[4], functions))]
    else:
        checked = [(path, check_library(path, functions)) for path in sys.argv[3:]]
    faults = []
    for path, found in checked:
        print("%s: %s" % (path, "the 15 driver functions and nothing else" if not found else "FAILED"))
        faults += found
    for fault in faults:
        print("check_boundary: " + fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
