# A test of the fuzz preset: runs one fuzzer for its SHARE (in percent) of
# FUZZ_SECONDS seconds (from the environment; 60 unless set), at least one
# second, on the corpus kept in the build folder and the committed seeds. A
# fault the fuzzer finds fails it.
#   cmake -DFUZZER=<program> -DSHARE=<percent> -DCORPUS=<folder> -DSEEDS=<folder> -P RunFuzz.cmake
if(DEFINED ENV{FUZZ_SECONDS})
    set(total $ENV{FUZZ_SECONDS})
else()
    set(total 60)
endif()
math(EXPR seconds "${total} * ${SHARE} / 100")
if(seconds LESS 1)
    set(seconds 1)
endif()
file(MAKE_DIRECTORY ${CORPUS})
execute_process(COMMAND ${FUZZER} -max_total_time=${seconds} -print_final_stats=1 ${CORPUS} ${SEEDS}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the fuzzer stopped with ${status}: a fault, its input saved as crash-* in the folder of the test")
endif()
