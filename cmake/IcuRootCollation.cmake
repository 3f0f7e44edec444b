# ICU linked statically, with a data package cut down to what root collation reads
# (coll/ucadata.icu, about 0.6 MB of the 30 MB the distribution ships): the modules then need
# no ICU of the user's system, whose soname changes with every ICU release. Character
# properties and NFC come compiled into libicuuc itself.
#
# Defines corvane_icu: link it instead of icu-uc/icu-i18n. The data comes as an assembly
# file (genccode), so the project enables ASM.

find_package(PkgConfig REQUIRED)
pkg_check_modules(ICU_PC REQUIRED icu-uc icu-i18n)
string(REGEX MATCH "^[0-9]+" CORVANE_ICU_MAJOR "${ICU_PC_icu-uc_VERSION}")
pkg_get_variable(CORVANE_ICU_LIBDIR icu-uc libdir)

foreach(lib icuuc icui18n icudata)
    find_library(CORVANE_ICU_${lib}_A NAMES lib${lib}.a HINTS "${CORVANE_ICU_LIBDIR}" NO_DEFAULT_PATH)
    if(NOT CORVANE_ICU_${lib}_A)
        message(FATAL_ERROR "lib${lib}.a not found in ${CORVANE_ICU_LIBDIR} (libicu-dev)")
    endif()
endforeach()
# Debian keeps these in sbin (icu-devtools).
find_program(CORVANE_ICUPKG icupkg HINTS /usr/sbin REQUIRED)
find_program(CORVANE_GENCCODE genccode HINTS /usr/sbin REQUIRED)

# The items of the data package that the preset order needs; an item that is missing makes
# ucol_open fail, which the preset order tests catch.
set(CORVANE_ICU_DATA_ITEMS "coll/ucadata.icu" CACHE STRING "ICU data items linked into the modules")

set(icu_data_dir "${CMAKE_BINARY_DIR}/icudata")
set(icu_data_asm "${icu_data_dir}/icudt${CORVANE_ICU_MAJOR}l_dat.S")
add_custom_command(
    OUTPUT "${icu_data_asm}"
    COMMAND "${CMAKE_COMMAND}"
        "-DARCHIVE=${CORVANE_ICU_icudata_A}"
        "-DICUPKG=${CORVANE_ICUPKG}"
        "-DGENCCODE=${CORVANE_GENCCODE}"
        "-DMAJOR=${CORVANE_ICU_MAJOR}"
        "-DITEMS=${CORVANE_ICU_DATA_ITEMS}"
        "-DOUT_DIR=${icu_data_dir}"
        "-DOBJCOPY=${CMAKE_OBJCOPY}"
        "-DAR=${CMAKE_AR}"
        -P "${CMAKE_CURRENT_LIST_DIR}/IcuData.cmake"
    DEPENDS "${CORVANE_ICU_icudata_A}" "${CMAKE_CURRENT_LIST_DIR}/IcuData.cmake"
    COMMENT "Cutting ICU's data down to ${CORVANE_ICU_DATA_ITEMS}"
    VERBATIM)
add_library(corvane_icudata STATIC "${icu_data_asm}")
set_source_files_properties("${icu_data_asm}" PROPERTIES COMPILE_DEFINITIONS U_HIDE_DATA_SYMBOL)

# Debian compiles libicuuc.a as position-independent executable code: its references to
# glibc's time-zone variables (putil: __timezone, tzname) cannot be relocated in a shared
# object. Only ICU's host time-zone detection reads them, and nothing here asks ICU for a
# time zone, so a copy of the archive reads constants of ours instead (IcuTimeZone.c).
set(icuuc_module_a "${icu_data_dir}/libicuuc-module.a")
add_custom_command(
    OUTPUT "${icuuc_module_a}"
    COMMAND "${CMAKE_OBJCOPY}"
        --redefine-sym __timezone=corvane_icu_timezone
        --redefine-sym tzname=corvane_icu_tzname
        "${CORVANE_ICU_icuuc_A}" "${icuuc_module_a}"
    DEPENDS "${CORVANE_ICU_icuuc_A}"
    VERBATIM)
add_custom_target(corvane_icuuc_archive DEPENDS "${icuuc_module_a}")
target_sources(corvane_icudata PRIVATE "${CMAKE_CURRENT_LIST_DIR}/IcuTimeZone.c")
set_target_properties(corvane_icudata PROPERTIES C_VISIBILITY_PRESET hidden)

add_library(corvane_icu INTERFACE)
add_dependencies(corvane_icu corvane_icuuc_archive)
target_include_directories(corvane_icu SYSTEM INTERFACE ${ICU_PC_INCLUDE_DIRS})
find_package(Threads REQUIRED)
# icui18n before icuuc before the data: the order static archives resolve in.
target_link_libraries(corvane_icu INTERFACE
    "${CORVANE_ICU_icui18n_A}" "${icuuc_module_a}" corvane_icudata
    Threads::Threads ${CMAKE_DL_LIBS} m)
