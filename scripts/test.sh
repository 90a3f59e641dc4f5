#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing, builds both
# arches, checks the binaries' tables, runs the codec tests natively under
# the sanitizers, then the Windows tests of both builds under Wine against
# the rig: each test as <name> (x86_64) and <name>_x86 (i686, 32-bit Wine).
# Extra arguments go to that last ctest run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests
scripts/build.sh
scripts/check-binaries.sh

ctest --test-dir build/native --output-on-failure --no-tests=error

# The rig (Wine prefix, COM port pairs, Xvfb) comes up and goes down as a
# ctest fixture; the summary line at the end is the runner's.
if why=$(scripts/x86-wine.sh check); then
  ctest --test-dir build/x64 --output-on-failure --no-tests=error "$@"
else
  rc=0
  ctest --test-dir build/x64 --output-on-failure --no-tests=error -LE x86 "$@" || rc=$?
  echo "NOTE: the x86 tests did not run: $why"
  if [ "${CI:-}" = true ]; then
    echo "FAIL: under CI the x86 tests must run"
    exit 1
  fi
  exit $rc
fi
