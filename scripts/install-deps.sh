#!/usr/bin/env bash
# Installs the Debian packages that the build, the rig and the tests need,
# then enables 32-bit Windows programs for the i686 build's tests
# (scripts/x86-wine.sh). Installs nothing that is present already.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ binutils clang libclang-rt-14-dev llvm-14 python3
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  googletest
  wine wine64 fonts-wine socat procps
  xvfb x11-apps x11-utils imagemagick
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

# Without 32-bit Wine the 64-bit build still runs; scripts/test.sh then says
# that the x86 tests did not run (and fails under CI).
scripts/x86-wine.sh enable || echo "x86: 32-bit Windows programs are not enabled; the x86 tests cannot run here" >&2
