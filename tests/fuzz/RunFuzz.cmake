# Runs one fuzz target for a bounded time on a fresh copy of its seed corpus, so the
# committed corpus never grows. Fails on any crash, leak, timeout or sanitizer report.
#   cmake -DFUZZER=... -DSEEDS=... -DWORK=... [-DDICT=...] -DSECONDS=... -P RunFuzz.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/artifacts")
file(COPY "${SEEDS}/" DESTINATION "${WORK}/corpus")
set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=1:print_stacktrace=1")
set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=1")
set(dict_arg "")
if(DICT)
    set(dict_arg "-dict=${DICT}")
endif()
execute_process(
    COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=10 -max_len=8192 -print_final_stats=1
            ${dict_arg} "-artifact_prefix=${WORK}/artifacts/" "${WORK}/corpus"
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed (${rc}); the input is in ${WORK}/artifacts")
endif()
