#!/usr/bin/env bash
# The speed bench of the whole client: the tour of bench/run_bench.cpp through scripts/run against
# the local servers, once headless and once in a window (a virtual display when there is none and
# Xvfb is installed), each with a fresh home. Prints how long the servers took to be ready, launch to
# the settled sign-in screen, sign-in to the tab frame, CPU seconds per idle minute on the sign-in
# screen and on a live stock detail, and the peak memory after the tour, with the load average
# before and after: on a shared machine the figures mean little without it.
#
#   bench/run_bench.sh [--idle SECONDS] [--headless-only | --window-only] [--maps]
#
# --maps also lists where the resident memory lies after the tour. TAVI_PROGRAM, when set, is the
# tour of another build (a copy of build/bench/run_bench made elsewhere) to measure instead of this
# tree's, which is then not built.
set -euo pipefail
cd "$(dirname "$0")/.."

idle=60
maps=()
modes=(headless window)
while [ $# -gt 0 ]; do
  case "$1" in
    --idle) idle=$2; shift 2 ;;
    --headless-only) modes=(headless); shift ;;
    --window-only) modes=(window); shift ;;
    --maps) maps=(--maps); shift ;;
    *) echo "usage: bench/run_bench.sh [--idle SECONDS] [--headless-only | --window-only] [--maps]" >&2; exit 2 ;;
  esac
done

scripts/setup
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tavi-ccache}"
export CCACHE_BASEDIR="$PWD"
program=${TAVI_PROGRAM:-}
if [ -z "$program" ]; then
  [ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j "$(nproc)" --target run_bench >/dev/null
  program=build/bench/run_bench
fi

homes=()
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  for home in "${homes[@]}"; do rm -rf "$home"; done
}
trap cleanup EXIT

echo "bench: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before, $program"
for mode in "${modes[@]}"; do
  arguments=(--idle "$idle" "${maps[@]}")
  if [ "$mode" = headless ]; then
    arguments+=(--headless)
  elif [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    if ! command -v Xvfb >/dev/null; then
      echo "bench: window: skipped (no display, and no Xvfb: apt-get install xvfb)"
      continue
    fi
    coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null; }
    xvfb=$XVFB_PID
    read -r -t 10 number <&"${XVFB[0]}"
    export DISPLAY=":$number"
  fi
  home=$(mktemp -d)
  homes+=("$home")
  echo "bench: $mode${DISPLAY:+ (display $DISPLAY)}"
  TAVI_HOME="$home" TAVI_PROGRAM="$program" scripts/run "${arguments[@]}" 2>/dev/null |
    grep -E "^(bench|run: servers ready)" | sed -e 's/^run: /bench: /' -e 's/^/  /'
done
echo "bench: load average $(cut -d' ' -f1-3 /proc/loadavg) after"
