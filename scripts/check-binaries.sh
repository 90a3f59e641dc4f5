#!/usr/bin/env bash
# Checks the export and import tables of both builds: Quorvel.dll exports
# exactly the 31 QVL_ functions by their plain names and, like the utility,
# imports only Windows system DLLs (the utility also Quorvel.dll).
set -euo pipefail
cd "$(dirname "$0")/.."

system_dlls='^(KERNEL32|USER32|GDI32|ADVAPI32|SETUPAPI|WINMM|COMCTL32|SHELL32|OLE32|OLEAUT32|COMDLG32|msvcrt)\.dll$'
expected_exports=31
status=0

fail() { echo "FAIL: $*"; status=1; }

# The tables are read into variables first, so that a failing tool fails the
# check: set -e does not see a failure inside `for x in $(...)`.
imports() { "$1"-w64-mingw32-objdump -p "$2" | sed -n 's/^\s*DLL Name: //p'; }

for arch in x64:x86_64 x86:i686; do
  dir=build/${arch%%:*}/bin
  tool=${arch##*:}
  dll=$dir/Quorvel.dll
  [ -f "$dll" ] || { fail "$dll missing"; continue; }

  exports=$("$tool"-w64-mingw32-objdump -p "$dll" |
            sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p') ||
    { fail "cannot read the exports of $dll"; continue; }
  count=$(printf '%s\n' "$exports" | grep -c . || true)
  [ "$count" -eq $expected_exports ] || fail "$dll exports $count names, expected $expected_exports"
  bad=$(printf '%s\n' "$exports" | grep -Ev '^QVL_[A-Za-z_]+$' || true)
  [ -z "$bad" ] || fail "$dll exports decorated or foreign names: $bad"

  deps=$(imports "$tool" "$dll") || { fail "cannot read the imports of $dll"; continue; }
  [ -n "$deps" ] || fail "$dll: no imports read"
  for dep in $deps; do
    echo "$dep" | grep -Eiq "$system_dlls" || fail "$dll imports $dep"
  done

  exe=$dir/Quorvel_Utility.exe
  checked="$dll ($count exports)"
  if [ -f "$exe" ]; then
    checked="$checked and $exe"
    deps=$(imports "$tool" "$exe") || { fail "cannot read the imports of $exe"; continue; }
    for dep in $deps; do
      [ "$dep" = Quorvel.dll ] && continue
      echo "$dep" | grep -Eiq "$system_dlls" || fail "$exe imports $dep"
    done
    grep -qx Quorvel.dll <<<"$deps" || fail "$exe does not import Quorvel.dll"
  fi
  echo "checked $checked"
done
exit $status
