#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, ASan, UBSan) and runs each for an equal share of a bounded
# time; exits non-zero when any finds a crash, a leak, undefined behaviour or an oversized allocation.
#   zu_event_fuzz        the frame codec, on a session's input buffer
#   zu_config_fuzz       the configuration file parser, and a save of what it read
#   zu_config_post_fuzz  the body of POST /config, and the file it saves
# Usage: server/tests/fuzz/run.sh [seconds for all (default 60)] [work dir (default build/fuzz)]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-60}
work=$(mkdir -p "${2:-$root/build/fuzz}" && cd "${2:-$root/build/fuzz}" && pwd)
targets=(zu_event_fuzz zu_config_fuzz zu_config_post_fuzz)
share=$((seconds / ${#targets[@]} > 0 ? seconds / ${#targets[@]} : 1))

cmake -S "$here" -B "$work/tree" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > /dev/null
cmake --build "$work/tree" -j"$(nproc)" --target "${targets[@]}"

# Lines of "name hex" (and # comments) as files of a corpus folder.
seed_hex() {
  grep -v '^#' "$1" | while read -r name hex; do
    printf '%b' "$(sed 's/../\\x&/g' <<<"$hex")" > "$2/$name"
  done
}
for t in "${targets[@]}"; do mkdir -p "$work/corpus/$t"; done
seed_hex "$here/seeds.txt" "$work/corpus/zu_event_fuzz"
cp "$here"/config_seeds/* "$work/corpus/zu_config_fuzz/"
seed_hex "$here/config_post_seeds.txt" "$work/corpus/zu_config_post_fuzz"

# The configuration targets save a file on every run and sync it: keep their temporary files in memory.
scratch=$(mktemp -d "$([ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/nv-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=()
for t in "${targets[@]}"; do
  echo "== $t for $share s"
  TMPDIR=$scratch "$work/tree/$t" -max_total_time="$share" -print_final_stats=1 -artifact_prefix="$work/$t-" "$work/corpus/$t" 2>&1 |
    tee "$work/$t.log" || failed+=("$t")
done
echo "== executions in $share s each"
for t in "${targets[@]}"; do
  echo "$t: $(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -n1)"
done
[ ${#failed[@]} -eq 0 ] || { echo "failed: ${failed[*]} (inputs in $work/)" >&2; exit 1; }
