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
set -euo pipefail
source "$(dirname "$0")/preamble.sh"

require_built quorvanta-cli quorvanta-headless
shapes=${QUORVANTA_BENCH_SHAPES:-"5000:20:20000 200000:25:20000"}
searches=${QUORVANTA_BENCH_SEARCHES:-40}
query=${QUORVANTA_BENCH_QUERY:-remix}
base=${QUORVANTA_BENCH_DIR:-${TMPDIR:-/tmp}}
cli=$PWD/$build/quorvanta-cli
headless=$PWD/$build/quorvanta-headless
[[ $build == /* ]] && cli=$build/quorvanta-cli headless=$build/quorvanta-headless

work=""
server=""
cleanup() {
  [[ -n "$server" ]] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [[ -n "$work" ]] && rm -rf "$work"
  return 0
}
trap cleanup EXIT

# Requests to the server's socket, the answer on standard output: "status" (the live entries;
# none while a volume scans), or "search N" for N timed searches of $query (their p50 and p90 in
# ms, from the request's connection to the end of its reply: the tool's own start, which is long
# on a busy machine, is left out).
api() {
  python3 - "$XDG_DATA_HOME/Quorvanta/api.sock" "$query" "$@" <<'PY'
import json, socket, sys, time
path, query, op = sys.argv[1], sys.argv[2], sys.argv[3]
def ask(request):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    s.sendall((json.dumps(request) + "\n").encode())
    reply = b""
    while not reply.endswith(b"\n"):
        chunk = s.recv(1 << 16)
        if not chunk:
            break
        reply += chunk
    s.close()
    return json.loads(reply)
try:
    if op == "status":
        reply = ask({"op": "status"})
        if any(volume["scanning"] for volume in reply["volumes"]):
            sys.exit(1)
        print(reply["entries"])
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
  "$headless" --root "$tree" >/dev/null 2>&1 &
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

machine_line
for shape in $shapes; do
  IFS=: read -r files rounds per_round <<<"$shape"
  work=$(mktemp -d "$base/qv-churn-bench.XXXXXX")
  # gen-tree writes only below ~/QuorvantaTestTree*, so the run gets a home of its own, with the
  # data and settings folders, and the local API switched on.
  export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/Quorvanta"
  echo '{"localAPI": true}' >"$XDG_CONFIG_HOME/Quorvanta/settings.json"
  tree=$HOME/QuorvantaTestTreeChurn
  "$cli" gen-tree "$tree" --files "$files" >/dev/null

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
