#!/usr/bin/env bash
# Builds the frame codec fuzzer with clang (libFuzzer, ASan, UBSan) and runs it for a bounded time;
# exits non-zero on a crash, a leak, undefined behaviour or an oversized allocation.
# Usage: server/tests/fuzz/run.sh [seconds (default 60)] [work dir (default build/fuzz)]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
src=$root/server/src
seconds=${1:-60}
work=$(mkdir -p "${2:-$root/build/fuzz}" && cd "${2:-$root/build/fuzz}" && pwd)
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src")

# Our codec is held to the project's warnings; the host helpers it links for to_uint32 are only built.
mkdir -p "$work/obj" "$work/corpus"
for f in "$here/zu_event_fuzz.cpp" "$src/zu_event.cpp" "$src/zu_event_params.cpp" "$src/zu_msgpack.cpp"; do
  clang++ "${flags[@]}" -Wall -Wextra -Wpedantic -Werror -c "$f" -o "$work/obj/$(basename "$f").o"
done
for f in "$src/zu_utils.cpp" "$src/host/linux.cpp"; do
  clang++ "${flags[@]}" -c "$f" -o "$work/obj/$(basename "$f").o"
done
clang++ "${flags[@]}" "$work"/obj/*.o -levent_core -l:libmsgpuck.a -lX11 -o "$work/zu_event_fuzz"

grep -v '^#' "$here/seeds.txt" | while read -r name hex; do
  printf '%b' "$(sed 's/../\\x&/g' <<<"$hex")" > "$work/corpus/$name"
done
"$work/zu_event_fuzz" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus"
