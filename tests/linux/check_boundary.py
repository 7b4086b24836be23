#!/usr/bin/python3
"""The driver boundary on Linux: what crosses between the program and the
driver library is the 15 functions of the .def and nothing else, so that
the program starts beside the maker's library, which has only them.

  check_boundary.py DEF program PROGRAM
      the symbols PROGRAM leaves for libKorvane_LEDDriver_SDK.so to provide,
      its undefined dynamic symbols, weak ones left out, that no other
      library it loads provides, are exactly the 15 names;
  check_boundary.py DEF library LIBRARY...
      each LIBRARY's dynamic symbol table defines exactly the 15 names.

Prints one line per file checked and what is wrong; exits 1 when anything is.
The symbol tables are read with binutils' nm, the libraries a program loads
with ldd.
"""

import os
import re
import subprocess
import sys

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


def check_program(program, functions):
    libraries = loaded_libraries(program)
    if DRIVER_LIBRARY not in libraries:
        return ["%s does not load %s" % (program, DRIVER_LIBRARY)]
    provided = set()
    for name, path in libraries.items():
        if name != DRIVER_LIBRARY:
            provided.update(symbol for kind, symbol in dynamic_symbols(path, "--defined-only"))
    needed = {symbol for kind, symbol in dynamic_symbols(program, "--undefined-only")
              if kind not in ("w", "v") and symbol not in provided}
    return differences("%s takes from %s" % (program, DRIVER_LIBRARY), needed, functions)


def check_library(library, functions):
    exported = {symbol for kind, symbol in dynamic_symbols(library, "--defined-only")}
    return differences("%s exports" % library, exported, functions)


def main():
    if len(sys.argv) < 4 or sys.argv[2] not in ("program", "library"):
        sys.exit(__doc__)
    functions = driver_functions(sys.argv[1])
    if len(functions) != 15:
        sys.exit("check_boundary: %s names %d driver functions, not 15" % (sys.argv[1], len(functions)))
    check = check_program if sys.argv[2] == "program" else check_library
    faults = []
    for path in sys.argv[3:]:
        found = check(path, functions)
        print("%s: %s" % (path, "the 15 driver functions and nothing else" if not found else "FAILED"))
        faults += found
    for fault in faults:
        print("check_boundary: " + fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
