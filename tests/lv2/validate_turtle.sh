#!/usr/bin/env bash
# lv2_validate on a bundle's Turtle against the installed LV2 schemas. The validator's
# wrapper splits paths at spaces, so the files are checked from a copy.
# Usage: validate_turtle.sh BUNDLE_DIR
set -euo pipefail
bundle=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$bundle"/*.ttl "$tmp"/
report=$(lv2_validate "$tmp"/*.ttl 2>&1 | grep -v '^Skipping' || true)
echo "$report"
grep -q '^Found 0 errors' <<<"$report"
! grep -qi 'warning' <<<"$report"
