#!/bin/sh
# Runs clang-tidy (configured in .clang-tidy) over the program's sources, or the files given.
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
clang-tidy -p "$db" --quiet "$@"
