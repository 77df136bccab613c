#!/usr/bin/env bash
# The serving mode under churn: quorvanta-headless serving one gen-tree tree (persisting, local API
# on) while rounds of files come and go. Each shape "FILES:ROUNDS:PER_ROUND" is a tree of FILES
# files, then ROUNDS rounds that each make a folder of PER_ROUND files in the tree, wait until the
# index holds them (`quorvanta-cli api status`), remove the folder and wait until the index has let
# them go: ROUNDS x 2 x PER_ROUND changes. Reported before the churn (the first snapshot) and
# after it (the snapshot saved at SIGTERM): the snapshot's slots and deleted entries (snap-load)
# and its size, the server's resident size, and the p50 and p90 of QUORVANTA_BENCH_SEARCHES
# searches on the local API socket (after one `quorvanta-cli api search`, which must answer),
# each from its connection to the end of its reply. Then once more after a restart on the churned
# tree, for comparison.
#
#   bench/churn_serving.sh [build-dir]      build-dir defaults to build-release
#
#   QUORVANTA_BENCH_SHAPES="5000:20:20000 200000:25:20000"   the shapes run, in order (the second
#                                                            makes a million changes)
#   QUORVANTA_BENCH_SEARCHES=40     searches per measurement
#   QUORVANTA_BENCH_QUERY=remix     what they ask (every gen-tree file holds "remix")
#   QUORVANTA_BENCH_DIR=$TMPDIR     where the trees and data folders are made (else /tmp)
#
# A shape "moves:FILES:MINUTES" is a long run instead: a tree of FILES files, then MINUTES minutes
# of bursts (one every two seconds, QUORVANTA_BENCH_RATE changes a second on average) that make
# folders of 50-500 files, move such folders from one place of the tree to another, rename files in
# them and remove them (every file a move or removal takes counts as a change), the local API
# answering a search every few seconds. Reported: the server's resident size every
# QUORVANTA_BENCH_SAMPLE seconds and its band over the second half of the run; once the index holds
# the final tree (its live entries unchanged for five seconds), the resident size then and after QUORVANTA_BENCH_IDLE seconds without changes
# (with the last memory breakdown the server wrote, which it writes when QUORVANTA_VERBOSE is set);
# then the same for a fresh start on the final tree (its snapshot removed, so it scans), with its
# peak; and last a restart that resumes the churned run's snapshot.
#
# A shape "deletes:FILES:MINUTES" runs the same way and reports the same, but most of its changes
# make and remove whole folders (one in ten a move), so that the deleted entries pass the
# compaction's share of the index several times within a run of minutes (at 1000 changes a second
# on a 200,000-file tree, about once every three minutes).
#
#   QUORVANTA_BENCH_RATE=380        changes a second in the moves and deletes shapes
#   QUORVANTA_BENCH_IDLE=60         seconds without changes before the idle figures
#   QUORVANTA_BENCH_SAMPLE=30       seconds between resident sizes during the run
set -euo pipefail
source "$(dirname "$0")/preamble.sh"

serving_bench
shapes=${QUORVANTA_BENCH_SHAPES:-"5000:20:20000 200000:25:20000"}
searches=${QUORVANTA_BENCH_SEARCHES:-40}
query=${QUORVANTA_BENCH_QUERY:-remix}
rate=${QUORVANTA_BENCH_RATE:-380}
idle=${QUORVANTA_BENCH_IDLE:-60}
sample=${QUORVANTA_BENCH_SAMPLE:-30}

# Requests to the server's socket, the answer on standard output: "status" (the live entries;
# none while a volume scans), or "search N" for N timed searches of $query (their p50 and p90 in
# ms, from the request's connection to the end of its reply: the tool's own start, which is long
# on a busy machine, is left out).
api() {
  python3 - "$XDG_DATA_HOME/Quorvanta/api.sock" "$query" "$@" <<'PY'
import sys, time
sys.path.insert(0, "bench")
import serving_api
path, query, op = sys.argv[1], sys.argv[2], sys.argv[3]
def ask(request):
    return serving_api.ask(path, request)
try:
    if op == "status":
        entries = serving_api.live_entries(path)
        if entries is None:
            sys.exit(1)
        print(entries)
    else:
        times = []
        for _ in range(int(sys.argv[4])):
            t = time.perf_counter()
            reply = ask({"op": "search", "query": query, "limit": 50})
            times.append((time.perf_counter() - t) * 1000)
            if not reply.get("ok"):
                sys.exit("search failed: %s" % reply)
        times.sort()
        print("p50 %.1f ms, p90 %.1f ms" % (times[len(times) // 2], times[int(len(times) * 0.9)]))
except (OSError, ValueError, KeyError):
    sys.exit(1)
PY
}

# The live entries the server's index holds; empty while it does not answer or scans.
entries() { api status 2>/dev/null || true; }

# Waits until the live entries satisfy the test given ("-ge N", "-le N").
wait_entries() {
  local n
  while :; do
    kill -0 "$server" 2>/dev/null || { echo "$bench_script: the server ended" >&2; exit 1; }
    n=$(entries)
    [[ -n "$n" ]] && [ "$n" "$1" "$2" ] && return 0
    sleep 0.2
  done
}

start_server() {
  "$headless" --root "$tree" >/dev/null 2>>"$work/server.log" &
  server=$!
  until compgen -G "$XDG_DATA_HOME/Quorvanta/*.idx" >/dev/null && [[ -n "$(entries)" ]]; do
    kill -0 "$server" 2>/dev/null || { echo "$bench_script: the server ended before it served" >&2; exit 1; }
    sleep 0.2
  done
}

stop_server() {
  kill -TERM "$server"
  wait "$server" || true
  server=""
}

rss_mb() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$server/status"; }
peak_mb() { awk '/^VmHWM/ { printf "%.1f", $2 / 1024 }' "/proc/$server/status"; }

# The last memory breakdown the server wrote (verbose only), or nothing.
breakdown() { grep '^memory' "$work/server.log" | tail -1 || true; }

# "p50 X ms, p90 Y ms" of the timed searches, after one through the tool (which must answer).
search_times() {
  "$cli" api search "$query" --limit 50 >/dev/null
  api search "$searches"
}

# "slots S, deleted D, snapshot Z MB" of the volume's snapshot file.
snapshot_line() {
  local file line
  file=$(compgen -G "$XDG_DATA_HOME/Quorvanta/*.idx" | head -1)
  line=$("$cli" snap-load "$file" --query "$query")
  echo "slots $(grep -o 'entries=[0-9]*' <<<"$line" | cut -d= -f2)," \
       "deleted $(grep -o 'tombstones=[0-9]*' <<<"$line" | cut -d= -f2)," \
       "snapshot $(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1048576 }') MB"
}

# A home of its own for one shape, with a gen-tree tree of $1 files in it: gen-tree writes only below
# ~/QuorvantaTestTree*, so the run gets a home with the data and settings folders, and the local
# API switched on.
make_home() { serving_home churn "$1"; }

# The entries of the tree on disk (the root included), as the index counts them once it holds it.
tree_entries() { find "$tree" | wc -l; }

# Waits until the index has taken in the changes: its live entries unchanged for five seconds.
wait_settled() {
  local n last="" same=0
  while ((same < 5)); do
    kill -0 "$server" 2>/dev/null || { echo "$bench_script: the server ended" >&2; exit 1; }
    n=$(entries)
    if [[ -n "$n" && "$n" == "$last" ]]; then same=$((same + 1)); else same=0; fi
    last=$n
    sleep 1
  done
}

# Makes, moves, renames and removes folders of 50-500 files below the tree's "churn" folder for
# $1 minutes at $2 changes a second, in bursts every two seconds, asking the local API for a search
# every few seconds; every $3 seconds prints "rss" and the server's resident size in MB (from
# /proc/$4/status) to standard output. With $5 "deletes", whole folders are made and removed and
# one change in ten is a move. Ends with the tree as it is then.
move_churn() {
  python3 - "$tree/churn" "$1" "$2" "$3" "$4" "$XDG_DATA_HOME/Quorvanta/api.sock" "$query" "$5" <<'PY'
import os, random, shutil, sys, time
sys.path.insert(0, "bench")
import serving_api
top, minutes, rate, sample, pid, sock, query, mix = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), \
    float(sys.argv[4]), sys.argv[5], sys.argv[6], sys.argv[7], sys.argv[8]
random.seed(7)
shelves = [os.path.join(top, "shelf %d" % i) for i in range(24)]
for shelf in shelves:
    os.makedirs(shelf, exist_ok=True)
folders = {}  # path -> files in it
made = 0
def rss():
    with open("/proc/%s/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS"):
                return int(line.split()[1]) / 1024
def search():
    try:
        serving_api.ask(sock, {"op": "search", "query": query, "limit": 50})
    except (OSError, ValueError):
        pass
def create():
    global made
    made += 1
    path = os.path.join(random.choice(shelves), "batch %d" % made)
    n = random.randint(50, 500)
    os.mkdir(path)
    for i in range(n):
        open(os.path.join(path, "item %d of batch %d.txt" % (i, made)), "w").close()
    folders[path] = n
    return n
def move():
    path = random.choice(list(folders))
    to = os.path.join(random.choice(shelves), os.path.basename(path) + " moved")
    if os.path.exists(to):
        return 0
    os.rename(path, to)
    folders[to] = folders.pop(path)
    return folders[to]
def rename():
    path = random.choice(list(folders))
    names = os.listdir(path)
    for name in random.sample(names, min(5, len(names))):
        os.rename(os.path.join(path, name), os.path.join(path, "renamed " + name))
    return min(5, len(names))
def remove():
    path = random.choice(list(folders))
    shutil.rmtree(path)
    return folders.pop(path)
start = time.monotonic()
end = start + minutes * 60
next_sample = start + sample
next_burst = start
budget = 0.0
while time.monotonic() < end:
    now = time.monotonic()
    if now >= next_sample:
        print("rss %.0f %.1f" % (now - start, rss()), flush=True)
        next_sample += sample
    if now < next_burst:
        time.sleep(min(next_burst, next_sample) - now)
        continue
    budget += 2 * rate
    next_burst += 2
    while budget > 0:
        held = sum(folders.values())
        roll = random.random()
        if mix == "deletes":
            if len(folders) < 8 or (roll < 0.45 and held < 30000):
                budget -= create()
            elif roll < 0.9:
                budget -= remove()
            else:
                budget -= move()
        elif len(folders) < 8 or (held < 20000 and roll < 0.35):
            budget -= create()
        elif roll < 0.35 or held > 30000:
            budget -= remove()
        elif roll < 0.8:
            budget -= move()
        else:
            budget -= rename()
    search()
print("rss %.0f %.1f" % (time.monotonic() - start, rss()), flush=True)
PY
}

# The moves shape ($3 "moves") or the deletes shape ($3 "deletes"): $1 files, $2 minutes.
run_moves() {
  local files=$1 minutes=$2 mix=$3 trace band lines
  make_home "$files"
  export QUORVANTA_VERBOSE=1
  start_server
  if [[ $mix == deletes ]]; then
    echo "shape deletes, $files files, $minutes min of folders of 50-500 files made and removed (one change in ten a move) at $rate changes/s:"
  else
    echo "shape moves, $files files, $minutes min of folders of 50-500 files made, moved, renamed and removed at $rate changes/s:"
  fi
  echo "  before: $(snapshot_line), resident $(rss_mb) MB, search $(search_times)"
  trace=$(move_churn "$minutes" "$rate" "$sample" "$server" "$mix")
  lines=$(wc -l <<<"$trace")
  band=$(tail -n $((lines / 2)) <<<"$trace" | awk 'NR == 1 || $3 < lo { lo = $3 } $3 > hi { hi = $3 } END { printf "%.0f-%.0f", lo, hi }')
  echo "  resident during the run (s: MB): $(awk '{ printf "%s%s: %s", sep, $2, $3; sep = ", " }' <<<"$trace")"
  echo "  band over its second half: $band MB"
  wait_settled
  echo "  settled on $(entries) entries (the tree holds $(tree_entries)): resident $(rss_mb) MB, search $(search_times)"
  sleep "$idle"
  echo "  after $idle s idle: resident $(rss_mb) MB, search $(search_times)"
  echo "    $(breakdown)"
  echo "  compactions: $(grep -c '^memory after a compaction' "$work/server.log" || true)"
  stop_server
  echo "  saved: $(snapshot_line)"
  mv "$XDG_DATA_HOME/Quorvanta" "$work/churned-data"
  mkdir -p "$XDG_DATA_HOME/Quorvanta"
  : >"$work/server.log"
  start_server
  wait_settled
  echo "  fresh start on the final tree: resident $(rss_mb) MB (peak $(peak_mb) MB), search $(search_times)"
  sleep "$idle"
  echo "  fresh start after $idle s idle: resident $(rss_mb) MB, search $(search_times)"
  echo "    $(breakdown)"
  stop_server
  rm -rf "$XDG_DATA_HOME/Quorvanta"
  mv "$work/churned-data" "$XDG_DATA_HOME/Quorvanta"
  : >"$work/server.log"
  start_server
  wait_settled
  echo "  restarted from the churned snapshot: resident $(rss_mb) MB (peak $(peak_mb) MB), search $(search_times)"
  stop_server
  unset QUORVANTA_VERBOSE
  rm -rf "$work"
  work=""
}

machine_line
for shape in $shapes; do
  if [[ $shape == moves:* || $shape == deletes:* ]]; then
    IFS=: read -r mix files minutes <<<"$shape"
    run_moves "$files" "$minutes" "$mix"
    continue
  fi
  IFS=: read -r files rounds per_round <<<"$shape"
  make_home "$files"

  start_server
  live=$(entries)
  echo "shape $files files, $rounds rounds of $per_round files made and removed:"
  echo "  before: $(snapshot_line), resident $(rss_mb) MB, search $(search_times)"
  begin=$(date +%s)
  for ((r = 0; r < rounds; r++)); do
    mkdir "$tree/churn"
    (cd "$tree/churn" && seq -f "churn file %g.txt" 1 "$per_round" | xargs -d '\n' touch)
    wait_entries -ge $((live + per_round))
    rm -rf "$tree/churn"
    wait_entries -le "$live"
  done
  seconds=$(($(date +%s) - begin))
  rss=$(rss_mb)
  times=$(search_times)
  stop_server
  echo "  after $seconds s of churn: $(snapshot_line), resident $rss MB, search $times"
  # The restart resumes or rescans; its snapshot line is that of the file it saves when it ends.
  start_server
  wait_entries -ge "$live"
  rss=$(rss_mb)
  times=$(search_times)
  stop_server
  echo "  restarted: $(snapshot_line), resident $rss MB, search $times"
  rm -rf "$work"
  work=""
done
