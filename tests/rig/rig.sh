#!/bin/bash
# The test rig: a private Wine prefix, socat pty pairs mapped as COM ports,
# and an Xvfb display.
#
#   rig.sh up <rigdir> [--x64-only]       (re)start the rig, write <rigdir>/env;
#                                         --x64-only: for 64-bit programs
#                                         alone, no 32-bit Wine needed
#   rig.sh down <rigdir>                  stop everything; safe to repeat;
#                                         exits 1, naming them, if processes
#                                         of the rig were still left (it
#                                         ends them)
#   rig.sh kill-pair <rigdir> COMn        end the socat of the pair holding COMn
#   rig.sh restore-pair <rigdir> COMn     start that pair again
#   rig.sh status <rigdir>                list what runs
#
# Pairs, library side <-> simulator side (keep in step with RigPorts.h):
#   COM5<->COM15  COM6<->COM16  COM9<->COM19  COM12<->COM22
# COM7 is never mapped, so that it names a port that fails to open.
set -u

PAIRS="5:15 6:16 9:19 12:22"
WINE64=/usr/lib/wine/wine64
# Wine's 32-bit loader (package wine32:i386), for the i686 build's programs.
WINE32=/usr/lib/wine/wine
# Debian's wrapper: runs wineserver64 with -p0, so a server ends with its
# last program; -k and -w act on $WINEPREFIX.
WINESERVER=/usr/lib/wine/wineserver
TEST_BUS=QVLRIG
SCRIPT_PATH=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")

die() { echo "rig: $*" >&2; exit 1; }

usage() {
    sed -n '2,14p' "$SCRIPT_PATH" >&2
    exit 2
}

[ $# -ge 2 ] || usage
cmd=$1
mkdir -p "$2" || die "cannot create $2"
RIG=$(cd "$2" && pwd)
PREFIX=$RIG/prefix
RUN=$RIG/run
LOG=$RIG/log
PTY=$RIG/pty

export WINEPREFIX=$PREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Port number of the pair that holds COM port $1 (either side) -> "lib:sim".
pair_of() {
    local n=${1#[Cc][Oo][Mm]} p
    for p in $PAIRS; do
        if [ "${p%:*}" = "$n" ] || [ "${p#*:}" = "$n" ]; then
            echo "$p"
            return 0
        fi
    done
    return 1
}

# A killed process that nobody reaps stays a zombie; that counts as ended.
alive() {
    local state
    [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null || return 1
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' /proc/"$1"/status 2>/dev/null)
    [ "$state" != Z ] && [ -n "$state" ]
}

# Kill the process whose pid is in file $1 (if it is still the one we started:
# its command name must be $2), wait for it, remove the file.
kill_pidfile() {
    local file=$1 name=$2 pid comm i
    [ -f "$file" ] || return 0
    pid=$(cat "$file" 2>/dev/null)
    if alive "$pid"; then
        comm=$(cat /proc/"$pid"/comm 2>/dev/null)
        if [ "$comm" = "$name" ]; then
            kill "$pid" 2>/dev/null
            for i in $(seq 50); do alive "$pid" || break; sleep 0.1; done
            alive "$pid" && kill -9 "$pid" 2>/dev/null
        fi
    fi
    rm -f "$file"
}

start_pair() {
    local p=$1 a=${1%:*} b=${1#*:} i
    kill_pidfile "$RUN/socat-com$a.pid" socat
    rm -f "$PTY/com$a" "$PTY/com$b"
    # sh writes its own pid and then becomes socat, so the pid file is right
    # whether or not setsid had to fork.
    setsid sh -c 'echo $$ > "$1"; shift; exec "$@"' sh "$RUN/socat-com$a.pid" \
        socat -d pty,raw,echo=0,link="$PTY/com$a" pty,raw,echo=0,link="$PTY/com$b" \
        </dev/null >>"$LOG/socat-com$a.log" 2>&1 &
    for i in $(seq 100); do
        [ -e "$PTY/com$a" ] && [ -e "$PTY/com$b" ] && return 0
        sleep 0.05
    done
    die "socat pair COM$a<->COM$b did not come up (see $LOG/socat-com$a.log)"
}

stop_pair() {
    local a=${1%:*} b=${1#*:}
    kill_pidfile "$RUN/socat-com$a.pid" socat
    rm -f "$PTY/com$a" "$PTY/com$b"
}

# Wine numbers the host's serial devices COM1, COM2, ... in the order of
# /dev/ttyS0.., /dev/ttyUSB0.., /dev/ttyACM0.. (each run while it exists) and
# remakes their links on every start, over ours if the numbers meet.
check_host_ports() {
    local pattern n count=0 p
    for pattern in /dev/ttyS /dev/ttyUSB /dev/ttyACM; do
        n=0
        while [ -e "$pattern$n" ]; do n=$((n + 1)); done
        count=$((count + n))
    done
    for p in $PAIRS; do
        [ "${p%:*}" -le "$count" ] && die "Wine maps $count host serial devices as COM1..COM$count, over the rig's COM${p%:*}"
    done
    [ 7 -le "$count" ] && echo "rig: warning: COM7 names a host serial device here" >&2
    return 0
}

map_ports() {
    local p n f reg=$RUN/rig.reg
    # Drop adapter entries that a crashed test left; this start of Wine also
    # makes the links for the host's serial devices, which go next.
    {
        printf 'REGEDIT4\r\n\r\n'
        printf '[-HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\%s]\r\n\r\n' "$TEST_BUS"
        # No window manager runs: unmanaged windows spare the X11 driver's
        # wait for one, about 2 s at every window that closes.
        printf '[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n\r\n'
        # The dialog font on the metrics of the templates (use_wine_fonts).
        printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
        printf '"MS Shell Dlg"="MS Sans Serif"\r\n\r\n'
    } >"$reg"
    "$WINE64" regedit /S "$reg" </dev/null >>"$LOG/wine.log" 2>&1 \
        || die "regedit failed (see $LOG/wine.log)"
    "$WINESERVER" -w </dev/null >>"$LOG/wine.log" 2>&1
    for f in "$PREFIX"/dosdevices/com*; do
        [ -L "$f" ] && rm -f "$f"
    done
    # A link whose pty is gone (pair killed) fails to open like an absent
    # port, which is what the tests want.
    for p in $PAIRS; do
        for n in ${p%:*} ${p#*:}; do
            ln -s "$PTY/com$n" "$PREFIX/dosdevices/com$n"
        done
    done
}

start_xvfb() {
    local i disp=""
    rm -f "$RUN/xvfb.display"
    # -displayfd picks a free display and writes its number once it listens.
    setsid sh -c 'echo $$ > "$1"; shift; exec "$@" 3>"$0"' "$RUN/xvfb.display" "$RUN/xvfb.pid" \
        Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp \
        </dev/null >>"$LOG/xvfb.log" 2>&1 &
    for i in $(seq 100); do
        disp=$(tr -dc "0-9" 2>/dev/null <"$RUN/xvfb.display")
        [ -n "$disp" ] && break
        sleep 0.1
    done
    [ -n "$disp" ] || die "Xvfb did not start (see $LOG/xvfb.log)"
    echo ":$disp"
}

write_env() {
    local display=$1
    cat >"$RIG/env.tmp" <<EOF
export WINEPREFIX='$PREFIX'
export WINEDEBUG='-all'
export WINEDLLOVERRIDES='mscoree,mshtml='
export DISPLAY='$display'
export QVL_RIG_DIR='$RIG'
export QVL_RIG_SCRIPT='$SCRIPT_PATH'
EOF
    mv "$RIG/env.tmp" "$RIG/env"
}

# wineboot fills windows/syswow64 (the 32-bit system DLLs) only when 32-bit
# Wine works as it makes the prefix; in a prefix made before, every 32-bit
# program fails to load kernel32.dll.
check_wow64() {
    [ "$x64_only" = 1 ] && return 0
    if [ ! -x "$WINE32" ]; then
        echo "rig: warning: 32-bit Wine ($WINE32) is missing: only 64-bit programs run in this rig (see scripts/x86-wine.sh)" >&2
        return 0
    fi
    [ -f "$PREFIX/drive_c/windows/syswow64/kernel32.dll" ] ||
        die "the prefix $PREFIX has an empty windows/syswow64: it was made before 32-bit Wine worked here, so 32-bit programs cannot run in it; delete $PREFIX and bring the rig up again"
}

# Parent of process $1, failing at init or once the process is gone.
parent_of() {
    local ppid
    ppid=$(awk '/^PPid:/ {print $2}' /proc/"$1"/status 2>/dev/null)
    [ "${ppid:-0}" -gt 1 ] && echo "$ppid"
}

# "pid name" of each live process that still belongs to the rig: those its
# pid files named ($1: "pid:name" words, read before the files went) if they
# are still the ones we started, and every process whose environment names
# the rig's prefix. This script, its children and its callers do not count:
# they carry the prefix too when a caller had sourced the rig's env.
rig_procs() {
    local own=" $$ " pid p comm
    p=$$
    while p=$(parent_of "$p"); do own+="$p "; done
    {
        for p in $1; do
            [ "$(cat /proc/"${p%%:*}"/comm 2>/dev/null)" = "${p#*:}" ] && echo "${p%%:*}"
        done
        grep -lsxzF "WINEPREFIX=$PREFIX" /proc/[0-9]*/environ | cut -d/ -f3
    } | sort -un | while read -r pid; do
        [[ $own == *" $pid "* ]] && continue
        alive "$pid" || continue
        # A child of this script (this very pipeline) is no leftover.
        p=$pid
        while p=$(parent_of "$p"); do
            [ "$p" = $$ ] && continue 2
        done
        comm=$(cat /proc/"$pid"/comm 2>/dev/null) || continue
        echo "$pid $comm"
    done
}

# Waits up to $2 seconds until none of the processes listed in $1 lives.
procs_gone_within() {
    local pid i
    for i in $(seq $(($2 * 10))); do
        for pid in $(echo "$1" | cut -d' ' -f1); do
            alive "$pid" && { sleep 0.1; continue 2; }
        done
        return 0
    done
    return 1
}

do_down() {
    local p pidfiles="" left
    for p in $PAIRS; do
        pidfiles+=" $(cat "$RUN/socat-com${p%:*}.pid" 2>/dev/null):socat"
    done
    pidfiles+=" $(cat "$RUN/xvfb.pid" 2>/dev/null):Xvfb"
    for p in $PAIRS; do stop_pair "$p"; done
    kill_pidfile "$RUN/xvfb.pid" Xvfb
    rm -f "$RUN/xvfb.display" "$RIG/env"
    if [ -d "$PREFIX" ]; then
        "$WINESERVER" -k </dev/null >>"$LOG/wine.log" 2>&1
        "$WINESERVER" -w </dev/null >>"$LOG/wine.log" 2>&1
    fi
    # Wine's own processes end a moment after their server; whatever is
    # left after that is a leak: end it, and fail so that it is seen.
    local until=$((SECONDS + 5))
    left=$(rig_procs "$pidfiles")
    while [ -n "$left" ] && [ $SECONDS -lt $until ]; do
        sleep 0.2
        left=$(rig_procs "$pidfiles")
    done
    [ -z "$left" ] && return 0
    echo "rig: still running after the rig went down:" >&2
    echo "$left" | sed 's/^/rig:   /' >&2
    kill $(echo "$left" | cut -d' ' -f1) 2>/dev/null
    procs_gone_within "$left" 5 || kill -9 $(echo "$left" | cut -d' ' -f1) 2>/dev/null
    procs_gone_within "$left" 5 || echo "rig: some of them did not end even by SIGKILL" >&2
    return 1
}

# This Wine build does not look in the directory where Debian's fonts-wine
# puts Wine's own fonts: without them the caption buttons lack Marlett and
# draw as letters, and "MS Shell Dlg" falls back to another sans. Copied into
# the prefix they are found. map_ports then maps "MS Shell Dlg" to their MS
# Sans Serif (Windows maps it to Microsoft Sans Serif, of the same metrics),
# on which the dialog templates were laid out: under Wine's wider Tahoma
# their labels wrap.
WINE_FONTS=/usr/share/wine/fonts
use_wine_fonts() {
    [ -f "$WINE_FONTS/marlett.ttf" ] || die "Wine's fonts are not in $WINE_FONTS (install fonts-wine)"
    cp -pu "$WINE_FONTS"/* "$PREFIX/drive_c/windows/Fonts/" || die "cannot copy Wine's fonts into the prefix"
}

do_up() {
    local p display
    command -v socat >/dev/null || die "socat not installed"
    command -v Xvfb >/dev/null || die "Xvfb not installed"
    [ -x "$WINE64" ] || die "$WINE64 not found"
    check_host_ports
    mkdir -p "$RUN" "$LOG" "$PTY"
    # What an earlier rig left running is ended here; it need not stop this one.
    do_down || echo "rig: ended what an earlier rig had left running" >&2
    if [ ! -f "$PREFIX/system.reg" ]; then
        echo "rig: creating Wine prefix $PREFIX"
        "$WINE64" wineboot -i </dev/null >>"$LOG/wine.log" 2>&1 \
            || die "wineboot failed (see $LOG/wine.log)"
        "$WINESERVER" -w </dev/null >>"$LOG/wine.log" 2>&1
    fi
    check_wow64
    use_wine_fonts
    for p in $PAIRS; do start_pair "$p"; done
    map_ports
    display=$(start_xvfb) || { do_down; exit 1; }
    write_env "$display"
    echo "rig: up in $RIG (DISPLAY=$display)"
}

do_status() {
    local p pid
    for p in $PAIRS; do
        pid=$(cat "$RUN/socat-com${p%:*}.pid" 2>/dev/null)
        if alive "$pid"; then
            echo "COM${p%:*}<->COM${p#*:} socat $pid"
        else
            echo "COM${p%:*}<->COM${p#*:} down"
        fi
    done
    pid=$(cat "$RUN/xvfb.pid" 2>/dev/null)
    if alive "$pid"; then echo "Xvfb $pid $(cat "$RUN/xvfb.display" 2>/dev/null)"; else echo "Xvfb down"; fi
}

x64_only=0
case "$cmd" in
    up)
        case "${3:-}" in
            "") ;;
            --x64-only) x64_only=1 ;;
            *) usage ;;
        esac
        do_up
        ;;
    down) do_down ;;
    kill-pair|restore-pair)
        [ $# -ge 3 ] || usage
        p=$(pair_of "$3") || die "no pair holds $3"
        mkdir -p "$RUN" "$LOG" "$PTY"
        if [ "$cmd" = kill-pair ]; then stop_pair "$p"; else start_pair "$p"; fi
        ;;
    status) do_status ;;
    *) usage ;;
esac
