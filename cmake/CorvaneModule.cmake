# What every plug-in module (one per format) shares at link time, so that the bundle a user
# downloads loads on any desktop distribution:
#   - only the entry points of the format leave the module (VERSION_SCRIPT), and no symbol
#     of a static library we link in (--exclude-libs);
#   - shared libraries that are not on every desktop (BUNDLED_LIBS) are copied beside the
#     module and found through $ORIGIN;
#   - symbols that would raise the glibc version the module needs are replaced (ModuleCompat.c).
# Each module is recorded in the global property CORVANE_MODULES as "format|target|bundle
# folder|folder of the .so inside it"; the dynamic-section test and the release read that list.
#
# The newest glibc symbol version a module may need (README, "Installing a release"): 2.34
# moved the pthread and dl functions into libc, and the distributions' libplist needs it too.
set(CORVANE_GLIBC_MAX "2.34")
# and libstdc++'s: 3.4.29 is GCC 11's (RHEL 9).
set(CORVANE_GLIBCXX_MAX "3.4.29")

# corvane_module(target FORMAT fmt BUNDLE dir LIB_DIR subdir VERSION_SCRIPT file
#                [BUNDLED_LIBS lib...])

# An object library: its objects go into the link whole, wherever the archives that call
# them come in the link order. Tried against glibc's own functions in tests/module.
add_library(corvane_module_compat OBJECT
    "${CMAKE_CURRENT_LIST_DIR}/ModuleCompat.c"
    "${CMAKE_CURRENT_LIST_DIR}/ModuleCompatCxx.cpp")
set_target_properties(corvane_module_compat PROPERTIES
    C_STANDARD 11 POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
target_link_libraries(corvane_module_compat PUBLIC m)
corvane_warnings(corvane_module_compat)

# The real file behind a linked shared library and the soname the dynamic linker looks for.
function(corvane_shared_soname lib out_file out_soname)
    file(REAL_PATH "${lib}" real)
    execute_process(COMMAND "${CMAKE_READELF}" -d "${real}" OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
    string(REGEX MATCH "Library soname: \\[([^]]+)\\]" _ "${dyn}")
    if(NOT rc EQUAL 0 OR NOT CMAKE_MATCH_1)
        message(FATAL_ERROR "no soname in ${real}")
    endif()
    set(${out_file} "${real}" PARENT_SCOPE)
    set(${out_soname} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

function(corvane_module target)
    cmake_parse_arguments(M "" "FORMAT;BUNDLE;LIB_DIR;VERSION_SCRIPT" "BUNDLED_LIBS" ${ARGN})
    set(out_dir "${M_BUNDLE}/${M_LIB_DIR}")
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        SUFFIX ".so"
        LIBRARY_OUTPUT_DIRECTORY "${out_dir}"
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        BUILD_RPATH "$ORIGIN"
        INSTALL_RPATH "$ORIGIN"
        LINK_DEPENDS "${M_VERSION_SCRIPT}")
    # glibc 2.35 gave hypotf a new symbol version (the panel's hit tests use it), GCC 12
    # std::condition_variable::wait (the latency reporter's thread).
    target_link_libraries(${target} PRIVATE corvane_module_compat)
    target_link_options(${target} PRIVATE
        "-Wl,--version-script=${M_VERSION_SCRIPT}"
        "-Wl,--exclude-libs,ALL"
        "-Wl,--enable-new-dtags"
        "-Wl,--wrap=hypotf"
        "-Wl,--wrap=_ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE")
    if(CORVANE_SANITIZE STREQUAL "none")
        target_link_options(${target} PRIVATE "-Wl,-z,defs")
    endif()
    foreach(lib IN LISTS M_BUNDLED_LIBS)
        corvane_shared_soname("${lib}" real soname)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${real}" "${out_dir}/${soname}"
            VERBATIM)
    endforeach()
    set_property(GLOBAL APPEND PROPERTY CORVANE_MODULES "${M_FORMAT}|${target}|${M_BUNDLE}|${M_LIB_DIR}")
endfunction()
