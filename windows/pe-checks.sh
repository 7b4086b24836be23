# shellcheck shell=bash
# Shell functions that read Windows images with mingw-w64's objdump, for
# windows/check and windows/gui-check-build. Source it; the first argument of
# each reading function is the objdump of the image's architecture.

pe_checks_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# The 15 plain names of the driver DLL's .def, sorted.
expected_driver_names() {
    sed -n 's/^[[:space:]]*\(KVUSB_[A-Za-z]*\)@[0-9]*[[:space:]]*$/\1/p' "$pe_checks_dir/Korvane_LEDDriver_SDK.def" | sort
}

# Names in a DLL's export table, sorted.
exported_names() {
    "$1" -p "$2" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort
}

# The DLLs an image imports from, in lower case.
imported_dlls() {
    "$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u
}

# Names an image imports from the driver DLL, sorted.
driver_imports() {
    "$1" -p "$2" | awk '
        /DLL Name:/ { inDriver = (tolower($3) == "korvane_leddriver_sdk.dll"); next }
        inDriver && /^[[:space:]]*$/ { inDriver = 0 }
        inDriver && $NF ~ /^KVUSB_/ { print $NF }' | sort
}

# The DLLs an image imports beyond those every Windows has, one a line: a
# maker's DLL, and so the simulator, needs none.
foreign_imports() {
    imported_dlls "$1" "$2" | grep -Ev '^(kernel32|msvcrt|user32|advapi32|api-ms-win-.*)\.dll$' || true
}

# 32-bit stdcall functions remove their arguments from the stack: the code of
# SetMode (3 arguments) must end in "ret $0xc".
has_stdcall_set_mode() {
    "$1" -d "$2" | awk '/^[0-9a-f]+ <_?KVUSB_LEDDriverSetMode(@12)?>:/ { inside = 1; next }
                          inside && /^$/ { inside = 0 }
                          inside && /ret +\$0xc/ { found = 1 }
                          END { exit !found }'
}
