#!/bin/sh
# Runs every fuzz target for a while on a copy of its seed corpus.
#   tests/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]
# BUILD_DIR is a tree configured with -DWEBSAVER_FUZZ=ON (targets in
# BUILD_DIR/fuzz). Each target runs SECONDS (default 10). New corpus entries
# and every file the targets make stay in a temporary folder that is removed
# afterwards; crash, leak and timeout inputs are copied to BUILD_DIR/fuzz-findings.
# Exits non-zero when any target fails.
set -u

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
seconds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
targets="fuzz_payload fuzz_ini fuzz_effect_list fuzz_resolve fuzz_switches"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/websaver-fuzz-run.XXXXXX") || exit 2
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT INT TERM

failed=""
for target in $targets; do
  binary="$build/fuzz/$target"
  if [ ! -x "$binary" ]; then
    echo "$target: not built ($binary)" >&2
    failed="$failed $target"
    continue
  fi
  corpus="$scratch/$target/corpus"
  artifacts="$scratch/$target/artifacts"
  mkdir -p "$corpus" "$artifacts" "$scratch/$target/tmp"
  cp "$here/corpus/$target/"* "$corpus/"
  # The resolver prints a line for every refused entry: keep the target's own
  # output out of the log (libFuzzer and sanitizer reports still show).
  extra=""
  [ "$target" = fuzz_resolve ] && extra="-close_fd_mask=2"
  echo "== $target ($seconds s)"
  if TMPDIR="$scratch/$target/tmp" "$binary" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts/" -print_final_stats=1 $extra "$corpus" \
       >"$scratch/$target/log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$scratch/$target/log"
  else
    tail -n 60 "$scratch/$target/log"
    echo "$target: FAILED" >&2
    failed="$failed $target"
    mkdir -p "$build/fuzz-findings"
    cp "$artifacts/"* "$build/fuzz-findings/" 2>/dev/null && echo "inputs kept in $build/fuzz-findings" >&2
  fi
done

if [ -n "$failed" ]; then
  echo "failed:$failed" >&2
  exit 1
fi
echo "all fuzz targets passed"
