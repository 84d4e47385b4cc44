#!/usr/bin/env bash
# Times whole processes of each program in Plix (`plix run FILE.scv main`) and in Lua 5.4
# (`lua5.4 FILE.lua`), best of N runs, checks that both print the same result and prints a table.
#
#   bench/plix-lua/run-bench.sh [PLIX_TOOL] [RUNS]
#
# PLIX_TOOL defaults to build/release/tools/plix/plix (build it with --target plix_tool on a
# Release tree); RUNS defaults to 5.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
plix="${1:-$root/build/release/tools/plix/plix}"
runs="${2:-5}"
lua="${LUA:-lua5.4}"
programs=(fib loops sort double strings)

if [ ! -x "$plix" ]; then
  echo "run-bench: no plix tool at $plix" >&2
  exit 1
fi
if ! command -v "$lua" >/dev/null; then
  echo "run-bench: $lua not found (apt-get install lua5.4)" >&2
  exit 1
fi

now_ns() { date +%s%N; }

# best_of OUTVAR_TIME OUTVAR_RESULT COMMAND...: the fastest wall time in milliseconds (three
# decimals) over $runs runs, and the output of the last run. A failing run ends the script.
best_of() {
  local -n best_ref=$1 out_ref=$2
  shift 2
  local best=-1 start end t
  for ((r = 0; r < runs; r++)); do
    start=$(now_ns)
    out_ref="$("$@")" || { echo "run-bench: failed: $*" >&2; exit 1; }
    end=$(now_ns)
    t=$((end - start))
    if [ "$best" -lt 0 ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  best_ref=$best
}

status=0
printf '%-10s %14s %14s %8s  %s\n' program "plix (ms)" "lua (ms)" ratio result
for name in "${programs[@]}"; do
  best_of tp rp "$plix" run "$here/programs/$name.scv" main
  best_of tl rl "$lua" "$here/programs/$name.lua"
  if [ "$rp" != "$rl" ]; then
    result="MISMATCH plix=$rp lua=$rl"
    status=1
  else
    result="$rp"
  fi
  # ratio = plix time / lua time: below 1 means Plix is faster.
  awk -v n="$name" -v p="$tp" -v l="$tl" -v r="$result" \
    'BEGIN { printf "%-10s %14.3f %14.3f %8.2f  %s\n", n, p / 1e6, l / 1e6, p / l, r }'
done
exit $status
