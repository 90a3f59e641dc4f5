#!/bin/bash
# run-command-test.sh: runs scripts/run.sh as a user does and checks that
# every way of ending it leaves nothing of the run behind:
#   ctrl-c-while-rig-comes-up  SIGINT to its process group (what a terminal
#               sends on Ctrl-C) while the rig maps its ports
#   ctrl-c      with DISPLAY set, SIGINT to its process group once the
#               dialog is up: the utility is closed, then the rig goes
#   close       with DISPLAY set, the dialog closed as by its close box
#   no-display  without DISPLAY: it saves a screenshot and closes by itself
# "The run" is every process in run.sh's session plus every process whose
# environment names the rig's Wine prefix (the utility, the simulator, the
# socat pairs, the rig's Xvfb, the wineserver and Wine's own services).
# DISPLAY points to a private Xvfb. Needs the x64 build to be up to date
# (run.sh builds what is missing). Exits non-zero on the first failure.
# Arguments name cases to run; none runs them all.
set -u
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
RIG=$ROOT/build/x64/rig-run
PREFIX=$RIG/prefix
WORK=$(mktemp -d /tmp/run-command-test.XXXXXX)
WINE64=/usr/lib/wine/wine64
# Time for run.sh to show its dialog: a first run also makes the prefix.
START_LIMIT=180
# Ctrl-C and the close box must end the run within this many seconds.
END_LIMIT=10

run_pid= run_sid= xvfb_pid= failed=0 case_name=

fail() { echo "FAIL: $case_name: $*" >&2; failed=1; }

# "pid name" of every live process of the run.
run_procs() {
    local pids
    pids=$({
        grep -lsxzF "WINEPREFIX=$PREFIX" /proc/[0-9]*/environ | cut -d/ -f3
        [ -n "$run_sid" ] && pgrep -s "$run_sid"
    } | sort -u | paste -sd,)
    [ -n "$pids" ] || return 0
    ps -o pid=,stat=,args= -p "$pids" | awk '$2 !~ /^Z/ {
        n = $3; sub(/.*[\\\/]/, "", n); print $1, n }'
}

# Waits up to $1 seconds until no process of the run is left.
run_gone_within() {
    local left i
    for i in $(seq $(($1 * 4))); do
        left=$(run_procs)
        [ -z "$left" ] && return 0
        sleep 0.25
    done
    echo "still running after $1 s:" >&2
    echo "$left" | sed 's/^/    /' >&2
    return 1
}

# Starts run.sh in a session of its own, with SIGINT at its default as in a
# terminal's foreground job (a background job of this script would have it
# ignored). Its pid is the session's and the process group's id.
start_run() {
    local log=$1
    shift
    (cd "$ROOT" && exec env "$@" python3 -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp("bash", ["bash", "scripts/run.sh"])' </dev/null >"$log" 2>&1) &
    run_pid=$!
    run_sid=$run_pid
}

# Waits until the utility's dialog is on the private display.
wait_dialog() {
    local i
    for i in $(seq $((START_LIMIT * 2))); do
        xwininfo -display "$DISPLAY" -name Quorvel_Utility 2>/dev/null | grep -q IsViewable && return 0
        kill -0 "$run_pid" 2>/dev/null || break
        sleep 0.5
    done
    return 1
}

# All of the run that the checks need must be there, or "nothing is left"
# would prove nothing.
expect_running() {
    local procs name count
    procs=$(run_procs)
    for name in Quorvel_Utility.exe quorvel_sim.exe Xvfb wineserver64 "socat 4"; do
        count=${name#* }
        [ "$count" = "$name" ] && count=1
        name=${name%% *}
        [ "$(echo "$procs" | awk -v n="$name" '$2 == n' | wc -l)" -ge "$count" ] ||
            { fail "$name is not running before the end (have: $(echo "$procs" | awk '{print $2}' | sort | uniq -c | xargs))"; return 1; }
    done
}

# Reaps run.sh, which has ended, and gives its exit status.
run_status() {
    local rc
    wait "$run_pid"
    rc=$?
    run_pid=
    return $rc
}

cleanup() {
    if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
        kill -TERM -- -"$run_pid" 2>/dev/null
        sleep 1
        kill -KILL -- -"$run_pid" 2>/dev/null
    fi
    bash "$ROOT/tests/rig/rig.sh" down "$RIG" >/dev/null 2>&1
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# The display a user would have.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" \
    </dev/null >"$WORK/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
DISPLAY=:$(tr -dc 0-9 <"$WORK/display")
[ "$DISPLAY" != : ] || { echo "run-command-test: Xvfb did not start" >&2; exit 1; }
export DISPLAY

# The run must start from nothing, or leftovers of an earlier run would count.
bash "$ROOT/tests/rig/rig.sh" down "$RIG" >/dev/null 2>&1
[ -z "$(run_procs)" ] || { echo "run-command-test: processes of $PREFIX run already:" >&2; run_procs >&2; exit 1; }

# The cases. Each starts run.sh, ends it one way, and checks what is left.

ctrl_c_while_rig_comes_up() {
    local procs
    start_run "$1" DISPLAY="$DISPLAY"
    # Aim at the rig's ports being mapped: its pairs are up, no Xvfb yet, and
    # a Wine tool (regedit) is the step in the foreground, which handles
    # Ctrl-C itself and ends normally. Later if that moment slips by.
    for _ in $(seq $((START_LIMIT * 50))); do
        procs=$(run_procs | awk '{print $2}')
        [ "$(echo "$procs" | grep -cx socat)" = 4 ] && echo "$procs" | grep -qx wine64 && break
        echo "$procs" | grep -qx Xvfb && { echo "(Ctrl-C sent after the ports were mapped)"; break; }
        kill -0 "$run_pid" 2>/dev/null || break
        sleep 0.02
    done
    echo "$procs" | grep -qx socat || { fail "the rig's ports did not come up"; return; }
    kill -INT -- -"$run_pid"
    run_gone_within $END_LIMIT || { fail "the run did not end"; return; }
    run_status
}

ctrl_c() {
    start_run "$1" DISPLAY="$DISPLAY"
    wait_dialog || { fail "the dialog did not come up"; return; }
    expect_running || return
    kill -INT -- -"$run_pid"
    run_gone_within $END_LIMIT || { fail "the run did not end"; return; }
    # Closed as by its close box, so that it let go of the board itself
    # before the rig went.
    grep -q '^run-utility: Quorvel_Utility ended' "$1" || fail "the utility was not closed"
    run_status
}

close() {
    start_run "$1" DISPLAY="$DISPLAY"
    wait_dialog || { fail "the dialog did not come up"; return; }
    expect_running || return
    # WM_CLOSE to the dialog, as its close box sends.
    (. "$RIG/env" && "$WINE64" taskkill /im Quorvel_Utility.exe >/dev/null 2>&1)
    run_gone_within $END_LIMIT || { fail "the run did not end"; return; }
    run_status || fail "run.sh failed ($?)"
}

no_display() {
    local shot=$ROOT/build/x64/quorvel-utility.png
    rm -f "$shot"
    start_run "$1" -u DISPLAY
    for _ in $(seq $((START_LIMIT * 2))); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.5; done
    kill -0 "$run_pid" 2>/dev/null && { fail "run.sh did not end by itself"; return; }
    run_status || fail "run.sh failed ($?)"
    grep -q "screenshot saved to $shot" "$1" && [ -s "$shot" ] || fail "no screenshot at $shot"
    run_gone_within $END_LIMIT || fail "the run did not end"
}

for name in ${*:-ctrl-c-while-rig-comes-up ctrl-c close no-display}; do
    t0=$SECONDS
    case_name=$name
    declare -F "${name//-/_}" >/dev/null || { echo "run-command-test: no case $name" >&2; exit 2; }
    "${name//-/_}" "$WORK/$name.log"
    if [ $failed != 0 ]; then
        echo "run.sh said:" >&2
        sed 's/^/    /' "$WORK/$name.log" >&2
        exit 1
    fi
    echo "ok $name ($((SECONDS - t0)) s)"
done
