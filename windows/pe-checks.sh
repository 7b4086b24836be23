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

# The address of a function a DLL exports, from its export table, so that
# it is found in a DLL without a symbol table too, as a release or a
# maker's DLL is.
export_address() {
    local objdump=$1 dll=$2 name=$3 found
    found=$("$objdump" -p "$dll" | awk -v name="$name" '
        $1 == "ImageBase" { base = $2 }
        /^Export Address Table -- / { table = "address"; next }
        /^\[Ordinal\/Name Pointer\] Table/ { table = "name"; next }
        /^[[:space:]]*$/ { table = "" }
        table != "" { gsub(/[][]/, " ") }
        table == "address" && / Export RVA/ { rva[$1] = $4 }
        table == "name" && $2 == name { index_of_name = $1 }
        END { if (index_of_name != "" && (index_of_name in rva)) print base, rva[index_of_name] }')
    [ -n "$found" ] || return 1
    local base rva
    read -r base rva <<<"$found"
    printf '%#x\n' $((0x$base + 0x$rva))
}

# 32-bit stdcall functions remove their arguments from the stack: SetMode
# (3 arguments) must return with "ret $0xc", a cdecl one with a plain ret.
has_stdcall_set_mode() {
    local objdump=$1 dll=$2 start
    start=$(export_address "$objdump" "$dll" KVUSB_LEDDriverSetMode) || return 1
    # The whole disassembly is read: leaving early would fail the pipe.
    "$objdump" -d --start-address="$start" --stop-address=$((start + 4096)) "$dll" |
        awk '/[[:space:]]ret/ && !seen { seen = 1; stdcall = /ret +\$0xc/ } END { exit !stdcall }'
}
