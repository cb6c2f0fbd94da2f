#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a fixed time on a copy of its
# seed corpus, so the tree stays clean; the tests' drop files (tests/testdata)
# are extra seeds for the drop-file target. Fails when any target finds something (a crash, a leak, a
# time-out, a broken check); the input that found it is kept, and shown in hex.
#
#   fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]}" && pwd)"
seconds="${2:-20}"
shift $(($# < 2 ? $# : 2))
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(config_fuzz dropfile_fuzz listfile_fuzz call_fuzz line_fuzz telnet_codec_fuzz
    import_fuzz)
fi

fixtures="$here/../tests/testdata"
work="$(mktemp -d -t door-fuzz.XXXXXX)"
failed=0

for target in "${targets[@]}"; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  cp "$here/corpus/$target/"* "$corpus/"
  seeds=()
  if [ "$target" = dropfile_fuzz ] && [ -d "$fixtures" ]; then
    seeds+=("$fixtures")
  fi
  echo "== $target, ${seconds}s"
  if ! (cd "$work" && "$build/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target-" \
    "$corpus" "${seeds[@]}" >"$work/$target.log" 2>&1); then
    failed=1
    tail -n 60 "$work/$target.log"
    for found in "$work/$target-"*; do
      [ -e "$found" ] || continue
      echo "-- $found"
      od -An -tx1 -v "$found" | head -n 64
    done
    continue
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$target.log" || tail -n 3 "$work/$target.log"
done

if [ "$failed" -ne 0 ]; then
  echo "fuzzing found something; inputs and logs are in $work" >&2
  exit 1
fi
rm -rf "$work"
