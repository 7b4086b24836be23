# What the checks run besides the programs under test: Debian's Python (with
# python3-pefile and python3-debian; the PATH's python3 may be another) and
# the private desktop (tests/windows/desktop.py) that the Windows builds'
# programs run on under wine and the Linux GUI tests needing an X server on.
include_guard(GLOBAL)

set(LEDPANEL_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with Debian's python3-pefile and python3-debian, for the checks")

# The exit code of a check in Python that cannot run here, as a build or the
# Qt cache it needs is absent (tests/cases.py, skip): its test has it as
# SKIP_RETURN_CODE, so that CTest shows it as skipped, not as passed.
set(LEDPANEL_SKIP_CODE 77)

# A Windows build that the Linux build drives (tests/windows/builds) has its
# preset's name and a dot before each test's and fixture's name, so that the
# four Windows builds' checks run in one CTest run beside each other; each of
# its checks needs the fixture "<prefix>build", which configures and builds
# it, and carries the preset's labels.
set(LEDPANEL_TEST_PREFIX "" CACHE STRING "Put before every test and fixture name of this build")
set(LEDPANEL_TEST_LABELS "" CACHE STRING "Labels of every test of this build")

# Called at the end of each folder that adds tests.
function(ledpanel_finish_tests)
    get_property(tests DIRECTORY PROPERTY TESTS)
    if(NOT tests)
        return()
    endif()
    if(LEDPANEL_TEST_PREFIX)
        set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED ${LEDPANEL_TEST_PREFIX}build)
    endif()
    if(LEDPANEL_TEST_LABELS)
        set_property(TEST ${tests} APPEND PROPERTY LABELS ${LEDPANEL_TEST_LABELS})
    endif()
endfunction()

# The private desktop of the GUI tests that need a real X server and a window
# manager; "run" runs a command on it.
set(LEDPANEL_DESKTOP_SCRIPT ${PROJECT_SOURCE_DIR}/tests/windows/desktop.py)

# The fixture "<prefix>desktop": started before the first test that requires
# it, stopped after the last; its state, read by tests/windows/wine-run and
# the host-side drivers, is in the folder "state". The tests that use it
# also hold the resource lock of the same name. With WITHOUT_WINE it has no
# wine prefix, for the Linux program's own tests.
function(ledpanel_add_desktop_fixture state)
    cmake_parse_arguments(PARSE_ARGV 1 desktop "WITHOUT_WINE" "" "")
    set(options)
    if(desktop_WITHOUT_WINE)
        set(options --without-wine)
    endif()
    set(fixture ${LEDPANEL_TEST_PREFIX}desktop)
    add_test(NAME ${fixture}_start COMMAND ${LEDPANEL_PYTHON} ${LEDPANEL_DESKTOP_SCRIPT} start ${options} ${state})
    add_test(NAME ${fixture}_stop COMMAND ${LEDPANEL_PYTHON} ${LEDPANEL_DESKTOP_SCRIPT} stop ${state})
    set_tests_properties(${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture})
    set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture})
endfunction()

# Runs the test on the private desktop.
function(ledpanel_on_desktop)
    set_tests_properties(${ARGN} PROPERTIES
        FIXTURES_REQUIRED ${LEDPANEL_TEST_PREFIX}desktop RESOURCE_LOCK ${LEDPANEL_TEST_PREFIX}desktop)
endfunction()
