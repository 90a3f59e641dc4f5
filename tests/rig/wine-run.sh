#!/bin/bash
# wine-run.sh <exe> [args...]: run a Windows program under wine64 in the rig
# named by $QVL_RIG_DIR and return its exit code.
set -u
WINE64=/usr/lib/wine/wine64

[ $# -ge 1 ] || { echo "usage: wine-run.sh <exe> [args...]" >&2; exit 2; }
[ -n "${QVL_RIG_DIR:-}" ] || { echo "wine-run: QVL_RIG_DIR is not set" >&2; exit 2; }
[ -f "$QVL_RIG_DIR/env" ] || { echo "wine-run: no rig is up in $QVL_RIG_DIR" >&2; exit 2; }
. "$QVL_RIG_DIR/env"

"$WINE64" "$@"
rc=$?
exit $rc
