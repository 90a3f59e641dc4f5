#!/bin/bash
# wine-run.sh [--x86] <exe> [args...]: run a Windows program in the rig named
# by $QVL_RIG_DIR and return its exit code: under wine64, or with --x86
# (an i686 program) under Wine's 32-bit loader.
set -u
WINE=/usr/lib/wine/wine64
if [ "${1:-}" = --x86 ]; then
    WINE=/usr/lib/wine/wine
    shift
    [ -x "$WINE" ] || { echo "wine-run: $WINE is missing: 32-bit Wine (wine32:i386) is not installed; see scripts/x86-wine.sh" >&2; exit 2; }
fi

[ $# -ge 1 ] || { echo "usage: wine-run.sh [--x86] <exe> [args...]" >&2; exit 2; }
[ -n "${QVL_RIG_DIR:-}" ] || { echo "wine-run: QVL_RIG_DIR is not set" >&2; exit 2; }
[ -f "$QVL_RIG_DIR/env" ] || { echo "wine-run: no rig is up in $QVL_RIG_DIR" >&2; exit 2; }
[ -f "$1" ] || { echo "wine-run: $1 does not exist (is that build made?)" >&2; exit 2; }
. "$QVL_RIG_DIR/env"

"$WINE" "$@"
