# Run by `cmake --install` (cmake/WindowsProgram.cmake sets the variables):
# copies beside the installed program every DLL that it and its installed Qt
# plugins import, directly or through each other, except Windows' own. The
# DLLs are looked up, by CMake's file(GET_RUNTIME_DEPENDENCIES), in the
# folders the build took them from. With LEDPANEL_DEPLOY_STRIP, the copied
# DLLs and the installed plugins are stripped.
#
#   LEDPANEL_DEPLOY_EXECUTABLES  the programs, relative to the install prefix
#   LEDPANEL_DEPLOY_MODULES      the plugins, relative to the install prefix
#   LEDPANEL_DEPLOY_DIRECTORIES  where the DLLs are: Qt's and the compiler's
#   LEDPANEL_DEPLOY_OBJDUMP      GNU objdump for PE files (MinGW), or empty
#   LEDPANEL_DEPLOY_STRIP        GNU strip for PE files, or empty to copy
#                                the DLLs as they are
#   LEDPANEL_DEPLOY_WORK_DIR     a folder of the build tree to work in

set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
list(TRANSFORM LEDPANEL_DEPLOY_EXECUTABLES PREPEND "${prefix}/" OUTPUT_VARIABLE executables)
list(TRANSFORM LEDPANEL_DEPLOY_MODULES PREPEND "${prefix}/" OUTPUT_VARIABLE modules)

# Set rather than detected, which would take the build machine's own format
# in a cross-build; without objdump CMake takes dumpbin, as MSVC has.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
if(LEDPANEL_DEPLOY_OBJDUMP)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${LEDPANEL_DEPLOY_OBJDUMP}")
endif()

# CMake looks a DLL up by its name in lower case, which only Windows' file
# systems find whatever the file's own case (Qt6Core.dll). Elsewhere it looks
# in a folder of lower-case links to the DLLs of the same folders, the first
# folder's DLL winning as in the search order.
set(search_dirs ${LEDPANEL_DEPLOY_DIRECTORIES})
if(NOT CMAKE_HOST_WIN32)
    set(lower_case_dir "${LEDPANEL_DEPLOY_WORK_DIR}/lower-case-names")
    file(REMOVE_RECURSE "${lower_case_dir}")
    file(MAKE_DIRECTORY "${lower_case_dir}")
    foreach(dir IN LISTS search_dirs)
        file(GLOB dlls LIST_DIRECTORIES false "${dir}/*.[Dd][Ll][Ll]")
        foreach(dll IN LISTS dlls)
            get_filename_component(name "${dll}" NAME)
            string(TOLOWER "${name}" link)
            if(NOT EXISTS "${lower_case_dir}/${link}")
                file(CREATE_LINK "${dll}" "${lower_case_dir}/${link}" SYMBOLIC)
            endif()
        endforeach()
    endforeach()
    set(search_dirs "${lower_case_dir}")
endif()

file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${executables}
    MODULES ${modules}
    DIRECTORIES ${search_dirs}
    # The driver DLL is installed as it is, or left to the user; API sets
    # are names Windows maps onto its own DLLs, not files.
    PRE_EXCLUDE_REGEXES "^korvane_leddriver_sdk\\.dll$" "^api-ms-" "^ext-ms-"
    # Windows' own DLLs, where the build runs on Windows.
    POST_EXCLUDE_REGEXES "[/\\\\][Ss][Yy][Ss][Tt][Ee][Mm]32[/\\\\]"
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    CONFLICTING_DEPENDENCIES_PREFIX conflicting)

# A DLL found both beside the program and in a search folder is one an
# earlier install copied: the search folder's is the one to install.
foreach(name IN LISTS conflicting_FILENAMES)
    foreach(dll IN LISTS conflicting_${name})
        get_filename_component(dir "${dll}" DIRECTORY)
        if(NOT dir STREQUAL prefix)
            list(APPEND resolved "${dll}")
            break()
        endif()
    endforeach()
endforeach()

set(copies ${modules})
foreach(dll IN LISTS resolved)
    file(REAL_PATH "${dll}" file)
    file(INSTALL "${file}" DESTINATION "${prefix}")
    get_filename_component(name "${file}" NAME)
    list(APPEND copies "${prefix}/${name}")
endforeach()

# MinGW's DLLs (Qt's, the compiler's runtime) keep debugging information and
# symbols, which nothing reads at run time: more than half of their size.
# Each copy is stripped into a new file that then takes its place, so that a
# file the copy links to (a cached Qt, the system's runtime) is never written.
# strip writes SOURCE_DATE_EPOCH into the PE header's time stamp, or else the
# current time; without it 0, as the linker's --no-insert-timestamp gives
# LedPanel.exe, rather than the time in the file, which for Qt is when the
# cache was built.
function(strip_copy file)
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(epoch STREQUAL "")
        set(epoch 0)
    endif()
    set(stripped "${file}.stripped")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${epoch}"
                "${LEDPANEL_DEPLOY_STRIP}" --strip-unneeded -o "${stripped}" "${file}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        file(REMOVE "${stripped}")
        message(FATAL_ERROR "${LEDPANEL_DEPLOY_STRIP} failed on ${file}: ${result}")
    endif()
    file(RENAME "${stripped}" "${file}")
endfunction()

if(LEDPANEL_DEPLOY_STRIP)
    foreach(file IN LISTS copies)
        strip_copy("${file}")
    endforeach()
endif()

# Off Windows, Windows' own DLLs are found nowhere. A DLL counts as one of
# them when the compiler's library folders hold an import library for it
# (MinGW's libuser32.a for user32.dll): anything else is missing.
set(missing "")
foreach(dll IN LISTS unresolved)
    get_filename_component(base "${dll}" NAME_WE)
    set(system_dll OFF)
    if(NOT CMAKE_HOST_WIN32)
        foreach(dir IN LISTS LEDPANEL_DEPLOY_DIRECTORIES)
            if(EXISTS "${dir}/lib${base}.a")
                set(system_dll ON)
                break()
            endif()
        endforeach()
    endif()
    if(NOT system_dll)
        list(APPEND missing "${dll}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "DLLs the program needs were not found in ${LEDPANEL_DEPLOY_DIRECTORIES}: ${missing}")
endif()
