#!/bin/bash
# rig-down-test.sh: `rig.sh down` must find what a rig left running, end it
# and fail. A stray process here is one that no pid file names: it is the
# rig's only by the prefix in its environment. The caller carries the
# prefix too, as a shell that sourced the rig's env does, and must be spared.
set -u
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
RIG=$(mktemp -d /tmp/rig-down-test.XXXXXX)
stray=
cleanup() { [ -n "$stray" ] && kill -9 "$stray" 2>/dev/null; rm -rf "$RIG"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The caller: a shell with the rig's prefix in its environment.
down() {
    env WINEPREFIX="$RIG/prefix" sh -c 'bash "$1" down "$2"; rc=$?; exit $rc' sh "$ROOT/tests/rig/rig.sh" "$RIG" 2>"$RIG/down.err"
}

down || fail "a rig with nothing left running: down exited $? ($(cat "$RIG/down.err"))"
echo "ok nothing left: down exits 0"

# Runs, and is no zombie.
running() { local st; st=$(awk '/^State:/ {print $2}' /proc/"$1"/status 2>/dev/null); [ -n "$st" ] && [ "$st" != Z ]; }

# In a session of its own, not a child of this script, so that only the
# prefix in its environment ties it to the rig. Its TERM is ignored, so
# only the KILL that follows ends it.
( setsid env WINEPREFIX="$RIG/prefix" sh -c 'echo $$ >"$1"; trap "" TERM; exec sleep 300' sh "$RIG/stray.pid" \
    </dev/null >/dev/null 2>&1 & )
for _ in $(seq 50); do
    stray=$(cat "$RIG/stray.pid" 2>/dev/null)
    [ -n "$stray" ] && [ "$(cat /proc/"$stray"/comm 2>/dev/null)" = sleep ] && break
    sleep 0.1
done
[ "$(cat /proc/"$stray"/comm 2>/dev/null)" = sleep ] || fail "the stray process did not start"
if down; then fail "a process of the rig was left running, and down exited 0"; fi
grep -q "^rig: .*$stray sleep" "$RIG/down.err" || fail "down did not name the stray process: $(cat "$RIG/down.err")"
running "$stray" && fail "down did not end the stray process $stray"
stray=
echo "ok a stray process: down names it, ends it and exits non-zero"
