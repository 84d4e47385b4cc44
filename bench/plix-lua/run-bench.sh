#!/usr/bin/env bash
# Times whole processes of each program in Plix (`plix run FILE.scv main`), in Lua 5.4
# (`lua5.4 FILE.lua`) and in LuaJIT with its compiler off (`luajit -joff FILE.lua`), the three
# taking turns N times, checks that all print the same result and prints, per program, the
# median CPU time (user + system) of each and the median of the paired ratios plix / lua and
# plix / luajit (below 1: Plix is faster).
#
#   bench/plix-lua/run-bench.sh [PLIX_TOOL] [RUNS] [PROGRAM...]
#
# PLIX_TOOL defaults to build/release/tools/plix/plix (build it with --target plix_tool on a
# Release tree); RUNS defaults to 7. PLIX_FLAGS passes options to `plix run` (e.g. --no-optimise).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
plix="${1:-$root/build/release/tools/plix/plix}"
runs="${2:-7}"
shift $(($# > 2 ? 2 : $#))
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(calls sieve matrix double structs branchy args strings)
lua="${LUA:-lua5.4}"
luajit="${LUAJIT:-luajit}"
read -r -a plix_flags <<<"${PLIX_FLAGS:-}"

if [ ! -x "$plix" ]; then
  echo "run-bench: no plix tool at $plix" >&2
  exit 1
fi
for tool in "$lua" "$luajit"; do
  if ! command -v "$tool" >/dev/null; then
    echo "run-bench: $tool not found (scripts/deps installs it)" >&2
    exit 1
  fi
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
TIMEFORMAT='%3U %3S'

# cpu_once CPU RESULT COMMAND...: one run's CPU time (user + system) in milliseconds and its
# output. A failing run ends the script.
# shellcheck disable=SC2034 # the results go out through the namerefs
cpu_once() {
  local -n cpu_ref=$1 out_ref=$2
  shift 2
  local times user sys
  if ! times=$({ time "$@" >"$scratch/out" 2>"$scratch/err"; } 2>&1); then
    echo "run-bench: failed: $*" >&2
    cat "$scratch/err" >&2
    exit 1
  fi
  read -r user sys <<<"$times"
  cpu_ref=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 + 0.5 }')
  out_ref="$(cat "$scratch/out")"
}

# median VALUE...: the middle value (the mean of the two middle ones for an even count).
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

status=0
printf '%-8s %9s %9s %9s %8s %8s  %s\n' program "plix ms" "lua ms" "jit ms" "p/lua" "p/jit" result
for name in "${programs[@]}"; do
  # The three take turns, so a change in the machine's load hits all alike; each ratio is taken
  # within one turn.
  tp=() tl=() tj=() rl=() rj=() result=''
  for ((r = 0; r < runs; r++)); do
    cpu_once cp op "$plix" run "${plix_flags[@]}" "$here/programs/$name.scv" main
    cpu_once cl ol "$lua" "$here/programs/$name.lua"
    cpu_once cj oj "$luajit" -joff "$here/programs/$name.lua"
    if [ "$op" != "$ol" ] || [ "$op" != "$oj" ]; then
      result="MISMATCH plix=$op lua=$ol luajit=$oj"
      status=1
      break
    fi
    result="$op"
    tp+=("$cp") tl+=("$cl") tj+=("$cj")
    rl+=("$(awk -v a="$cp" -v b="$cl" 'BEGIN { print (b > 0 ? a / b : 0) }')")
    rj+=("$(awk -v a="$cp" -v b="$cj" 'BEGIN { print (b > 0 ? a / b : 0) }')")
  done
  if [ ${#tp[@]} -eq 0 ]; then
    printf '%-8s %s\n' "$name" "$result"
    continue
  fi
  printf '%-8s %9s %9s %9s %8.2f %8.2f  %s\n' "$name" "$(median "${tp[@]}")" "$(median "${tl[@]}")" \
    "$(median "${tj[@]}")" "$(median "${rl[@]}")" "$(median "${rj[@]}")" "$result"
done
exit $status
