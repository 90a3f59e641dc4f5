#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing, builds both
# arches, checks the binaries' tables, runs the codec tests natively under
# the sanitizers, then the Windows tests under Wine against the rig.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh
scripts/check-binaries.sh

ctest --test-dir build/native --output-on-failure
# The rig (Wine prefix, COM port pairs, Xvfb) comes up and goes down as a
# ctest fixture; the summary line at the end is the runner's.
ctest --test-dir build/x64 --output-on-failure "$@"
