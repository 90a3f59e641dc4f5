#!/bin/bash
# run-bench.sh <rigdir> [--x86] <bench.exe> [args...]: bring a rig up in
# <rigdir>, run the benchmark under Wine in it (--x86: an i686 build, under
# 32-bit Wine), and take the rig down again.
set -u
[ $# -ge 2 ] || { echo "usage: run-bench.sh <rigdir> [--x86] <bench.exe> [args...]" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rigdir=$1
shift
bash "$here/../rig/rig.sh" up "$rigdir" >/dev/null || exit 1
trap 'bash "$here/../rig/rig.sh" down "$rigdir" >/dev/null' EXIT
# Start the wineserver with its output on the rig's log, or it would print
# its object dump on our terminal when the rig ends it.
(. "$rigdir/env" && /usr/lib/wine/wineserver -p3 </dev/null >>"$rigdir/log/wineserver.log" 2>&1)
# Wine's desktop process outlives the program and complains on stderr when
# the rig's Xvfb goes; that line is noise here.
QVL_RIG_DIR=$rigdir bash "$here/../rig/wine-run.sh" "$@" 2> >(grep -v '^X connection to' >&2)
