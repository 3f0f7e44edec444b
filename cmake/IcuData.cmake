# cmake -P: ICU's data archive -> a package of ITEMS only -> an assembly file that defines
# the data entry point icudt<MAJOR>_dat. Arguments: ARCHIVE ICUPKG GENCCODE MAJOR ITEMS
# OUT_DIR OBJCOPY AR.

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN}: ${out}")
    endif()
endfunction()

set(name "icudt${MAJOR}l")
set(work "${OUT_DIR}/work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/items")

# The archive holds one object whose .rodata is the whole common data file.
execute_process(COMMAND "${AR}" t "${ARCHIVE}" OUTPUT_VARIABLE member OUTPUT_STRIP_TRAILING_WHITESPACE)
run("${AR}" x "${ARCHIVE}" "${member}" WORKING_DIRECTORY "${work}")
run("${OBJCOPY}" -O binary --only-section=.rodata "${work}/${member}" "${work}/${name}.dat")

string(REPLACE ";" "\n" list "${ITEMS}")
file(WRITE "${work}/items.txt" "${list}\n")
run("${ICUPKG}" -x "${work}/items.txt" -d "${work}/items" "${work}/${name}.dat")
file(MAKE_DIRECTORY "${work}/small")
run("${ICUPKG}" -a "${work}/items.txt" -s "${work}/items" new "${work}/small/${name}.dat")
run("${GENCCODE}" -q -a gcc -e "icudt${MAJOR}" --skip-dll-export -d "${OUT_DIR}" "${work}/small/${name}.dat")
file(REMOVE_RECURSE "${work}")
