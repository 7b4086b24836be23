# The driver boundary on Linux. The C stand-in for the maker's library
# (standin/), which the program's start-up test runs against too.
add_subdirectory(standin)

set(python ${LEDPANEL_PYTHON})
set(run_expect ${LEDPANEL_RUN_EXPECT})

# --- The driver boundary ------------------------------------------------------

# Quick, so in every test run and in the sanitizer build: the program binds
# the 15 functions and nothing else in its driver library, and every
# library built to stand in its place exports exactly them; a library
# lacking one is refused, so the check can fail.
set(check_boundary ${python} ${CMAKE_CURRENT_SOURCE_DIR}/check_boundary.py
    ${PROJECT_SOURCE_DIR}/src/driver/Korvane_LEDDriver_SDK.def)
add_test(NAME boundary_program_binds COMMAND ${check_boundary} program $<TARGET_FILE:LedPanel>
                                             $<TARGET_FILE:window_probe>)
add_test(NAME boundary_library_exports COMMAND ${check_boundary} library $<TARGET_FILE:Korvane_LEDDriver_SDK>
                                               $<TARGET_FILE:kvsim_real_standin> $<TARGET_FILE:standin_driver>)
add_test(NAME boundary_check_refuses_a_lacking_library
         COMMAND ${run_expect} --exit 1 --line "check_boundary: $<TARGET_FILE:incomplete_driver> exports lacks KVUSB_LEDDriverGetLoadVoltage"
                 -- ${check_boundary} library $<TARGET_FILE:incomplete_driver>)

# --- The lists of the driver functions ------------------------------------------

# Quick, so in every test run: the .def, the version script made from it and
# the names the Python checks read from it are the table's of
# DriverFunctions.h, which the program, the simulator and the test drivers
# are written from; a drifted .def is refused, so the check can fail.
add_executable(print_driver_functions print_driver_functions.cpp)
target_include_directories(print_driver_functions PRIVATE ${PROJECT_SOURCE_DIR}/src/driver)
set(check_function_lists ${python} ${CMAKE_CURRENT_SOURCE_DIR}/check_driver_function_lists.py
    $<TARGET_FILE:print_driver_functions>)
set(version_script ${PROJECT_BINARY_DIR}/kvusb/Korvane_LEDDriver_SDK.version)
add_test(NAME driver_function_lists
         COMMAND ${check_function_lists} ${PROJECT_SOURCE_DIR}/src/driver/Korvane_LEDDriver_SDK.def ${version_script})
set(drifted ${CMAKE_CURRENT_SOURCE_DIR}/drifted.def)
add_test(NAME driver_function_lists_refuse_a_drifted_def
         COMMAND ${run_expect} --exit 1
                 --line "check_driver_function_lists: ${drifted} lacks KVUSB_LEDDriverGetLoadVoltage"
                 --line "check_driver_function_lists: ${drifted} has KVUSB_LEDDriverSetMode@8, the table 12"
                 -- ${check_function_lists} ${drifted} ${version_script})


# --- A fault inside the driver library -------------------------------------------

# The words for each fault the guard catches, a table test on the text maker.
add_executable(tst_faulttext tst_faulttext.cpp)
target_link_libraries(tst_faulttext PRIVATE driver_call Qt6::Test)
add_test(NAME tst_faulttext COMMAND tst_faulttext)

# The guard in a process of its own making: the C stand-in loaded, each of
# its faults made through kvusb::call, the jump back and what it reports.
# QtTest's crash handler would take the fault signals over: it is left out.
add_executable(tst_faultguard tst_faultguard.cpp)
target_link_libraries(tst_faultguard PRIVATE driver_interface process_signals Qt6::Test ${CMAKE_DL_LIBS})
target_compile_definitions(tst_faultguard PRIVATE LEDPANEL_STANDIN_LIBRARY="$<TARGET_FILE:standin_driver>")
add_dependencies(tst_faultguard standin_driver)
add_test(NAME tst_faultguard COMMAND tst_faultguard -nocrashhandler)

# The built program beside the C stand-in, each fault made in a session the
# preloaded probe drives: the box, the fields, the call log file, the next
# click, and the program's end after a fault outside the library or in its
# own code.
add_library(fault_session_probe SHARED FaultSessionProbe.cpp)
target_link_libraries(fault_session_probe PRIVATE Qt6::Widgets)
ledpanel_add_program_test(tst_driverfaults TIMEOUT 180
    FILES_OF LEDPANEL_PROGRAM=LedPanel LEDPANEL_FAULT_PROBE=fault_session_probe
             LEDPANEL_STANDIN_LIBRARY=standin_driver LEDPANEL_SIMULATOR_LIBRARY=Korvane_LEDDriver_SDK)

# --- Libraries a broken install meets -------------------------------------------

# For the refused starts of tests/app/tst_brokeninstall.cpp, each the C
# stand-in built otherwise, named as the maker's library, in a folder of its
# own:
#   lacking-two/: without RestoreDefault and GetLoadVoltage among its dynamic
#     symbols (a version script of the other 13), so that the refusal must
#     name both;
#   unresolved/: with every getenv call of the stand-in sent to __wrap_getenv,
#     which nothing defines, so that the library has an unresolved function
#     of its own, which the loader resolves at its first call unless the
#     binding asks for every symbol at once.
# And the probe that says at the program's end whether the driver library's
# functions are in the global scope, where the binding must not put them.
enable_language(C)
function(ledpanel_standin_variant target folder)
    add_library(${target} SHARED standin/StandInDriver.c)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/driver)
    target_compile_definitions(${target} PRIVATE KVUSB_BUILDING_LIBRARY)
    set_target_properties(${target} PROPERTIES
        C_STANDARD 99
        C_STANDARD_REQUIRED ON
        C_EXTENSIONS OFF
        C_VISIBILITY_PRESET hidden
        OUTPUT_NAME Korvane_LEDDriver_SDK
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${folder})
endfunction()

ledpanel_standin_variant(standin_lacking_two lacking-two)
set(thirteen ${CMAKE_CURRENT_BINARY_DIR}/lacking-two.version)
file(STRINGS ${PROJECT_SOURCE_DIR}/src/driver/Korvane_LEDDriver_SDK.def exports
     REGEX "^[ \t]+KVUSB_LEDDriver[A-Za-z]+@[0-9]+$")
set(names "")
foreach(line IN LISTS exports)
    string(REGEX REPLACE "^[ \t]+([A-Za-z_]+)@[0-9]+$" "\\1" name "${line}")
    if(NOT name MATCHES "^KVUSB_LEDDriver(RestoreDefault|GetLoadVoltage)$")
        string(APPEND names "    ${name};\n")
    endif()
endforeach()
file(CONFIGURE OUTPUT ${thirteen} CONTENT "{\n  global:\n${names}  local: *;\n};\n" @ONLY)
target_link_options(standin_lacking_two PRIVATE "LINKER:--version-script=${thirteen}")

ledpanel_standin_variant(standin_unresolved unresolved)
target_link_options(standin_unresolved PRIVATE "LINKER:--wrap=getenv")

add_library(global_scope_probe SHARED GlobalScopeProbe.c)
target_link_libraries(global_scope_probe PRIVATE ${CMAKE_DL_LIBS})
