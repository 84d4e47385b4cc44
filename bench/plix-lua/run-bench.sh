#!/usr/bin/env bash
# Times whole processes of each program in Plix (`plix run FILE.scv main`) and in Lua 5.4
# (`lua5.4 FILE.lua`), best of N runs of each (wall time and CPU time), checks that both print the
# same result and prints a table.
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

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
TIMEFORMAT='%3R %3U %3S'

# time_once WALL CPU RESULT COMMAND...: one run's wall time and CPU time (user + system) in
# milliseconds, and its output. A failing run ends the script.
# shellcheck disable=SC2034 # the results go out through the namerefs
time_once() {
  local -n wall_ref=$1 cpu_ref=$2 out_ref=$3
  shift 3
  local times real user sys
  if ! times=$({ time "$@" >"$scratch/out" 2>"$scratch/err"; } 2>&1); then
    echo "run-bench: failed: $*" >&2
    cat "$scratch/err" >&2
    exit 1
  fi
  read -r real user sys <<<"$times"
  wall_ref=$(awk -v r="$real" 'BEGIN { printf "%d", r * 1000 + 0.5 }')
  cpu_ref=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 + 0.5 }')
  out_ref="$(cat "$scratch/out")"
}

# keep_least VAR VALUE: VAR becomes VALUE when it is unset (-1) or larger.
keep_least() {
  local -n least_ref=$1
  if [ "$least_ref" -lt 0 ] || [ "$2" -lt "$least_ref" ]; then least_ref=$2; fi
}

status=0
printf '%-8s %10s %10s %7s %10s %10s %7s  %s\n' program "plix ms" "lua ms" ratio "plix cpu" "lua cpu" ratio \
  result
for name in "${programs[@]}"; do
  # The two languages take turns, so a change in the machine's load hits both alike.
  wp=-1 wl=-1 cp=-1 cl=-1 w=0 c=0 rp='' rl=''
  for ((r = 0; r < runs; r++)); do
    time_once w c rp "$plix" run "$here/programs/$name.scv" main
    keep_least wp "$w"
    keep_least cp "$c"
    time_once w c rl "$lua" "$here/programs/$name.lua"
    keep_least wl "$w"
    keep_least cl "$c"
    if [ "$rp" != "$rl" ]; then break; fi
  done
  if [ "$rp" != "$rl" ]; then
    result="MISMATCH plix=$rp lua=$rl"
    status=1
  else
    result="$rp"
  fi
  # ratio = plix time / lua time: below 1 means Plix is faster.
  awk -v n="$name" -v wp="$wp" -v wl="$wl" -v cp="$cp" -v cl="$cl" -v r="$result" \
    'function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
     BEGIN { printf "%-8s %10d %10d %7s %10d %10d %7s  %s\n", n, wp, wl, ratio(wp, wl), cp, cl, ratio(cp, cl), r }'
done
exit $status
