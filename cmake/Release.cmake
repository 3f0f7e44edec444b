# What scripts/release packs, written by the build into release/manifest.sh: the version
# (the project's, the one place it is set), every module that corvane_module recorded with
# the folders it installs into, and the licence texts of what the modules link in.
# Included last, once every module is known.

set(CORVANE_PACKAGE "corvane-dezuv-compressor")
set(release_dir "${CMAKE_BINARY_DIR}/release")
set(license_dir "${release_dir}/licenses")
file(REMOVE_RECURSE "${license_dir}")
file(MAKE_DIRECTORY "${license_dir}")

# Where each format's bundles go: the user's folder (under HOME) and the system's.
set(corvane_user_dir_vst3 ".vst3")
set(corvane_system_dir_vst3 "/usr/lib/vst3")
set(corvane_user_dir_lv2 ".lv2")
set(corvane_system_dir_lv2 "/usr/lib/lv2")
set(corvane_user_dir_clap ".clap")
set(corvane_system_dir_clap "/usr/lib/clap")

# --- Licence texts ----------------------------------------------------------------------------
function(corvane_license name source)
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "licence text of ${name} not found: ${source}")
    endif()
    configure_file("${source}" "${license_dir}/${name}" COPYONLY)
endfunction()

# The comment block a header opens with, without its "// ".
function(corvane_license_from_header name header)
    file(STRINGS "${header}" lines)
    set(text "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^//")
            break()
        endif()
        string(REGEX REPLACE "^// ?" "" line "${line}")
        string(APPEND text "${line}\n")
    endforeach()
    file(WRITE "${license_dir}/${name}" "${text}")
endfunction()

set(CORVANE_ICU_COPYRIGHT "/usr/share/doc/libicu-dev/copyright" CACHE FILEPATH "ICU's licence text")
set(CORVANE_PLIST_COPYRIGHT "/usr/share/doc/libplist3/copyright" CACHE FILEPATH "libplist's copyright file")
set(CORVANE_LGPL21 "/usr/share/common-licenses/LGPL-2.1" CACHE FILEPATH "The LGPL 2.1 text")

if(DEFINED VST3_SDK_ROOT)
    corvane_license("VST3_SDK.txt" "${VST3_SDK_ROOT}/LICENSE.txt")
endif()
corvane_license("ICU.txt" "${CORVANE_ICU_COPYRIGHT}")
corvane_license("libplist.txt" "${CORVANE_PLIST_COPYRIGHT}")
corvane_license("LGPL-2.1.txt" "${CORVANE_LGPL21}")
corvane_license_from_header("NanoVG.txt" "${NANOVG_ROOT}/nanovg.h")
corvane_license_from_header("fontstash.txt" "${NANOVG_ROOT}/fontstash.h")
# stb_truetype keeps its licence at the end of the file.
file(READ "${NANOVG_ROOT}/stb_truetype.h" stb)
string(FIND "${stb}" "This software is available under 2 licenses" at)
if(at LESS 0)
    message(FATAL_ERROR "no licence text in ${NANOVG_ROOT}/stb_truetype.h")
endif()
string(SUBSTRING "${stb}" ${at} -1 stb)
string(REGEX REPLACE "\\*/[ \t\r\n]*$" "" stb "${stb}")
file(WRITE "${license_dir}/stb_truetype.txt" "${stb}")

# --- Modules --------------------------------------------------------------------------------
get_property(modules GLOBAL PROPERTY CORVANE_MODULES)
set(module_lines "")
set(module_targets "")
foreach(entry IN LISTS modules)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 format)
    list(GET fields 1 target)
    list(GET fields 2 bundle)
    string(APPEND module_lines
        "    \"${format}|${bundle}|$<TARGET_FILE:${target}>|${corvane_user_dir_${format}}|${corvane_system_dir_${format}}\"\n")
    list(APPEND module_targets ${target})
endforeach()
if(module_targets)
    add_custom_target(corvane_modules DEPENDS ${module_targets})
endif()

file(GENERATE OUTPUT "${release_dir}/manifest.sh" CONTENT
"# Written by the build (cmake/Release.cmake) for scripts/release.
CORVANE_PACKAGE=${CORVANE_PACKAGE}
CORVANE_VERSION=${PROJECT_VERSION}
CORVANE_DESCRIPTION=\"${PROJECT_DESCRIPTION}\"
CORVANE_LICENSES=\"${license_dir}\"
CORVANE_GLIBC_MAX=${CORVANE_GLIBC_MAX}
CORVANE_GLIBCXX_MAX=${CORVANE_GLIBCXX_MAX}
# format|bundle folder|module file|user folder under HOME|system folder
CORVANE_MODULES=(
${module_lines})
")
