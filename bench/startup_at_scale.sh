#!/usr/bin/env bash
# The application's start at scale, on one gen-tree tree (10,000,000 files by default):
#   - the first scan, in serving mode (quorvanta-headless --root TREE, persisting): seconds until its
#     first snapshot is saved, and the peak resident size of the whole run, which goes on for
#     QUORVANTA_BENCH_SETTLE seconds after that snapshot and then ends with SIGTERM (saving again);
#   - the resumed start from that snapshot (quorvanta-headless --root TREE --startup-bench), run
#     QUORVANTA_BENCH_RUNS times: its "startup:" line and the peak resident size of each run.
#
#   bench/startup_at_scale.sh [build-dir]      build-dir defaults to build-release
#
#   QUORVANTA_BENCH_FILES=10000000  files in the tree (one inode each, and about 1 GB of snapshot)
#   QUORVANTA_BENCH_DIR=$TMPDIR     where the tree and the data folder are made (else /tmp)
#   QUORVANTA_BENCH_RUNS=5          resumed starts
#   QUORVANTA_BENCH_SETTLE=40       seconds the serving run goes on after its first snapshot
set -euo pipefail
source "$(dirname "$0")/preamble.sh"

require_built quorvanta-cli quorvanta-headless
files=${QUORVANTA_BENCH_FILES:-10000000}
runs=${QUORVANTA_BENCH_RUNS:-5}
settle=${QUORVANTA_BENCH_SETTLE:-40}
base=${QUORVANTA_BENCH_DIR:-${TMPDIR:-/tmp}}

# gen-tree writes only below ~/QuorvantaTestTree*, so the run gets a home of its own; the data
# and settings folders are in it too.
work=$(mktemp -d "$base/qv-startup-bench.XXXXXX")
server=""
timer=""
cleanup() {
  [[ -n "$server" ]] && kill -TERM "$server" 2>/dev/null
  [[ -n "$timer" ]] && wait "$timer" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
tree=$HOME/QuorvantaTestTreeStartup
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
headless=$PWD/$build/quorvanta-headless

"$build/quorvanta-cli" gen-tree "$tree" --files "$files" >/dev/null
machine_line

# The first scan. /usr/bin/time measures the program it starts; the program itself gets SIGTERM.
start=$(date +%s.%N)
/usr/bin/time -f %M -o "$work/scan.kb" "$headless" --root "$tree" >/dev/null 2>&1 &
timer=$!
until server=$(pgrep -P "$timer"); do sleep 0.1; done
until compgen -G "$XDG_DATA_HOME/Quorvanta/*.idx" >/dev/null; do
  kill -0 "$server" 2>/dev/null || { echo "$bench_script: the serving run ended before its snapshot" >&2; exit 1; }
  sleep 0.5
done
snapshot=$(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $start }")
sleep "$settle"
kill -TERM "$server"
wait "$timer" || true
server=""
timer=""
echo "first scan: $files files, snapshot after $snapshot s, peak resident size $(($(tail -1 "$work/scan.kb") / 1024)) MB"

for ((r = 0; r < runs; r++)); do
  line=$(/usr/bin/time -f %M -o "$work/start.kb" "$headless" --root "$tree" --startup-bench 2>/dev/null)
  echo "$line; peak resident size $(($(tail -1 "$work/start.kb") / 1024)) MB"
done
