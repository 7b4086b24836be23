# Windows build settings for the driver library: which DLL LedPanel runs
# against, and an import library made from Korvane_LEDDriver_SDK.def for the
# maker's DLL, which comes without one. Used by the top-level build
# (WindowsProgram.cmake) and by the cross-build in this folder.
include_guard(GLOBAL)

get_filename_component(KVUSB_DEF_FILE ${CMAKE_CURRENT_LIST_DIR}/../src/driver/Korvane_LEDDriver_SDK.def ABSOLUTE)

set(KVUSB_DRIVER simulator CACHE STRING
    "Driver library LedPanel.exe runs against: simulator (the bundled one) or maker (the maker's DLL)")
set_property(CACHE KVUSB_DRIVER PROPERTY STRINGS simulator maker)
set(KVUSB_MAKER_DLL "" CACHE FILEPATH
    "The maker's Korvane_LEDDriver_SDK.dll, copied beside LedPanel.exe when KVUSB_DRIVER is maker")

if(NOT KVUSB_DRIVER MATCHES "^(simulator|maker)$")
    message(FATAL_ERROR "KVUSB_DRIVER is '${KVUSB_DRIVER}'; use simulator or maker")
endif()

# The .def without the "@N" argument sizes: the names the DLL exports.
function(kvusb_plain_def_file out_var)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KVUSB_DEF_FILE})
    file(READ ${KVUSB_DEF_FILE} decorated)
    string(REGEX REPLACE "@[0-9]+" "" plain "${decorated}")
    set(plain_file ${CMAKE_BINARY_DIR}/kvusb/Korvane_LEDDriver_SDK.def)
    file(CONFIGURE OUTPUT ${plain_file} CONTENT "${plain}" @ONLY)
    set(${out_var} ${plain_file} PARENT_SCOPE)
endfunction()

# The import library made from the plain .def, once per build tree. The
# program's declarations carry no calling convention, so on 32-bit Windows
# it refers to _KVUSB_LEDDriverSetMode and the like, which the plain names
# give.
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

    kvusb_plain_def_file(def)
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
        if(NOT CMAKE_DLLTOOL)
            message(FATAL_ERROR "dlltool not found; set CMAKE_DLLTOOL to the toolchain's dlltool")
        endif()
        set(command ${CMAKE_DLLTOOL} --input-def ${def} --dllname Korvane_LEDDriver_SDK.dll --output-lib ${library})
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
# import the driver functions through the import library made from the .def,
# as from the maker's DLL; with "mode" simulator the simulator DLL is still
# built first, to sit beside the program under the same name.
function(kvusb_bind_driver target mode)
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

# Builds a simulator DLL's 15 functions in a 32-bit calling convention:
# stdcall (the shipped simulator's, as vendor DLLs usually are), or, for the
# tests that prove LedPanel fits any of them, cdecl or register (GCC's
# regparm(3): EAX, EDX, ECX, as Pascal's default register convention). It
# exports them under the plain names either way: a 32-bit stdcall export is
# decorated (KVUSB_LEDDriverSetMode@12) unless the linker is told otherwise:
# --kill-at for GNU ld, the plain .def for link.exe.
function(kvusb_simulator_convention target convention)
    if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
        return()
    endif()
    if(convention STREQUAL "stdcall")
        set(attribute __stdcall)
    elseif(convention STREQUAL "cdecl")
        set(attribute __cdecl)
    elseif(convention STREQUAL "register" AND NOT MSVC)
        set(attribute "__attribute__((regparm(3)))")
    else()
        message(FATAL_ERROR "no 32-bit simulator in the '${convention}' convention with this compiler")
    endif()
    target_compile_definitions(${target} PRIVATE "KVUSB_CALL=${attribute}")
    if(MSVC)
        kvusb_plain_def_file(plain_def)
        target_sources(${target} PRIVATE ${plain_def})
    else()
        target_link_options(${target} PRIVATE -Wl,--kill-at)
    endif()
endfunction()
