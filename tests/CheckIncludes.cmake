# What each folder may include, so that the arrows between folders only ever point down:
#
#   vst3/ ─> compressor/ ─> panels/ ─> effect/
#      │          └───────> dsp/ ────────┘
#      ├──> state/ ─> effect/
#      └──> view/ ─> panels/, state/, effect/
#           view/Platform.h is the window system's seam: X11, GLX and EGL only in view/linux/
#           (and GL in the back end's view/gl/)
#   clap/ has vst3/'s arrows
#   lv2/ has vst3/'s arrows
#
# Run as cmake -DSOURCE_DIR=<tree> -DLAYER=<folder> -P CheckIncludes.cmake; it fails naming
# every include of LAYER's headers and sources that its rule does not allow.
set(std "<[a-z_]+>|<(std[a-z]*|math|limits|float|time)\\.h>")
set(own "\"${LAYER}/[A-Za-z0-9_/]+\\.(h|inl)\"")
if(LAYER STREQUAL "effect")
    # The format-independent model: it knows no kernel, panel, file format or window.
    set(allowed "${own}|${std}")
elseif(LAYER STREQUAL "dsp")
    set(allowed "${own}|\"effect/(GainLaw|ParamTable)\\.h\"|<(emm|imm|xmm)intrin\\.h>|${std}")
elseif(LAYER STREQUAL "state")
    # libplist and ICU stay behind this folder; POSIX for the preset folder's files.
    set(allowed "${own}|\"effect/[A-Za-z0-9_]+\\.h\"|<plist/plist\\.h>|<unicode/[a-z0-9]+\\.h>|<(dirent|fcntl|pwd|unistd|locale)\\.h>|<sys/(stat|types)\\.h>|${std}")
elseif(LAYER STREQUAL "panels")
    # NanoVG's own header only: no GL, EGL, X11 or SDK header is reachable from a panel.
    set(allowed "${own}|\"effect/[A-Za-z0-9_]+\\.h\"|<nanovg\\.h>|${std}")
elseif(LAYER STREQUAL "compressor")
    set(allowed "${own}|\"(effect|dsp|panels)/[A-Za-z0-9_/]+\\.h\"|${std}")
elseif(LAYER STREQUAL "vst3")
    # A binding sees the SDK, the composition, state and view/'s portable headers; the
    # window system only through view/.
    set(allowed "${own}|\"(pluginterfaces|base/source|public\\.sdk/source)/[A-Za-z0-9_/]+\\.h\"|\"(compressor|effect|state)/[A-Za-z0-9_]+\\.h\"|\"dsp/FlushDenormals\\.h\"|\"view/[A-Za-z0-9_]+\\.h\"|${std}")
elseif(LAYER STREQUAL "clap")
    # The same as the VST 3 binding's, with the CLAP headers for the SDK's.
    set(allowed "${own}|<clap/[a-z/-]+\\.h>|\"(compressor|effect|state)/[A-Za-z0-9_]+\\.h\"|\"dsp/FlushDenormals\\.h\"|\"view/[A-Za-z0-9_]+\\.h\"|${std}")
elseif(LAYER STREQUAL "lv2")
    # The same as the VST 3 binding's, with the LV2 headers in place of the SDK's; poll for
    # the descriptors the editor's window watches at the host's idle calls.
    set(allowed "${own}|<lv2/[a-z0-9_-]+/[a-z0-9_-]+\\.h>|<poll\\.h>|\"(compressor|effect|state)/[A-Za-z0-9_]+\\.h\"|\"dsp/FlushDenormals\\.h\"|\"view/[A-Za-z0-9_]+\\.h\"|${std}")
elseif(LAYER STREQUAL "view")
    # The window system (X11, GLX, EGL) and GL stay in linux/ and the GL back end's gl/; the
    # rest of the view is portable and reaches them through Platform.h.
    set(exempt "/view/(linux|gl)/")
    set(allowed "\"view/((fonts|image)/)?[A-Za-z0-9_]+\\.h\"|\"(effect|panels|state)/[A-Za-z0-9_/]+\\.h\"|<nanovg\\.h>|<png\\.h>|${std}")
else()
    message(FATAL_ERROR "no include rule for the folder '${LAYER}'")
endif()
set(allowed "^(${allowed})$")

file(GLOB_RECURSE sources "${SOURCE_DIR}/${LAYER}/*.h" "${SOURCE_DIR}/${LAYER}/*.cpp" "${SOURCE_DIR}/${LAYER}/*.inl")
if(NOT sources)
    message(FATAL_ERROR "no sources under ${SOURCE_DIR}/${LAYER}")
endif()
set(bad "")
foreach(file IN LISTS sources)
    if(exempt AND file MATCHES "${exempt}")
        continue()
    endif()
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([^ \t]+).*$" "\\1" target "${line}")
        if(NOT target MATCHES "${allowed}")
            string(APPEND bad "\n  ${file}: ${target}")
        endif()
    endforeach()
endforeach()
if(bad)
    message(FATAL_ERROR "${LAYER}/ includes what it must not:${bad}")
endif()
