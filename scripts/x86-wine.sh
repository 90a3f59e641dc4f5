#!/usr/bin/env bash
# 32-bit Windows programs under Wine, for the i686 build's tests.
#
#   x86-wine.sh enable   make 32-bit Windows programs run here (idempotent)
#   x86-wine.sh check    exit 0 when they can run, else say why and exit 1
#
# Wine runs 32-bit programs with its 32-bit loader (package wine32:i386), a
# 32-bit Linux program. Some kernels refuse 32-bit ELF programs ("Exec format
# error"); there the loader runs under qemu-i386, registered with
# binfmt_misc. Bookworm's qemu 7.2 cannot start Wine ("failed to map the
# shared user data"), so the emulator is the static qemu-i386 of the next
# Debian release's qemu-user package, unpacked beside the system without
# touching its packages or its sources. Setting QVL_X86_EMULATE=1 takes that
# road even on a kernel that runs 32-bit programs, to try it out.
set -euo pipefail

EMU_DIR=/usr/local/lib/quorvel-x86
QEMU=$EMU_DIR/qemu-i386
BINFMT=/proc/sys/fs/binfmt_misc
ENTRY=qemu-i386
WINE32=/usr/lib/wine/wine
# The suite whose qemu-user runs Wine's 32-bit loader (measured).
EMU_SUITE=trixie

say() { echo "x86: $*"; }
die() { echo "x86: $*" >&2; exit 1; }

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo

# A static 32-bit ELF program that exits with 42, made with the host's own
# assembler and linker: it tells whether the kernel (or a registered
# emulator) runs 32-bit programs, by trying.
probe_dir=""
probe() {
    if [ -z "$probe_dir" ]; then
        probe_dir=$(mktemp -d)
        trap 'rm -rf "$probe_dir"' EXIT
        printf '.globl _start\n_start:\n movl $1, %%eax\n movl $42, %%ebx\n int $0x80\n' >"$probe_dir/p.s"
        as --32 -o "$probe_dir/p.o" "$probe_dir/p.s" && ld -m elf_i386 -o "$probe_dir/p32" "$probe_dir/p.o" \
            || die "cannot build the 32-bit probe program (binutils missing?)"
    fi
    local rc=0
    "$probe_dir/p32" 2>/dev/null || rc=$?
    [ "$rc" -eq 42 ]
}

emulator_registered() { [ -f "$BINFMT/$ENTRY" ] && grep -qx "interpreter $QEMU" "$BINFMT/$ENTRY"; }
# A registered entry can be switched off ("disabled" on its first line).
emulator_enabled() { emulator_registered && [ "$(head -n1 "$BINFMT/$ENTRY")" = enabled ]; }

# The system's own Debian mirror, from its sources (deb822 or one-line form).
debian_mirror() {
    local uri
    uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
          grep -m1 '/debian/\?$' || true)
    [ -n "$uri" ] || uri=$(sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*\).*/\2/p' \
                              /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
                          grep -m1 '/debian/\?$' || true)
    [ -n "$uri" ] || die "no Debian mirror found in /etc/apt sources"
    echo "$uri"
}

fetch_emulator() {
    local tmp mirror opts deb
    [ -x "$QEMU" ] && { say "emulator present: $QEMU"; return 0; }
    mirror=$(debian_mirror)
    say "fetching qemu-user from Debian $EMU_SUITE (a private package list; the system's sources stay as they are)"
    tmp=$(mktemp -d)
    mkdir -p "$tmp/lists/partial" "$tmp/cache/archives/partial"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $EMU_SUITE main" >"$tmp/sources.list"
    opts=(-o Dir::Etc::sourcelist="$tmp/sources.list" -o Dir::Etc::sourceparts=-
          -o Dir::State::Lists="$tmp/lists" -o Dir::Cache="$tmp/cache" -o APT::Get::List-Cleanup=0
          -o APT::Architecture=amd64 -o APT::Architectures=amd64)
    apt-get "${opts[@]}" update -q >"$tmp/update.log" 2>&1 || { cat "$tmp/update.log" >&2; die "cannot read the $EMU_SUITE package list"; }
    (cd "$tmp" && apt-get "${opts[@]}" download -q qemu-user >"$tmp/download.log" 2>&1) \
        || { cat "$tmp/download.log" >&2; die "cannot download qemu-user from $EMU_SUITE"; }
    deb=$(ls "$tmp"/qemu-user_*.deb)
    dpkg-deb -x "$deb" "$tmp/x"
    [ -x "$tmp/x/usr/bin/qemu-i386" ] || die "$deb holds no usr/bin/qemu-i386"
    $SUDO mkdir -p "$EMU_DIR"
    $SUDO install -m 755 "$tmp/x/usr/bin/qemu-i386" "$QEMU"
    rm -rf "$tmp"
    say "emulator installed: $QEMU ($(basename "$deb"))"
}

register_emulator() {
    if [ ! -e "$BINFMT/register" ]; then
        say "mounting binfmt_misc on $BINFMT"
        $SUDO mount -t binfmt_misc binfmt_misc "$BINFMT" || die "cannot mount binfmt_misc (not root, or the kernel lacks it)"
    fi
    emulator_enabled && { say "qemu-i386 is registered for 32-bit x86 programs"; return 0; }
    if emulator_registered; then
        say "switching on the binfmt entry $ENTRY, which is registered but disabled"
        echo 1 | $SUDO tee "$BINFMT/$ENTRY" >/dev/null || die "cannot switch on $BINFMT/$ENTRY"
        return 0
    fi
    if [ -f "$BINFMT/$ENTRY" ]; then
        say "replacing the binfmt entry $ENTRY, which names another emulator"
        echo -1 | $SUDO tee "$BINFMT/$ENTRY" >/dev/null
    fi
    say "registering $QEMU for 32-bit x86 programs (binfmt_misc, flag F)"
    # ELF, 32-bit, little-endian, x86 (machine 3), executable or shared object.
    echo ":$ENTRY:M::"'\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'":"'\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'":$QEMU:F" |
        $SUDO tee "$BINFMT/register" >/dev/null || die "binfmt_misc refused the registration"
}

wine32_installed() {
    dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" && [ -x "$WINE32" ]
}

do_enable() {
    if [ "${QVL_X86_EMULATE:-0}" != 1 ] && ! emulator_enabled && probe; then
        say "the kernel runs 32-bit programs itself; no emulator needed"
    elif probe && emulator_enabled; then
        say "32-bit programs run through the registered $QEMU"
    else
        if [ "${QVL_X86_EMULATE:-0}" = 1 ]; then
            say "QVL_X86_EMULATE=1: running 32-bit programs through qemu-i386"
        else
            say "the kernel does not run 32-bit programs: bringing in qemu-i386"
        fi
        fetch_emulator
        register_emulator
        probe || die "32-bit programs still do not run after registering $QEMU"
        say "32-bit programs now run through $QEMU"
    fi
    if wine32_installed; then
        say "wine32:i386 is installed"
    else
        if ! dpkg --print-foreign-architectures | grep -qx i386; then
            say "adding the i386 package architecture"
            $SUDO dpkg --add-architecture i386
        fi
        say "installing wine32:i386"
        $SUDO apt-get update -q
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q wine32:i386
        wine32_installed || die "wine32:i386 did not install"
    fi
}

do_check() {
    probe || { echo "x86: this machine does not run 32-bit programs (no emulator registered, or its binfmt entry switched off; run scripts/x86-wine.sh enable as root)"; exit 1; }
    wine32_installed || { echo "x86: 32-bit Wine (wine32:i386, $WINE32) is not installed"; exit 1; }
}

case "${1:-}" in
    enable) do_enable ;;
    check) do_check ;;
    *) sed -n '2,5p' "$0" >&2; exit 2 ;;
esac
