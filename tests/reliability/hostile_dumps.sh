#!/usr/bin/env bash
# Hostile dumps: entries with ".." components, absolute, drive and network paths,
# symbolic links (to folders and files outside), zip bombs (declared 1 TiB; 70 entries
# sharing one deflated GiB; an entry inflating far beyond its declared size), the dump
# names "..VTdump" and ".VTdump", a working folder that is a link, and an earlier working
# folder holding a link. Each hostile dump must be refused with a message by the headless
# import and by the extraction itself, --print-dump must not crash, and nothing outside
# the working folder may be written, changed or deleted (a snapshot of the whole sandbox
# before and after, checked to see changes; a sound control dump must import).
# Exits 0 only when all of that holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KELVANE_BUILD_DIR:-$root/build}
driver=${KELVANE_DAMAGE_DRIVER:-$build/tests/reliability/damage_driver}
program=${KELVANE_BINARY:-$build/src/kelvane}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-hostile-XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=0:max_allocation_size_mb=1088:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
"$driver" hostile "$program" "$work/sandbox"
