# Runs one libFuzzer binary for a bounded time on a fresh copy of its seed corpus.
# cmake -DFUZZER=... -DSEEDS=dir|"" -DRUN_DIR=... -DARTIFACTS=prefix -DSECONDS=n -P RunFuzzer.cmake
file(REMOVE_RECURSE ${RUN_DIR})
file(MAKE_DIRECTORY ${RUN_DIR}/corpus)
if(SEEDS AND IS_DIRECTORY ${SEEDS})
    file(GLOB seeds ${SEEDS}/*)
    if(seeds)
        file(COPY ${seeds} DESTINATION ${RUN_DIR}/corpus)
    endif()
endif()
execute_process(
    COMMAND ${FUZZER} -max_total_time=${SECONDS} -rss_limit_mb=2048 -timeout=10
        -max_len=65536 -print_final_stats=1 -artifact_prefix=${ARTIFACTS}
        ${RUN_DIR}/corpus
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed (${result}); the failing input is at ${ARTIFACTS}crash-*, ${ARTIFACTS}leak-* or ${ARTIFACTS}timeout-*")
endif()
file(REMOVE_RECURSE ${RUN_DIR})
