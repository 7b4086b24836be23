# The fuzz preset's test: runs the fuzzer for FUZZ_SECONDS seconds (from the
# environment; 60 unless set) on the corpus kept in the build folder and the
# committed seeds. A fault the fuzzer finds fails it.
#   cmake -DFUZZER=<program> -DCORPUS=<folder> -DSEEDS=<folder> -P RunFuzz.cmake
if(DEFINED ENV{FUZZ_SECONDS})
    set(seconds $ENV{FUZZ_SECONDS})
else()
    set(seconds 60)
endif()
file(MAKE_DIRECTORY ${CORPUS})
execute_process(COMMAND ${FUZZER} -max_total_time=${seconds} -print_final_stats=1 ${CORPUS} ${SEEDS}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the fuzzer stopped with ${status}: a fault, its input saved as crash-* in the folder of the test")
endif()
