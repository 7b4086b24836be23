# The checks of the Windows build of the part of LedPanel that needs no Qt,
# under wine (make windows-check): the simulator as Korvane_LEDDriver_SDK.dll,
# and a console program, kvusb_check, that drives it through DriverCall.h's kvusb::call,
# with the field values read by the conversion of PlatformText.h. It imports
# through the import library made from the .def, as LedPanel.exe does. A
# 32-bit build also makes the simulator in the cdecl and register
# conventions (conventions/<convention>/Korvane_LEDDriver_SDK.dll), which the
# same program must drive alike. Beside them, the C stand-in for the maker's
# DLL (standin/, built as standin/Korvane_LEDDriver_SDK.dll), with nothing of the
# project linked into it.
# Included by CMakeLists.txt here for a Windows build without Qt
# (LEDPANEL_QT=OFF), after the driver layer and the simulator.
enable_language(RC)
enable_language(C)

# A maker's DLL stands alone, and so do the simulator and these programs:
# each carries its C++ runtime inside rather than needing libstdc++ and
# libwinpthread DLLs beside it.
if(NOT MSVC)
    add_link_options(-static)
endif()

add_executable(kvusb_check kvusb_check.cpp ${PROJECT_SOURCE_DIR}/src/resources/LedPanel.rc)
# The .rc finds LedPanel.ico through the include path.
target_include_directories(kvusb_check PRIVATE ${PROJECT_SOURCE_DIR}/src/resources)
target_link_libraries(kvusb_check PRIVATE driver_interface platform_text Korvane_LEDDriver_SDK)
kvusb_bind_driver(kvusb_check simulator)

# The C stand-in, from its one source and the driver header's folder.
add_subdirectory(standin ${PROJECT_BINARY_DIR}/standin)

# Two DLLs the export check must refuse: the C stand-in with a 16th
# function, exported by name, and the same exported by ordinal only
# (ExtraExport.def).
foreach(extra by_name by_ordinal)
    add_library(extra_export_${extra} SHARED standin/StandInDriver.c ExtraExport.c)
    target_include_directories(extra_export_${extra} PRIVATE ${PROJECT_SOURCE_DIR}/src/driver)
    target_compile_definitions(extra_export_${extra} PRIVATE KVUSB_BUILDING_LIBRARY)
    set_target_properties(extra_export_${extra} PROPERTIES
        PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/refused ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/refused)
endforeach()
target_compile_definitions(extra_export_by_name PRIVATE KVUSB_EXTRA_BY_NAME)
target_sources(extra_export_by_ordinal PRIVATE ExtraExport.def)

# The call routines' own cases (call_routine/), and on 32-bit
# the routine linked by lld-link /safeseh.
add_subdirectory(call_routine ${PROJECT_BINARY_DIR}/call_routine)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    foreach(convention cdecl register)
        ledpanel_add_simulator_in_convention(${convention})
    endforeach()

    # For the simulator's pass-through: a "real" device in the register
    # convention, and the stand-in whose functions fault or misfit, each
    # under a name of its own so that both load beside the simulator.
    kvsim_add_library(kvsim_real_register)
    kvusb_simulator_convention(kvsim_real_register register)
    target_compile_definitions(kvsim_real_register PRIVATE KVSIM_AS_REAL_DEVICE)
    add_library(kvsim_real_faulting SHARED FaultingDriver.cpp)
    target_link_options(kvsim_real_faulting PRIVATE -Wl,--kill-at)
    foreach(real register faulting)
        set_target_properties(kvsim_real_${real} PROPERTIES
            PREFIX "" OUTPUT_NAME Korvane_Real_${real}
            RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/real
            ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/real)
    endforeach()
endif()

# --- The checks -----------------------------------------------------------

set(pe_facts ${LEDPANEL_PYTHON} ${LEDPANEL_TEST_SUPPORT}/pe_facts.py)
set(run_expect ${LEDPANEL_RUN_EXPECT} --unset-prefix KVSIM_)
set(wine_tests "")

# Every DLL built to sit in the maker's DLL's place exports exactly the 15
# plain names and nothing else, and stands alone: the simulator as shipped,
# the C stand-in and, on 32-bit, the simulator built cdecl and register and
# the pass-through's register-convention device. The check refuses a DLL
# with one export more, by name or by ordinal only. The check program
# imports the 15 through the .def's import library.
set(driver_dlls simulator:Korvane_LEDDriver_SDK standin:standin_driver)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND driver_dlls simulator_cdecl:kvsim_cdecl simulator_register:kvsim_register
                            real_register:kvsim_real_register)
endif()
foreach(entry IN LISTS driver_dlls)
    string(REPLACE ":" ";" entry ${entry})
    list(GET entry 0 name)
    list(GET entry 1 target)
    add_test(NAME ${name}_exports COMMAND ${pe_facts} driver-dll $<TARGET_FILE:${target}>)
endforeach()
add_test(NAME export_check_refuses_a_named_extra
         COMMAND ${run_expect} --exit 1 --count 1 "^FAIL: .*extra_export_by_name.dll does not export exactly the 15 plain names \\(more: KVUSB_LEDDriverExtra\\)$"
                 -- ${pe_facts} driver-dll $<TARGET_FILE:extra_export_by_name>)
add_test(NAME export_check_refuses_an_ordinal_extra
         COMMAND ${run_expect} --exit 1 --count 1 "^FAIL: .*extra_export_by_ordinal.dll does not export exactly the 15 plain names \\(more: #16\\)$"
                 -- ${pe_facts} driver-dll $<TARGET_FILE:extra_export_by_ordinal>)
add_test(NAME check_program_imports COMMAND ${pe_facts} driver-user $<TARGET_FILE:kvusb_check>)

# kvusb_check calls every function beside the simulator DLL; on 32-bit it
# also checks what the functions showed of their convention, beside the
# simulator built stdcall (as shipped), cdecl and register (a copy of the
# program in each folder, as Windows looks for a DLL beside the program).
function(add_driver_calls_test name folder)
    add_test(NAME ${name} COMMAND ${run_expect} --last "all checks hold" --
             ${CMAKE_CROSSCOMPILING_EMULATOR} ${folder}/kvusb_check.exe ${ARGN}
             WORKING_DIRECTORY ${folder})
endfunction()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_driver_calls_test(driver_calls_stdcall ${PROJECT_BINARY_DIR} stdcall)
    foreach(convention cdecl register)
        add_custom_command(TARGET kvusb_check POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kvusb_check> ${PROJECT_BINARY_DIR}/conventions/${convention}/)
        add_driver_calls_test(driver_calls_${convention} ${PROJECT_BINARY_DIR}/conventions/${convention}
                              "cdecl or register")
    endforeach()

    # The simulator passing every call on to another library through the
    # same routine: a register-convention device, and the stand-in whose
    # SetMode takes 8 of its 12 bytes.
    set(real ${PROJECT_BINARY_DIR}/real)
    add_custom_command(TARGET kvusb_check POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kvusb_check> $<TARGET_FILE:Korvane_LEDDriver_SDK> ${real}/)
    add_test(NAME pass_through_register
             COMMAND ${run_expect} --env KVSIM_TRACE=1 --env KVSIM_REAL_LIBRARY=Korvane_Real_register.dll
                     --line "all checks hold" --count 15 "^kvsim: note: real [A-Za-z]+ is cdecl or register$"
                     --absent "is stdcall" -- ${CMAKE_CROSSCOMPILING_EMULATOR} ${real}/kvusb_check.exe
             WORKING_DIRECTORY ${real})
    add_test(NAME pass_through_misfit
             COMMAND ${run_expect} --exit 1 --env KVSIM_TRACE=1 --env KVSIM_REAL_LIBRARY=Korvane_Real_faulting.dll
                     --line "kvsim: note: real OpenDevice is stdcall"
                     --line "kvsim: note: real SetMode removed 8 bytes of arguments; the simulator passes 12"
                     --line "kvsim: real SetMode(handle=1, channel=1, mode=1) -> -9"
                     -- ${CMAKE_CROSSCOMPILING_EMULATOR} ${real}/kvusb_check.exe
             WORKING_DIRECTORY ${real})
    list(APPEND wine_tests driver_calls_stdcall driver_calls_cdecl driver_calls_register
                           pass_through_register pass_through_misfit)

    # The routine linked by lld-link /safeseh: its handler in the table, and
    # the cases hold there.
    add_test(NAME safeseh_table COMMAND ${pe_facts} safeseh ${PROJECT_BINARY_DIR}/safeseh_check.exe
                                        ${PROJECT_BINARY_DIR}/safeseh_check.map)
    add_test(NAME safeseh_cases COMMAND ${run_expect} --last "all cases hold" --
             ${CMAKE_CROSSCOMPILING_EMULATOR} ${PROJECT_BINARY_DIR}/safeseh_check.exe)
    list(APPEND wine_tests safeseh_cases)
else()
    add_driver_calls_test(driver_calls ${PROJECT_BINARY_DIR})
    list(APPEND wine_tests driver_calls)
endif()

# The call routines' own cases.
add_test(NAME call_routine_cases COMMAND ${run_expect} --last "all cases hold" --
         ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:call_routine_check>)
list(APPEND wine_tests call_routine_cases)

# On the private desktop, unless another emulator brings its own display.
if(LEDPANEL_DESKTOP)
    ledpanel_on_desktop(${wine_tests})
endif()
