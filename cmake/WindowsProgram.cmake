# LedPanel.exe: which driver DLL it imports and how (docs/windows.md), its
# icon, and the folder `cmake --install` makes, which runs on a machine
# without Qt or a compiler. Included from the top-level CMakeLists.txt once
# the program and the simulator targets exist.
include_guard(GLOBAL)

kvusb_bind_driver(LedPanel ${KVUSB_DRIVER})

# The same bytes from the same sources in any build folder: no link time in
# the PE header, no build path in the code, and in a release no symbol table
# (MinGW keeps one, with names made from the import library's path).
if(MINGW)
    foreach(target LedPanel Korvane_LEDDriver_SDK)
        target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp $<$<CONFIG:Release,MinSizeRel>:-s>)
        target_compile_options(${target} PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                                                 -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
    endforeach()
endif()

# The icon Explorer and the taskbar show; Qt gives it to the window too.
enable_language(RC)
target_sources(LedPanel PRIVATE ${PROJECT_SOURCE_DIR}/src/resources/LedPanel.rc)
target_include_directories(LedPanel PRIVATE ${PROJECT_SOURCE_DIR}/src/resources)

# The version Explorer shows under Properties, Details: the project version.
configure_file(${PROJECT_SOURCE_DIR}/src/resources/Version.rc.in ${PROJECT_BINARY_DIR}/Version.rc @ONLY)
target_sources(LedPanel PRIVATE ${PROJECT_BINARY_DIR}/Version.rc)

if(KVUSB_DRIVER STREQUAL "maker")
    # Only the maker's DLL may sit beside LedPanel.exe under that name.
    set_target_properties(Korvane_LEDDriver_SDK PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/simulator-dll)
    if(KVUSB_MAKER_DLL)
        # A target of its own: a build step of LedPanel can only be added
        # in the folder that defines it.
        add_custom_target(kvusb_maker_dll ALL
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KVUSB_MAKER_DLL}
                    $<TARGET_FILE_DIR:LedPanel>/Korvane_LEDDriver_SDK.dll
            COMMENT "Copying the maker's Korvane_LEDDriver_SDK.dll beside LedPanel.exe"
            VERBATIM)
    else()
        message(WARNING "KVUSB_MAKER_DLL is not set: put the maker's Korvane_LEDDriver_SDK.dll beside LedPanel.exe yourself")
    endif()
endif()

# --- cmake --install: a folder that runs on its own -------------------------

# LedPanel.exe and the driver DLL beside it; only the runtime files, no
# import libraries.
install(TARGETS LedPanel RUNTIME DESTINATION .)
if(KVUSB_DRIVER STREQUAL "simulator")
    install(TARGETS Korvane_LEDDriver_SDK RUNTIME DESTINATION .)
elseif(KVUSB_MAKER_DLL)
    # Under the name LedPanel.exe imports, whatever the file is called.
    install(FILES ${KVUSB_MAKER_DLL} DESTINATION . RENAME Korvane_LEDDriver_SDK.dll)
endif()

# The plugins Qt loads at run time rather than importing: the windows
# platform, without which no window opens, and the native style. Each goes
# into the folder of its plugin type, beside the program.
set(ledpanel_plugins Qt6::QWindowsIntegrationPlugin)
if(TARGET Qt6::QWindowsVistaStylePlugin)
    list(APPEND ledpanel_plugins Qt6::QWindowsVistaStylePlugin)
endif()
set(ledpanel_installed_plugins "")
foreach(plugin IN LISTS ledpanel_plugins)
    get_target_property(plugin_type ${plugin} QT_PLUGIN_TYPE)
    install(IMPORTED_RUNTIME_ARTIFACTS ${plugin} LIBRARY DESTINATION ${plugin_type})
    list(APPEND ledpanel_installed_plugins "${plugin_type}/$<TARGET_FILE_NAME:${plugin}>")
endforeach()

# The DLLs the program, its tests and the plugins import, found where the
# build found them: Qt's own folder and the compiler's (MinGW's runtime
# libraries sit in its library search folders, or beside it in a native MinGW).
set(LEDPANEL_RUNTIME_DIRS "$<TARGET_FILE_DIR:Qt6::Core>")
if(CMAKE_HOST_WIN32)
    get_filename_component(compiler_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
    list(APPEND LEDPANEL_RUNTIME_DIRS ${compiler_dir})
endif()
if(MINGW)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-search-dirs
                    OUTPUT_VARIABLE search_dirs COMMAND_ERROR_IS_FATAL ANY)
    if(search_dirs MATCHES "\nlibraries: =([^\n]*)")
        # The list separator is ";" on a Windows host and ":" elsewhere.
        if(CMAKE_HOST_WIN32)
            set(library_dirs "${CMAKE_MATCH_1}")
        else()
            string(REPLACE ":" ";" library_dirs "${CMAKE_MATCH_1}")
        endif()
        foreach(dir IN LISTS library_dirs)
            get_filename_component(dir ${dir} ABSOLUTE)
            list(APPEND LEDPANEL_RUNTIME_DIRS ${dir})
        endforeach()
    endif()
endif()
if(MSVC)
    # The Visual C++ runtime, as Microsoft allows it beside the program.
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
    include(InstallRequiredSystemLibraries)
endif()
# MinGW's images are read with its objdump; MSVC's with dumpbin, which CMake
# finds itself. MinGW's DLLs are stripped as they are copied, in the
# configurations that link LedPanel.exe with -s; MSVC's keep their symbols
# in separate .pdb files, which are not installed.
set(deploy_objdump "")
set(deploy_strip "")
if(MINGW)
    if(NOT CMAKE_STRIP)
        message(FATAL_ERROR "no strip for ${CMAKE_CXX_COMPILER} was found: the installed DLLs would keep their debugging information and symbols")
    endif()
    set(deploy_objdump ${CMAKE_OBJDUMP})
    set(deploy_strip "$<$<CONFIG:Release,MinSizeRel>:${CMAKE_STRIP}>")
endif()

string(JOIN "\" \"" runtime_dirs_code ${LEDPANEL_RUNTIME_DIRS})
string(JOIN "\" \"" plugins_code ${ledpanel_installed_plugins})
install(CODE "
    set(LEDPANEL_DEPLOY_EXECUTABLES \"$<TARGET_FILE_NAME:LedPanel>\")
    set(LEDPANEL_DEPLOY_MODULES \"${plugins_code}\")
    set(LEDPANEL_DEPLOY_DIRECTORIES \"${runtime_dirs_code}\")
    set(LEDPANEL_DEPLOY_OBJDUMP \"${deploy_objdump}\")
    set(LEDPANEL_DEPLOY_STRIP \"${deploy_strip}\")
    set(LEDPANEL_DEPLOY_WORK_DIR \"${PROJECT_BINARY_DIR}/deploy\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/DeployRuntime.cmake\")")
