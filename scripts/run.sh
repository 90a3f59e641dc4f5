#!/usr/bin/env bash
# Builds the library, the utility and the board simulator, brings up a rig
# (Wine prefix, COM port pairs, Xvfb), starts the simulator listed as the
# adapter, and runs the utility against it.
#   With DISPLAY set: the utility shows on that display until you close it.
#   Without: it runs on the rig's Xvfb; a screenshot is saved (the path is
#   printed) once the dialog has read the board, and the utility is closed.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the x86_64 build and the rig need; 32-bit Wine is for the tests only.
scripts/install-deps.sh
cmake --preset mingw64 >/dev/null
cmake --build --preset mingw64 --target Quorvel_Utility quorvel_sim

rig=build/x64/rig-run
# Armed before the rig comes up, so that a Ctrl-C while it does still takes
# down what it had started; a second Ctrl-C must not cut the taking down.
trap 'trap "" INT TERM HUP; bash tests/rig/rig.sh down "$rig"' EXIT
# A step that handles Ctrl-C itself (Wine's tools do) ends normally, and
# bash would go on to the next one: stop after it instead.
trap 'exit 130' INT
# The run shows the x86_64 utility only: its rig needs no 32-bit Wine.
bash tests/rig/rig.sh up "$rig" --x64-only

if [ -n "${DISPLAY:-}" ]; then
  bash tests/utility/run-utility.sh "$rig" build/x64/bin --display "$DISPLAY"
else
  bash tests/utility/run-utility.sh "$rig" build/x64/bin --shot build/x64/quorvel-utility.png --close
fi
