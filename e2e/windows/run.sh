#!/bin/sh
# Runs the end-to-end tests of the Windows program's command line under Wine, beside the
# Linux build, against the fake vendor site (e2e/windows/cli_test.py).
#   e2e/windows/run.sh LINUX_BUILD WINDOWS_BUILD [-k NAME]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
linux=${1:?Aufruf: run.sh LINUX_BUILD WINDOWS_BUILD [-k NAME]}
windows=${2:?Aufruf: run.sh LINUX_BUILD WINDOWS_BUILD [-k NAME]}
shift 2
exec python3 "$here/cli_test.py" --linux "$linux" --windows "$windows" "$@"
