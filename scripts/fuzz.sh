#!/usr/bin/env bash
# Fuzzes the frame decoder (tests/native/fuzz_decode_frame.cpp) against its
# independent reference, built with the sanitizers (preset fuzz); CI runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

# The decoder's fuzz target: one libFuzzer job per core for a minute, then,
# on a machine too slow for that, more rounds until 10 million inputs ran in
# all. A job that fails or logs any sanitizer report fails the run.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_decode_frame
mkdir -p build/fuzz/corpus
fuzz_jobs=$(nproc) fuzz_target=10000000 fuzz_runs=0 fuzz_start=$(date +%s)
fuzz_limit=-max_total_time=60
while [ "$fuzz_runs" -lt "$fuzz_target" ]; do
  rm -f build/fuzz/fuzz-*.log
  fuzz_status=0
  (cd build/fuzz && exec tests/native/fuzz_decode_frame -jobs="$fuzz_jobs" -workers="$fuzz_jobs" \
     "$fuzz_limit" -max_len=1100 -print_final_stats=1 corpus >fuzz.log 2>&1) || fuzz_status=$?
  fuzz_stats=$(awk '/^stat::number_of_executed_units:/ { n++; s += $2 } END { print n + 0, s + 0 }' \
               build/fuzz/fuzz-*.log 2>/dev/null) || true
  read -r fuzz_done fuzz_round <<<"$fuzz_stats"
  if [ "$fuzz_status" -ne 0 ] || [ "$fuzz_done" -ne "$fuzz_jobs" ] ||
     grep -Eq 'ERROR: (libFuzzer|[A-Za-z]*Sanitizer)|runtime error:' build/fuzz/fuzz-*.log; then
    cat build/fuzz/fuzz.log
    echo "FAIL: fuzz_decode_frame (exit $fuzz_status, $fuzz_done of $fuzz_jobs jobs finished); logs in build/fuzz" >&2
    exit 1
  fi
  fuzz_runs=$((fuzz_runs + fuzz_round))
  fuzz_limit=-runs=$(( (fuzz_target - fuzz_runs + fuzz_jobs - 1) / fuzz_jobs ))
done
echo "fuzz_decode_frame: $fuzz_runs inputs on $fuzz_jobs cores in $(( $(date +%s) - fuzz_start )) s"
