# One warning gate for every build of the project: the compilers' warnings
# on, and any warning of the compiler or the linker fails the build. CMake
# 3.25 has a switch for compile warnings only; the linkers get theirs here.
include_guard(GLOBAL)

option(LEDPANEL_WARNINGS_AS_ERRORS "Fail the build on any compiler or linker warning" ON)

if(MSVC)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:/W4>)
else()
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra>")
endif()

if(LEDPANEL_WARNINGS_AS_ERRORS)
    set(CMAKE_COMPILE_WARNING_AS_ERROR ON)
    if(MSVC)
        add_link_options(/WX)
    else()
        # GNU ld (native and mingw-w64), which GCC and Clang drive here.
        add_link_options(-Wl,--fatal-warnings)
    endif()
endif()
