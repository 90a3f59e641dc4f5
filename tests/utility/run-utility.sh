#!/bin/bash
# run-utility.sh <rigdir> <bindir> [--display D] [--shot FILE] [--close]
#
# In a rig that is up (tests/rig/rig.sh up <rigdir>): starts the board
# simulator on the far end of COM5, registered as the adapter, then the
# utility from <bindir>, and waits until the utility ends.
#   --display D  show the utility on display D instead of the rig's Xvfb
#   --shot FILE  save a PNG of the screen once the dialog has had time to
#                come up, and say where
#   --close      close the utility (as its close box would) after the shot
# Ends the simulator, which removes its adapter entry, before returning.
# SIGINT, SIGTERM or SIGHUP close the utility and end the simulator first.
set -u
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

usage() { sed -n '2,12p' "$0" >&2; exit 2; }
[ $# -ge 2 ] || usage
RIG=$(cd "$1" && pwd) || exit 2
BIN=$(cd "$2" && pwd) || exit 2
shift 2
display= shot= close=0
while [ $# -gt 0 ]; do
    case $1 in
        --display) display=$2; shift 2 ;;
        --shot) shot=$2; shift 2 ;;
        --close) close=1; shift ;;
        *) usage ;;
    esac
done
[ -f "$RIG/env" ] || { echo "run-utility: no rig is up in $RIG" >&2; exit 2; }
. "$RIG/env"
[ -n "$display" ] && export DISPLAY=$display
for f in Quorvel_Utility.exe Quorvel.dll quorvel_sim.exe; do
    [ -f "$BIN/$f" ] || { echo "run-utility: $BIN/$f is missing (build first)" >&2; exit 2; }
done
mkdir -p "$RIG/log" "$RIG/run"
"$WINESERVER" -p3 </dev/null >>"$RIG/log/wineserver.log" 2>&1

# The simulator runs until its stdin closes: hold it open on fd 3.
fifo=$RIG/run/run-utility-$$.fifo
simlog=$RIG/log/run-utility-sim.log
rm -f "$fifo"
mkfifo "$fifo" || exit 1
(cd "$BIN" && exec "$WINE64" quorvel_sim.exe --register COM5 <"$fifo" >"$simlog" 2>&1) &
sim_pid=$!
exec 3>"$fifo"
rm -f "$fifo"

stop_sim() {
    exec 3>&-
    for _ in $(seq 100); do kill -0 "$sim_pid" 2>/dev/null || return 0; sleep 0.1; done
    kill "$sim_pid" 2>/dev/null
}
trap stop_sim EXIT

utility_pid=
# WM_CLOSE to the utility's windows: the dialog ends as by its close box.
close_utility() {
    "$WINE64" taskkill /im Quorvel_Utility.exe >/dev/null 2>&1
    for _ in $(seq 50); do kill -0 "$utility_pid" 2>/dev/null || return 0; sleep 0.1; done
    kill "$utility_pid" 2>/dev/null
}

# The simulator and the utility are background jobs, which ignore SIGINT:
# end them here, then let the signal end this script as it would have.
on_signal() {
    trap '' INT TERM HUP
    if [ -n "$utility_pid" ]; then
        echo "run-utility: interrupted, closing Quorvel_Utility"
        close_utility
        wait "$utility_pid"
        echo "run-utility: Quorvel_Utility ended ($?)"
    fi
    stop_sim
    trap - EXIT "$1"
    kill -s "$1" $$
}
for sig in INT TERM HUP; do trap "on_signal $sig" $sig; done

for _ in $(seq 300); do
    grep -q 'registered as COM5' "$simlog" 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "run-utility: the simulator failed:" >&2; cat "$simlog" >&2; exit 1; }
    sleep 0.1
done
grep -q 'registered as COM5' "$simlog" || { echo "run-utility: the simulator did not come up" >&2; exit 1; }
echo "run-utility: simulator on COM15, listed as the adapter on COM5"

(cd "$BIN" && exec "$WINE64" Quorvel_Utility.exe) &
utility_pid=$!
echo "run-utility: Quorvel_Utility started on display $DISPLAY"

if [ -n "$shot" ]; then
    # Connecting to the simulator takes well under these few seconds.
    sleep 8
    if xwd -root -silent -display "$DISPLAY" | convert xwd:- "$shot"; then
        echo "run-utility: screenshot saved to $(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"
    else
        echo "run-utility: screenshot failed" >&2
    fi
fi
if [ "$close" = 1 ]; then close_utility; fi
wait "$utility_pid"
rc=$?
echo "run-utility: Quorvel_Utility ended ($rc)"
exit $rc
