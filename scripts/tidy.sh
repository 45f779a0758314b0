#!/bin/sh
# Runs clang-tidy (configured in .clang-tidy) over the program's sources, or the files given,
# and fails on any finding. The whole tree takes about ten minutes on two cores, so
# scripts/test.sh runs it only with PULTWACHT_TIDY=1.
# clang 14 spells the language level c++2b, so it reads a copy of build/compile_commands.json
# with the flags it knows.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
[ -f build/compile_commands.json ] || ./scripts/build.sh
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
sed -e 's/-std=c++23/-std=c++2b/g' -e 's/-Wno-error=restrict//g' build/compile_commands.json >"$db/compile_commands.json"
if [ "$#" -eq 0 ]; then
  set -- $(git ls-files 'src/*.cpp' | grep -v -e '_test\.cpp$' -e '^src/testsupport/')
fi
# One file per run, as many at once as there are cores; any finding fails the script.
printf '%s\n' "$@" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$db" --quiet --warnings-as-errors='*'
