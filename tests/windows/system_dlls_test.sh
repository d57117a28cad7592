#!/usr/bin/env bash
# Each program names no DLL but Windows' own: it runs from a folder of its
# own with nothing beside it.
set -euo pipefail
objdump=$1
shift
status=0
for program in "$@"; do
  while read -r dll; do
    case "${dll^^}" in
      KERNEL32.DLL | ADVAPI32.DLL | MSVCRT.DLL | SHELL32.DLL | USER32.DLL | NTDLL.DLL | API-MS-WIN-*) ;;
      *)
        echo "$(basename "$program") needs $dll, which is no part of Windows" >&2
        status=1
        ;;
    esac
  done < <("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
exit $status
