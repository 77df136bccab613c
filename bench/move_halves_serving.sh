#!/usr/bin/env bash
# Whether a folder move is one change while moves keep coming: quorvanta-headless serving one
# gen-tree tree (local API on), then QUORVANTA_BENCH_ROUNDS rounds of QUORVANTA_BENCH_STEADY leaf
# folders (50 files each) moved a second for 3 s, followed by a burst of QUORVANTA_BENCH_BURST
# folder moves at once. A move keeps the number of entries, so every sample of `status` (every
# 10 ms for 4 s after each burst) that differs from the count before the first round is a moved
# folder found at both places (above) or at neither (below). Reported per round: the samples off,
# and the first few (seconds after the burst, entries off).
#
#   bench/move_halves_serving.sh [build-dir]      build-dir defaults to build-release
#
#   QUORVANTA_BENCH_FILES=200000    files of the tree
#   QUORVANTA_BENCH_ROUNDS=6        rounds
#   QUORVANTA_BENCH_STEADY=30       folder moves a second before each burst
#   QUORVANTA_BENCH_BURST=261       folder moves of each burst
#   QUORVANTA_BENCH_DIR=$TMPDIR     where the tree and data folder are made (else /tmp)
set -euo pipefail
source "$(dirname "$0")/preamble.sh"

serving_bench
files=${QUORVANTA_BENCH_FILES:-200000}
rounds=${QUORVANTA_BENCH_ROUNDS:-6}
steady=${QUORVANTA_BENCH_STEADY:-30}
burst=${QUORVANTA_BENCH_BURST:-261}

machine_line
serving_home halves "$files"

"$headless" --root "$tree" >/dev/null 2>&1 &
server=$!
echo "tree $files files; $rounds rounds of $steady folder moves/s for 3 s, then $burst at once"
python3 - "$XDG_DATA_HOME/Quorvanta/api.sock" "$tree" "$rounds" "$steady" "$burst" "$server" <<'PY'
import os, random, sys, time
sys.path.insert(0, "bench")
from serving_api import live_entries

sock, tree, rounds, steady, burst, server = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), \
    int(sys.argv[5]), int(sys.argv[6])

def status():
    return live_entries(sock)

# Served once the first scan is over and the count stays the same for two seconds.
last = []
start = time.time()
while True:
    try:
        os.kill(server, 0)
    except OSError:
        sys.exit("the server ended before it served")
    n = status()
    last = (last + [n])[-5:]
    if n is not None and len(last) == 5 and len(set(last)) == 1:
        break
    if time.time() - start > 600:
        sys.exit("the server did not serve the tree within 10 minutes")
    time.sleep(0.5)
before = last[-1]

# A folder whose path ends in a name repeated six times is kept out of the index as a loop would
# be (gen-tree makes .../d0/d0/d0/d0/d0/d0): moving it would bring its files in.
def kept_out(folder):
    parts = folder.split("/")
    return any(len(set(parts[end - 6:end])) == 1 for end in range(6, len(parts) + 1))
leaves, parents = [], []
for folder, dirs, names in os.walk(tree):
    if not kept_out(folder):
        (parents if dirs else leaves).append(folder)
random.seed(7)
def move(name):
    src = leaves.pop(random.randrange(len(leaves)))
    dst = os.path.join(random.choice(parents), name)
    os.rename(src, dst)
    leaves.append(dst)

total = 0
for r in range(rounds):
    t = time.time()
    k = 0
    while time.time() - t < 3:
        move("qvs%d_%d" % (r, k))
        k += 1
        time.sleep(max(0.0, t + k / steady - time.time()))
    for i in range(burst):
        move("qvb%d_%d" % (r, i))
    ended = time.time()
    off = []
    while time.time() - ended < 4:
        n = status()
        if n is not None and n != before:
            off.append("%.2f s %+d" % (time.time() - ended, n - before))
        time.sleep(0.01)
    total += len(off)
    print("  round %d: %d samples off%s" % (r + 1, len(off), (": " + ", ".join(off[:4])) if off else ""))
print("samples off over all rounds: %d" % total)
PY
