#!/usr/bin/env bash
# The dynamic-section check must catch what it is there for: a module that leaks a symbol,
# misses an entry point, needs a library no system promises, and needs a library of its
# bundle without looking beside itself for it.
# Usage: check_module_selftest.sh CHECK_SCRIPT BAD_MODULE.so
set -uo pipefail
out=$(bash "$1" vst3 "$2" 2.34 3.4.30)
rc=$?
echo "$out"
[ $rc -eq 1 ] || { echo "expected exit status 1, got $rc"; exit 1; }
missing=0
for expected in "exports corvane_leaked_helper" "does not export ModuleExit" \
                "needs libcorvane_fixture_elsewhere.so.1, which is neither" "from its bundle but has no RUNPATH"; do
    grep -qF "$expected" <<<"$out" || { echo "no fault reported: $expected"; missing=1; }
done
exit $missing
