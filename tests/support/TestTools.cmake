# What the checks run besides the programs under test: Debian's Python (with
# python3-pefile and python3-debian; the PATH's python3 may be another), the
# shared helpers of this folder, and the private desktop (desktop.py) that
# the Windows builds' programs run on under wine and the Linux GUI tests
# needing an X server on. Included by the top-level CMakeLists.txt when
# BUILD_TESTING is on.
include_guard(GLOBAL)

set(LEDPANEL_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with Debian's python3-pefile and python3-debian, for the checks")
set(LEDPANEL_TEST_SUPPORT ${CMAKE_CURRENT_LIST_DIR})

# The exit code of a check in Python that cannot run here, as a build or the
# Qt cache it needs is absent (cases.py, skip): its test has it as
# SKIP_RETURN_CODE, so that CTest shows it as skipped, not as passed.
set(LEDPANEL_SKIP_CODE 77)

# A program's exit code and output judged together (run_expect.py).
set(LEDPANEL_RUN_EXPECT ${LEDPANEL_PYTHON} ${LEDPANEL_TEST_SUPPORT}/run_expect.py)

# Called at the end of each folder that adds tests: every test of the folder
# finds the helpers of this folder as Python modules, whichever language the
# test is in, and leaves no __pycache__ in the sources.
function(ledpanel_finish_tests)
    get_property(tests DIRECTORY PROPERTY TESTS)
    if(tests)
        set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT
                     "PYTHONPATH=${LEDPANEL_TEST_SUPPORT}" PYTHONDONTWRITEBYTECODE=1)
    endif()
endfunction()

# The private desktop of the GUI tests that need a real X server and a window
# manager; "run" runs a command on it.
set(LEDPANEL_DESKTOP_SCRIPT ${LEDPANEL_TEST_SUPPORT}/desktop.py)

# The fixture "desktop": started before the first test that requires it,
# stopped after the last; its state, read by wine-run and the host-side
# drivers, is in the folder "state". The tests that use it also hold the
# resource lock of the same name. With WITHOUT_WINE it has no wine prefix,
# for the Linux program's own tests.
function(ledpanel_add_desktop_fixture state)
    cmake_parse_arguments(PARSE_ARGV 1 desktop "WITHOUT_WINE" "" "")
    set(options)
    if(desktop_WITHOUT_WINE)
        set(options --without-wine)
    endif()
    add_test(NAME desktop_start COMMAND ${LEDPANEL_PYTHON} ${LEDPANEL_DESKTOP_SCRIPT} start ${options} ${state})
    add_test(NAME desktop_stop COMMAND ${LEDPANEL_PYTHON} ${LEDPANEL_DESKTOP_SCRIPT} stop ${state})
    set_tests_properties(desktop_start PROPERTIES FIXTURES_SETUP desktop)
    set_tests_properties(desktop_stop PROPERTIES FIXTURES_CLEANUP desktop)
endfunction()

# Runs the test on the private desktop.
function(ledpanel_on_desktop)
    set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED desktop RESOURCE_LOCK desktop)
endfunction()

# A test that runs the built program as a child (NAME.cpp, with Qt Test and
# ProgramRun.h of this folder), on Qt's offscreen platform: each MACRO=target
# of FILES_OF becomes the definition MACRO="<the target's file>", and the
# target is built before the test; DEFINITIONS are passed as they are.
function(ledpanel_add_program_test name)
    cmake_parse_arguments(PARSE_ARGV 1 test "" "TIMEOUT" "FILES_OF;DEFINITIONS")
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE Qt6::Test)
    target_include_directories(${name} PRIVATE ${LEDPANEL_TEST_SUPPORT})
    set(definitions ${test_DEFINITIONS})
    set(targets)
    foreach(pair IN LISTS test_FILES_OF)
        string(REPLACE "=" ";" parts "${pair}")
        list(GET parts 0 macro)
        list(GET parts 1 target)
        list(APPEND definitions "${macro}=\"$<TARGET_FILE:${target}>\"")
        list(APPEND targets ${target})
    endforeach()
    target_compile_definitions(${name} PRIVATE ${definitions})
    add_dependencies(${name} ${targets})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${test_TIMEOUT})
endfunction()

# The simulator DLL again in another 32-bit calling convention, as
# Korvane_LEDDriver_SDK.dll in conventions/<convention> of the build folder,
# to swap in beside a program that must serve it alike.
function(ledpanel_add_simulator_in_convention convention)
    set(target kvsim_${convention})
    set(folder ${PROJECT_BINARY_DIR}/conventions/${convention})
    kvsim_add_library(${target})
    kvusb_simulator_convention(${target} ${convention})
    kvusb_link_stand_alone(${target})
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME Korvane_LEDDriver_SDK RUNTIME_OUTPUT_DIRECTORY ${folder} ARCHIVE_OUTPUT_DIRECTORY ${folder})
endfunction()

# A test of a Windows build runs from the build tree on the windows platform
# plugin, as the program does, and reports to its standard output (QtTest on
# Windows otherwise sends it to the debugger when no console is attached, as
# under CTest). Run through an emulator (wine, in a cross-build), it finds
# the DLLs through WINEPATH, and gets Qt's settings under WINE-prefixed
# names: wine keeps QT_* variables on the Linux side and hands WINEQT_* ones
# to Windows programs as QT_*. Natively, Qt's command prompt has the DLLs on
# PATH. Cross-built on Linux, it runs on the private desktop.
function(ledpanel_windows_test_environment test)
    set(qt_settings "QT_QPA_PLATFORM=windows" "QT_FORCE_STDERR_LOGGING=1")
    set(environment ${qt_settings})
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        list(TRANSFORM qt_settings PREPEND "WINE" OUTPUT_VARIABLE wine_settings)
        list(TRANSFORM LEDPANEL_RUNTIME_DIRS PREPEND "Z:" OUTPUT_VARIABLE wine_dirs)
        string(JOIN "\\;" wine_path ${wine_dirs})
        list(APPEND environment ${wine_settings} "WINEPATH=${wine_path}")
    endif()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
    if(LEDPANEL_DESKTOP)
        ledpanel_on_desktop(${test})
    endif()
endfunction()
