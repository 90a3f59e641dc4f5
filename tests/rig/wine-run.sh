#!/bin/bash
# wine-run.sh <exe> [args...]: run a Windows program under wine64 in the rig
# named by $QVL_RIG_DIR and return its exit code.
set -u
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

[ $# -ge 1 ] || { echo "usage: wine-run.sh <exe> [args...]" >&2; exit 2; }
[ -n "${QVL_RIG_DIR:-}" ] || { echo "wine-run: QVL_RIG_DIR is not set" >&2; exit 2; }
[ -f "$QVL_RIG_DIR/env" ] || { echo "wine-run: no rig is up in $QVL_RIG_DIR" >&2; exit 2; }
. "$QVL_RIG_DIR/env"

# Start the wineserver ourselves with stdio on the log, so that it does not
# hold our caller's pipes open after the program ends (ctest waits on them).
# It fails harmlessly when one already runs for this prefix.
"$WINESERVER" -p3 </dev/null >>"$QVL_RIG_DIR/log/wineserver.log" 2>&1

"$WINE64" "$@"
rc=$?
exit $rc
