#!/bin/sh
# No feature reaches into another: a feature's folder includes the kernel (src/app), the
# shared layers and its own files, never another feature's folder nor the composition root
# (src/main, the one place that knows every feature). Features meet through the kernel's
# faces (app/hand_off.h, app/hand_off_switches.h, app/desktop_entries.h, ...), which the
# composition root fills. The one exception: the stick job runs the download step first,
# so the stick folder may include the download folder.
#
# Test programs (*_test.cpp) are exempt: a test may wire its feature to the real ones it
# meets (the Stapelo hand-off after real download jobs). Test helpers (test_*.h, fixtures)
# are not: what several features' tests share belongs in src/testsupport.
#
# Run by ctest as features_stay_apart, and with --self-test as features_stay_apart_self_test
# (a planted include must be found, the allowed one must pass). Exits 1 with the lines that
# break the rule.
#
# Usage: scripts/check-features.sh [SRC_DIR] | --self-test
set -u
features="download stick stapelo install settings_dialog"

# The folders `feature` may not include, as an alternation for grep -E.
forbiddenFor() {
  list=main
  for other in $features; do
    [ "$other" = "$1" ] && continue
    [ "$1" = stick ] && [ "$other" = download ] && continue
    list="$list|$other"
  done
  echo "$list"
}

check() {
  src=$1
  found=0
  for feature in $features; do
    [ -d "$src/$feature" ] || continue
    files=$(find "$src/$feature" -type f \( -name '*.h' -o -name '*.cpp' \) ! -name '*_test.cpp' | sort)
    [ -n "$files" ] || continue
    # shellcheck disable=SC2086
    if grep -nE "#[[:space:]]*include[[:space:]]*[<\"]($(forbiddenFor "$feature"))/" $files; then
      echo "check-features: $feature includes another feature's folder (above)" >&2
      found=1
    fi
  done
  return $found
}

selfTest() {
  tmp=$(mktemp -d) || exit 1
  trap 'rm -rf "$tmp"' EXIT
  for f in $features main; do mkdir -p "$tmp/$f"; done
  printf '#include "download/jobs.h"\n' >"$tmp/stick/stick_job.cpp"
  printf '#include "stick/stick_job.h"\n#include "download/jobs.h"\n' >"$tmp/stapelo/stapelo_hand_off_test.cpp"
  printf '#include "app/hand_off_switches.h"\n' >"$tmp/stapelo/stapelo_hand_off.h"
  if ! check "$tmp" >/dev/null 2>&1; then
    echo "check-features self-test: the allowed includes were refused" >&2
    exit 1
  fi
  for planted in 'stapelo/stapelo_hand_off.h:#include "settings_dialog/hand_off_switches.h"' \
                 'download/jobs.cpp:#  include <stick/drives.h>' \
                 'settings_dialog/test_fixture.h:#include "stapelo/stapelo_hand_off.h"' \
                 'install/install.cpp:#include "main/page_calls.h"'; do
    file=${planted%%:*}
    printf '%s\n' "${planted#*:}" >"$tmp/$file"
    if check "$tmp" >/dev/null 2>&1; then
      echo "check-features self-test: missed $planted" >&2
      exit 1
    fi
    rm "$tmp/$file"
  done
  # The allowed include is allowed only one way round.
  printf '#include "stick/stick_job.h"\n' >"$tmp/download/jobs.cpp"
  if check "$tmp" >/dev/null 2>&1; then
    echo "check-features self-test: missed download including stick" >&2
    exit 1
  fi
  echo "check-features self-test: planted includes found"
}

if [ "${1:-}" = --self-test ]; then
  selfTest
  exit 0
fi
check "${1:-$(dirname "$0")/../src}"
