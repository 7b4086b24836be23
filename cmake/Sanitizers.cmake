# LEDPANEL_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer for a
# whole build, halting on the first report (make test-sanitize; the DLL
# check's native build).
include_guard(GLOBAL)

option(LEDPANEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(LEDPANEL_SANITIZE)
    set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${sanitizers})
    add_link_options(${sanitizers})
endif()
