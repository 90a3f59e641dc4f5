#!/usr/bin/env bash
# Installs the Debian packages that are missing (run as root, or with sudo).
#
#   install-deps.sh           what the run command needs: the x86_64 build,
#                             the rig, the simulator and the utility
#   install-deps.sh --tests   also the i686 build, the native sanitizer and
#                             fuzz builds, and 32-bit Wine for the i686
#                             build's tests (scripts/x86-wine.sh enable)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build python3 llvm-14
  g++-mingw-w64-x86-64-posix
  googletest
  wine wine64 fonts-wine socat procps
  xvfb x11-apps x11-utils imagemagick
)
tests=0
case "${1:-}" in
  "") ;;
  --tests) tests=1; packages+=(g++ binutils clang libclang-rt-14-dev g++-mingw-w64-i686-posix) ;;
  *) sed -n '2,8p' "$0" >&2; exit 2 ;;
esac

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
if [ "$tests" = 1 ]; then
  scripts/x86-wine.sh enable || echo "x86: 32-bit Windows programs are not enabled; the x86 tests cannot run here" >&2
fi
