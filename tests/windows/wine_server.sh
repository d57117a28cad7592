#!/usr/bin/env bash
# start: makes the Wine prefix ($WINEPREFIX) once and starts a wine server
# that stays for the whole test run; stop: ends it.
set -euo pipefail
: "${WINEPREFIX:?}"
case "${1:-}" in
  start)
    # The server first, so that the making of a new prefix uses it rather
    # than a server of its own, still running when this one would start.
    mkdir -p "$WINEPREFIX"
    wineserver -p >/dev/null 2>&1 </dev/null
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
      wineboot -i >/dev/null 2>&1 </dev/null
    fi
    # The services Wine starts with its first program, started here with
    # nothing of the test run's output: they outlive every test.
    wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
    ;;
  stop)
    wineserver -k || true
    ;;
  *)
    echo "usage: wine_server.sh start|stop" >&2
    exit 2
    ;;
esac
