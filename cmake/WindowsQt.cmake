# Qt for Windows in a cross-build on Linux, found or built here for every
# Windows build alike (the presets, the tests, the release): the prefix
# LEDPANEL_QT_PREFIX names, or else the Qt windows/build-qt builds for
# MINGW_ARCH and keeps in its cache outside the clone. The host's moc, rcc
# and uic do the build steps; their CMake packages sit in the host's
# multiarch folder, which presets cannot compute.
include_guard(GLOBAL)

set(LEDPANEL_QT_PREFIX "" CACHE PATH
    "Qt built for Windows; empty takes windows/build-qt's, built at the first configure")

# The prefix windows/build-qt prints as its last line of standard output;
# its progress goes to standard error, which is this configure's. Asked at
# every configure: a cached Qt is answered at once, and a Qt whose entry was
# removed, or whose compiler or host Qt changed, is built again.
function(ledpanel_built_qt out_var)
    message(STATUS "Qt for Windows (${MINGW_ARCH}): asking windows/build-qt, which builds qtbase the first time (about 5 minutes on 15 cores, 20 on two)")
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/windows/build-qt ${MINGW_ARCH}
                    OUTPUT_VARIABLE printed OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "windows/build-qt ${MINGW_ARCH} failed (${status}); or give a Qt for Windows as LEDPANEL_QT_PREFIX")
    endif()
    string(REGEX REPLACE ".*\n" "" prefix "${printed}")
    set(${out_var} ${prefix} PARENT_SCOPE)
endfunction()

if(LEDPANEL_QT_PREFIX)
    set(LEDPANEL_WINDOWS_QT ${LEDPANEL_QT_PREFIX})
else()
    ledpanel_built_qt(LEDPANEL_WINDOWS_QT)
endif()
if(NOT EXISTS ${LEDPANEL_WINDOWS_QT}/lib/cmake/Qt6/Qt6Config.cmake)
    message(FATAL_ERROR "no Qt 6 for Windows in '${LEDPANEL_WINDOWS_QT}'")
endif()
message(STATUS "Qt for Windows: ${LEDPANEL_WINDOWS_QT}")
# For scripts/release, which collects the notices of the Qt the zip ships.
set(LEDPANEL_WINDOWS_QT ${LEDPANEL_WINDOWS_QT} CACHE INTERNAL "The Qt for Windows this build uses")
list(PREPEND CMAKE_PREFIX_PATH ${LEDPANEL_WINDOWS_QT})

execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
                OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(QT_HOST_PATH /usr CACHE PATH "The host Qt whose tools the cross-build runs")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${multiarch}/cmake CACHE PATH "The host Qt's CMake packages")
