#!/usr/bin/env bash
# Builds the DLL, the utility and the tests for x86_64 and i686, and the
# native codec tests. Output: build/x64/bin, build/x86/bin, build/native.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in mingw64 mingw32 native; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
