# What the checks run besides the programs under test: Debian's Python (with
# python3-pefile and python3-debian; the PATH's python3 may be another) and,
# for the Windows builds, the private desktop their programs run on under
# wine (tests/windows/desktop.py).
include_guard(GLOBAL)

set(LEDPANEL_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with Debian's python3-pefile and python3-debian, for the checks")

# The fixture "desktop": started before the first test that requires it,
# stopped after the last; its state, read by tests/windows/wine-run and the
# host-side drivers, is in the folder "state".
function(ledpanel_add_desktop_fixture state)
    set(desktop ${PROJECT_SOURCE_DIR}/tests/windows/desktop.py)
    add_test(NAME desktop_start COMMAND ${LEDPANEL_PYTHON} ${desktop} start ${state})
    add_test(NAME desktop_stop COMMAND ${LEDPANEL_PYTHON} ${desktop} stop ${state})
    set_tests_properties(desktop_start PROPERTIES FIXTURES_SETUP desktop LABELS windows)
    set_tests_properties(desktop_stop PROPERTIES FIXTURES_CLEANUP desktop LABELS windows)
endfunction()
