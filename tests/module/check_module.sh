#!/usr/bin/env bash
# Reads a built module's dynamic section, and that of every library its bundle carries beside
# it, and fails when the bundle would not load on another distribution or leaks symbols:
#   - a needed library that is neither on the list every desktop has nor shipped beside the
#     module (and then found through a RUNPATH of $ORIGIN);
#   - an exported symbol other than the format's entry points, or a missing entry point;
#   - a glibc symbol version newer than GLIBC_MAX, a libstdc++ one newer than GLIBCXX_MAX;
#   - a module file over 12 MiB.
# Usage: check_module.sh FORMAT MODULE.so GLIBC_MAX GLIBCXX_MAX [--exports-only]
# --exports-only: for sanitized builds, whose modules need the sanitizer's runtime.
set -euo pipefail

format=$1 module=$2 glibc_max=$3 glibcxx_max=$4 exports_only=${5:-}
readelf=${READELF:-readelf}

case $format in
    vst3) entry_points=(GetPluginFactory ModuleEntry ModuleExit) ;;
    lv2) entry_points=(lv2_descriptor lv2ui_descriptor) ;;
    clap) entry_points=(clap_entry) ;;
    *) echo "unknown format: $format"; exit 2 ;;
esac

# What every desktop has; the sonames have been stable for a decade or more.
system_libs=(
    libc.so.6 libm.so.6 ld-linux-x86-64.so.2 libstdc++.so.6 libgcc_s.so.1
    libX11.so.6 libxkbcommon.so.0 libGL.so.1 libGLX.so.0 libOpenGL.so.0
    libfontconfig.so.1 libfreetype.so.6 libglib-2.0.so.0
)
max_module_bytes=$((12 * 1024 * 1024))

faults=0
fault() { echo "FAULT: $*"; faults=$((faults + 1)); }
in_list() { local x=$1; shift; local e; for e in "$@"; do [ "$e" = "$x" ] && return 0; done; return 1; }

[ -f "$module" ] || { echo "no module at $module"; exit 2; }
dir=$(dirname "$module")

# needed libraries of one file, and whether it looks for them beside itself
check_needed() {  # file
    local file=$1 dyn lib
    dyn=$("$readelf" -dW "$file")
    local origin=0
    if grep -E '\((RUNPATH|RPATH)\)' <<<"$dyn" | grep -q '\[\$ORIGIN\]'; then origin=1; fi
    while read -r lib; do
        in_list "$lib" "${system_libs[@]}" && continue
        if [ -f "$dir/$lib" ]; then
            [ $origin = 1 ] || fault "$(basename "$file") needs $lib from its bundle but has no RUNPATH \$ORIGIN"
            continue
        fi
        fault "$(basename "$file") needs $lib, which is neither on every system nor in the bundle"
    done < <(sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' <<<"$dyn")
}

# newest version of a family (GLIBC, GLIBCXX) a file asks for, against the most allowed
check_versions() {  # file family max
    local file=$1 family=$2 max=$3 newest
    newest=$("$readelf" -VW "$file" | grep -oE "Name: ${family}_[0-9.]+" | sed "s/Name: ${family}_//" |
        sort -V | tail -1 || true)
    if [ -n "$newest" ] && [ "$(printf '%s\n%s\n' "$newest" "$max" | sort -V | tail -1)" != "$max" ]; then
        fault "$(basename "$file") needs ${family}_$newest, newer than ${family}_$max"
    fi
}

# exports: defined dynamic symbols that are global, weak or unique
exports=$("$readelf" --dyn-syms -W "$module" |
    awk '$5 ~ /^(GLOBAL|WEAK|UNIQUE)$/ && $7 != "UND" && $4 != "FILE" && $4 != "SECTION" {sub(/@.*/, "", $8); print $8}' |
    sort -u)
for s in $exports; do
    in_list "$s" "${entry_points[@]}" || fault "$(basename "$module") exports $s"
done
for s in "${entry_points[@]}"; do
    grep -qx "$s" <<<"$exports" || fault "$(basename "$module") does not export $s"
done

if [ "$exports_only" != --exports-only ]; then
    size=$(stat -c %s "$module")
    [ "$size" -le $max_module_bytes ] || fault "$(basename "$module") is $size bytes, over 12 MiB"
    for file in "$module" "$dir"/*.so.*; do
        [ -f "$file" ] || continue
        check_needed "$file"
        check_versions "$file" GLIBC "$glibc_max"
        check_versions "$file" GLIBCXX "$glibcxx_max"
    done
fi

if [ $faults -gt 0 ]; then
    echo "$faults fault(s) in $module"
    exit 1
fi
echo "$module: exports ${entry_points[*]}${exports_only:+ only}"
[ "$exports_only" = --exports-only ] ||
    echo "needs only system libraries or its bundle's, GLIBC <= $glibc_max, GLIBCXX <= $glibcxx_max"
