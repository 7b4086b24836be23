# Windows build settings for the driver library: which DLL LedPanel runs
# against, the calling convention on 32-bit Windows, and an import library
# made from Korvane_LEDDriver_SDK.def for the maker's DLL, which comes without
# one. Used by src/CMakeLists.txt and by the cross-build in this folder.
include_guard(GLOBAL)

set(KVUSB_DEF_FILE ${CMAKE_CURRENT_LIST_DIR}/Korvane_LEDDriver_SDK.def)

set(KVUSB_DRIVER simulator CACHE STRING
    "Driver library LedPanel.exe runs against: simulator (the bundled one) or maker (the maker's DLL)")
set_property(CACHE KVUSB_DRIVER PROPERTY STRINGS simulator maker)
set(KVUSB_MAKER_DLL "" CACHE FILEPATH
    "The maker's Korvane_LEDDriver_SDK.dll, copied beside LedPanel.exe when KVUSB_DRIVER is maker")
set(KVUSB_CALLING_CONVENTION stdcall CACHE STRING
    "Calling convention of the driver library in 32-bit builds: stdcall or cdecl (64-bit Windows has one)")
set_property(CACHE KVUSB_CALLING_CONVENTION PROPERTY STRINGS stdcall cdecl)

if(NOT KVUSB_DRIVER MATCHES "^(simulator|maker)$")
    message(FATAL_ERROR "KVUSB_DRIVER is '${KVUSB_DRIVER}'; use simulator or maker")
endif()
if(NOT KVUSB_CALLING_CONVENTION MATCHES "^(stdcall|cdecl)$")
    message(FATAL_ERROR "KVUSB_CALLING_CONVENTION is '${KVUSB_CALLING_CONVENTION}'; use stdcall or cdecl")
endif()

# Only 32-bit x86 has a separate stdcall; elsewhere the setting changes nothing.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND KVUSB_CALLING_CONVENTION STREQUAL "stdcall")
    set(KVUSB_STDCALL ON)
else()
    set(KVUSB_STDCALL OFF)
endif()

# Dllinterface.h declares stdcall on 32-bit Windows unless KVUSB_CDECL is set.
function(kvusb_use_convention target scope)
    if(KVUSB_CALLING_CONVENTION STREQUAL "cdecl")
        target_compile_definitions(${target} ${scope} KVUSB_CDECL)
    endif()
endfunction()

# The .def without the "@N" argument sizes, as cdecl and 64-bit names have none.
function(kvusb_plain_def_file out_var)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KVUSB_DEF_FILE})
    file(READ ${KVUSB_DEF_FILE} decorated)
    string(REGEX REPLACE "@[0-9]+" "" plain "${decorated}")
    set(plain_file ${CMAKE_BINARY_DIR}/kvusb/Korvane_LEDDriver_SDK.def)
    file(CONFIGURE OUTPUT ${plain_file} CONTENT "${plain}" @ONLY)
    set(${out_var} ${plain_file} PARENT_SCOPE)
endfunction()

# The .def for this build's import library: as kept for 32-bit stdcall,
# plain otherwise.
function(kvusb_def_file out_var)
    if(KVUSB_STDCALL)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KVUSB_DEF_FILE})
        set(${out_var} ${KVUSB_DEF_FILE} PARENT_SCOPE)
    else()
        kvusb_plain_def_file(plain_file)
        set(${out_var} ${plain_file} PARENT_SCOPE)
    endif()
endfunction()

# The dlltool command making "library" from "def"; --kill-at maps stdcall
# names onto the plain ones the DLL exports.
function(kvusb_dlltool_command out_var def library)
    if(NOT CMAKE_DLLTOOL)
        message(FATAL_ERROR "dlltool not found; set CMAKE_DLLTOOL to the toolchain's dlltool")
    endif()
    set(command ${CMAKE_DLLTOOL} --input-def ${def} --dllname Korvane_LEDDriver_SDK.dll --output-lib ${library})
    if(KVUSB_STDCALL)
        list(APPEND command --kill-at)
    endif()
    set(${out_var} ${command} PARENT_SCOPE)
endfunction()

# The import library made from the .def, once per build tree. For 32-bit
# stdcall the program refers to decorated names such as
# _KVUSB_LEDDriverSetMode@12; lib.exe maps a "name@N" entry of a .def onto
# the plain name in the DLL, and dlltool does so with --kill-at.
function(kvusb_import_library out_var)
    set(library_dir ${CMAKE_BINARY_DIR}/kvusb)
    if(MSVC)
        set(library ${library_dir}/Korvane_LEDDriver_SDK.lib)
    else()
        set(library ${library_dir}/libKorvane_LEDDriver_SDK.dll.a)
    endif()
    set(${out_var} ${library} PARENT_SCOPE)
    if(TARGET kvusb_import_library)
        return()
    endif()

    kvusb_def_file(def)
    if(MSVC)
        if(MSVC_CXX_ARCHITECTURE_ID)
            set(machine ${MSVC_CXX_ARCHITECTURE_ID})
        elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
            set(machine X86)
        else()
            set(machine X64)
        endif()
        # "link /lib" is lib.exe, which CMake does not always locate itself.
        set(command ${CMAKE_LINKER} /lib /nologo /machine:${machine} /def:${def} /out:${library})
    else()
        kvusb_dlltool_command(command ${def} ${library})
    endif()
    add_custom_command(OUTPUT ${library}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${library_dir}
        COMMAND ${command}
        DEPENDS ${def}
        COMMENT "Import library for Korvane_LEDDriver_SDK.dll from its .def"
        VERBATIM)
    add_custom_target(kvusb_import_library DEPENDS ${library})
endfunction()

# Makes "target", already linked to the simulator target Korvane_LEDDriver_SDK,
# import the driver functions as "mode" says: from the simulator, or from the
# maker's DLL through the import library made from the .def (the DLL file name
# is the same, so the simulator's link is taken out). A MinGW 32-bit stdcall
# build reaches the simulator through the .def's import library as well (see
# kvusb_export_plain_names).
function(kvusb_bind_driver target mode)
    set(through_def OFF)
    if(mode STREQUAL "maker" OR (KVUSB_STDCALL AND NOT MSVC))
        set(through_def ON)
    endif()
    if(NOT through_def)
        return()
    endif()
    get_target_property(libraries ${target} LINK_LIBRARIES)
    list(REMOVE_ITEM libraries Korvane_LEDDriver_SDK)
    set_property(TARGET ${target} PROPERTY LINK_LIBRARIES ${libraries})

    kvusb_import_library(library)
    add_dependencies(${target} kvusb_import_library)
    target_link_libraries(${target} PRIVATE ${library})
    if(mode STREQUAL "simulator")
        add_dependencies(${target} Korvane_LEDDriver_SDK)
    endif()
endfunction()

# A maker's DLL stands alone, so the simulator carries its C++ runtime inside
# rather than needing the compiler's runtime DLLs beside it.
function(kvusb_link_stand_alone target)
    if(MSVC)
        set_target_properties(${target} PROPERTIES MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
    else()
        target_link_options(${target} PRIVATE -static)
    endif()
endfunction()

# The simulator stands in for the maker's DLL, so it exports the same plain
# names. A 32-bit stdcall export is decorated (KVUSB_LEDDriverSetMode@12)
# unless the linker is told otherwise: --kill-at for GNU ld, the plain .def
# for link.exe.
function(kvusb_export_plain_names target)
    if(NOT KVUSB_STDCALL)
        return()
    endif()
    if(MSVC)
        kvusb_plain_def_file(plain_def)
        target_sources(${target} PRIVATE ${plain_def})
    else()
        # ld's own import library then has the plain names too, which stdcall
        # callers (asking for _KVUSB_LEDDriverSetMode@12) cannot link to:
        # kvusb_bind_driver links them through the .def's instead.
        target_link_options(${target} PRIVATE -Wl,--kill-at)
    endif()
endfunction()
