#!/bin/sh
# Checks the built Windows program: one x86-64 file for the GUI subsystem that imports nothing
# but Windows' own DLLs, so it runs from any folder without a runtime beside it. Run by ctest
# in the Windows build as windows_exe_imports_only_system_dlls; exits 1 naming what is wrong.
#
# Usage: scripts/check-windows-exe.sh build-windows/Pultwacht.exe
set -u
exe=${1:?Aufruf: check-windows-exe.sh PROGRAMM.exe}
objdump=objdump
if command -v x86_64-w64-mingw32-objdump >/dev/null 2>&1; then objdump=x86_64-w64-mingw32-objdump; fi

dump=$("$objdump" -p "$exe" 2>&1) || { echo "check-windows-exe: objdump kann $exe nicht lesen: $dump" >&2; exit 1; }
found=0

echo "$dump" | grep -q 'file format pei-x86-64' || {
  echo "check-windows-exe: $exe ist kein x86-64-Programm" >&2
  found=1
}
# Subsystem 2 is the Windows GUI, 3 the console.
echo "$dump" | grep -qE '^Subsystem[[:space:]]+0*2[[:space:]]' || {
  echo "check-windows-exe: $exe ist kein Programm für die grafische Oberfläche: $(echo "$dump" | grep '^Subsystem')" >&2
  found=1
}

dlls=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr -d '\r' | sort -u)
[ -n "$dlls" ] || {
  echo "check-windows-exe: $exe importiert keine DLL (objdump gab keine Liste)" >&2
  found=1
}
for dll in $dlls; do
  lower=$(echo "$dll" | tr 'A-Z' 'a-z')
  case "$lower" in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | shlwapi.dll | ole32.dll | \
      oleaut32.dll | comctl32.dll | comdlg32.dll | uuid.dll | version.dll | bcrypt.dll | crypt32.dll | \
      secur32.dll | ws2_32.dll | iphlpapi.dll | normaliz.dll | wldap32.dll | userenv.dll | dwmapi.dll | \
      uxtheme.dll | shcore.dll | ntdll.dll | msvcrt.dll | ucrtbase.dll | setupapi.dll | cfgmgr32.dll | \
      winhttp.dll | api-ms-win-crt-*.dll | \
      api-ms-win-core-*.dll) ;;
    *)
      echo "check-windows-exe: $exe importiert $dll, keine DLL von Windows" >&2
      found=1
      ;;
  esac
done
[ "$found" = 0 ] && echo "$exe: x86-64, grafische Oberfläche, nur DLLs von Windows:" $dlls
exit $found
