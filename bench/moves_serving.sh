#!/usr/bin/env bash
# How soon changes are found while they keep coming: quorvanta-headless serving one gen-tree tree
# (persisting, local API on) while a driver makes QUORVANTA_BENCH_RATE changes a second for
# QUORVANTA_BENCH_SECONDS: leaf folders (50 files each) moved to another folder under a new name,
# files renamed, files created, and files deleted (those made earlier, so the tree keeps its size),
# a tenth, four tenths, a quarter and a quarter of the changes. Every new name carries a token of
# its tenth of a second; a prober asks the local API for each outstanding token every 0.1 s and
# notes when each changed item is found at its new place. Reported: the time from a change until
# it is found (p50, p95, max, per kind and over all), the largest difference between the live
# entries the server gives (`status`, every 0.2 s) and the entries on disk during the run, and,
# after the last change, how long until the server's count equals the tree's and every change is
# found (then watched for QUORVANTA_BENCH_QUIET seconds more: the count must stay exact).
# The changes go on past QUORVANTA_BENCH_SECONDS until the entries they left deleted in the index
# come near the compaction's share; a burst of folder moves at once (not timed) then takes them
# past it, so that a compaction runs and hands over after the last change, and the quiet watch lasts
# until 10 s after that hand-over. The compactions handed over during the run and after it are
# reported (the server runs verbose and says when it lets an index go).
#
#   bench/moves_serving.sh [build-dir]      build-dir defaults to build-release
#
#   QUORVANTA_BENCH_FILES=200000    files of the tree
#   QUORVANTA_BENCH_RATE=300        changes a second
#   QUORVANTA_BENCH_SECONDS=60      how long they come
#   QUORVANTA_BENCH_QUIET=20        seconds watched after the count is exact
#   QUORVANTA_BENCH_DIR=$TMPDIR     where the tree and data folder are made (else /tmp)
set -euo pipefail
source "$(dirname "$0")/preamble.sh"

serving_bench
files=${QUORVANTA_BENCH_FILES:-200000}
rate=${QUORVANTA_BENCH_RATE:-300}
seconds=${QUORVANTA_BENCH_SECONDS:-60}
quiet=${QUORVANTA_BENCH_QUIET:-20}

machine_line
serving_home moves "$files"

QUORVANTA_VERBOSE=1 "$headless" --root "$tree" >/dev/null 2>"$work/server.log" &
server=$!
echo "tree $files files; $rate changes/s for $seconds s"
python3 - "$XDG_DATA_HOME/Quorvanta/api.sock" "$tree" "$rate" "$seconds" "$quiet" "$server" "$work/server.log" <<'PY'
import os, random, sys, threading, time
sys.path.insert(0, "bench")
import serving_api

sock, tree, rate, seconds, quiet, server, log = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), \
    float(sys.argv[5]), int(sys.argv[6]), sys.argv[7]

def ask(request):
    return serving_api.ask(sock, request)

def status():
    return serving_api.live_entries(sock)

def disk_entries():
    n = 1  # the root
    for _, dirs, names in os.walk(tree):
        n += len(dirs) + len(names)
    return n

# Served once the first scan is over and the count stays the same for two seconds. The live
# entries need not be the objects on disk one for one (the root, files the index leaves out): the
# difference then is the one every later count is held to.
start = time.time()
last = []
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
offset = last[-1] - disk_entries()
def disk_entries_seen():
    return disk_entries() + offset
expected = disk_entries_seen()
print("served: %d live entries (%+d against the objects on disk)" % (expected, offset))

# A folder whose path ends in a block of one to three names repeated six times is kept out of the
# index as a loop would be (gen-tree makes such paths, .../d0/d0/d0/d0/d0/d0): the driver leaves
# its files alone, since moving it under a new name would bring them in.
def kept_out(folder):
    parts = folder.split("/")
    for end in range(1, len(parts) + 1):
        for k in (1, 2, 3):
            tail = parts[max(0, end - 6 * k):end]
            if len(tail) == 6 * k and all(tail[i] == tail[i % k] for i in range(len(tail))):
                return True
    return False
leaves, parents = [], []
for folder, dirs, names in os.walk(tree):
    if not kept_out(folder):
        (parents if dirs else leaves).append(folder)
files = [os.path.join(f, n) for f in leaves for n in os.listdir(f)]
random.seed(7)
random.shuffle(files)
made = []  # files the driver made, oldest first: the deletes take them

lock = threading.Lock()
outstanding = {}  # token -> {path: (kind, time made)}
found = {"move": [], "rename": [], "create": []}
def note(token, path, kind, t):
    with lock:
        outstanding.setdefault(token, {})[path] = (kind, t)

def prober(stop):
    while not stop.is_set() or outstanding:
        with lock:
            tokens = list(outstanding)
        for token in tokens:
            try:
                reply = ask({"op": "search", "query": token, "limit": 5000})
            except (OSError, ValueError):
                continue
            now = time.time()
            paths = {r["path"] for r in reply.get("results", [])}
            with lock:
                waiting = outstanding.get(token, {})
                for path in [p for p in waiting if p in paths]:
                    kind, t = waiting.pop(path)
                    found[kind].append(now - t)
                if not waiting:
                    outstanding.pop(token, None)
        if stop.is_set() and time.time() > stop.deadline:
            break
        time.sleep(0.1)

# When each compaction handed its index over: the server (verbose) writes a memory line once it
# lets the replaced index go.
compactions = []
def read_log(at):
    with open(log, errors="replace") as f:
        f.seek(at[0])
        text = f.read()
    at[0] += len(text.encode())
    n = text.count("memory after a compaction")
    if n:
        with lock:
            compactions.extend([time.time()] * n)

deviation = {"over": 0, "under": 0}
log_at = [0]
def sampler(stop):
    while not stop.is_set():
        read_log(log_at)
        n = status()
        if n is not None:
            with lock:
                d = n - expected
            deviation["over"] = max(deviation["over"], d)
            deviation["under"] = min(deviation["under"], d)
        time.sleep(0.2)

stopProbes, stopSampling = threading.Event(), threading.Event()
stopProbes.deadline = float("inf")
threads = [threading.Thread(target=prober, args=(stopProbes,)), threading.Thread(target=sampler, args=(stopSampling,))]
for t in threads:
    t.start()

counts = {"move": 0, "rename": 0, "create": 0, "delete": 0}
# The deleted entries the index holds by now, as far as the driver can tell: every entry a move or a
# rename takes from its old place, and every file deleted; a compaction starts them again from 0.
deleted = 0
def change(token, k):
    """Makes one change of a kind drawn at random; the number of entries it leaves deleted in the
    index, or None when that kind cannot be made now (another is drawn)."""
    global expected
    r = random.random()
    if r < 0.1 and leaves:
        src = leaves.pop(random.randrange(len(leaves)))
        dst = os.path.join(random.choice(parents), token + "m%d" % k)
        os.rename(src, dst)
        leaves.append(dst)
        note(token, dst, "move", time.time())
        counts["move"] += 1
        return 1 + len(os.listdir(dst))
    if r < 0.5:
        # A file whose folder moved since is no longer at the path drawn: the next one is taken.
        while files and not os.path.exists(files[-1]):
            files.pop()
        if not files:
            return None
        src = files.pop()
        dst = os.path.join(os.path.dirname(src), token + "r%d.txt" % k)
        os.rename(src, dst)
        note(token, dst, "rename", time.time())
        counts["rename"] += 1
        return 1
    if r < 0.75 or not made:
        path = os.path.join(random.choice(leaves), token + "c%d.txt" % k)
        open(path, "w").close()
        t = time.time()
        with lock:
            expected += 1
        made.append((path, t))
        note(token, path, "create", t)
        counts["create"] += 1
        return 0
    # Only files made long enough ago that their creation was found; one whose folder moved since
    # is not at the path noted and is left.
    if time.time() - made[0][1] < 5:
        return None
    try:
        os.unlink(made.pop(0)[0])
    except FileNotFoundError:
        return None
    with lock:
        expected -= 1
    counts["delete"] += 1
    return 1

# The run goes on past its seconds until the deleted entries come near the compaction's share of
# the index (a quarter of all its entries, deleted ones included; the driver's reckoning falls short
# of the index's by the changes made while a compaction ran); a burst of folder moves at once then
# takes them well past it, so that a compaction starts after the last change and the quiet watch
# sees its hand-over.
def share_passed(factor):
    with lock:
        live = expected
    return 3 * deleted >= factor * live and deleted >= 65536
k = 0
compactions_seen = 0
t0 = time.time()
while time.time() - t0 < seconds or (not share_passed(0.9) and time.time() - t0 < 3 * seconds + 60):
    wait = t0 + k / rate - time.time()
    if wait > 0:
        time.sleep(wait)
    token = "qvt%dx" % int((time.time() - t0) * 10)
    try:
        gone = change(token, k + 1)
    except FileNotFoundError:
        gone = None
    if gone is None:
        continue
    k += 1
    with lock:
        if len(compactions) > compactions_seen:
            compactions_seen = len(compactions)
            deleted = 0
    deleted += gone
steady = time.time()
burst = 0
while not share_passed(1.15) and leaves:
    src = leaves.pop(random.randrange(len(leaves)))
    dst = os.path.join(random.choice(parents), "qvburst%d" % burst)
    os.rename(src, dst)
    leaves.append(dst)
    deleted += 1 + len(os.listdir(dst))
    burst += 1
ended = time.time()
# Changes whose path moved with a folder afterwards are found at a path the prober does not know:
# those are left out (their count is reported).
total = sum(counts.values())
print("changes: %d in %.1f s (%.0f/s): %s; then a burst of %d folder moves in %.2f s" %
      (total, steady - t0, total / (steady - t0), ", ".join("%s %d" % kv for kv in counts.items()), burst,
       ended - steady))

# After the last change: until the count is exact, then a quiet watch.
exact_at = None
while time.time() - ended < 120:
    n = status()
    truth = disk_entries_seen()
    if n is not None and n == truth:
        exact_at = time.time() - ended
        break
    time.sleep(0.1)
stopSampling.set()
threads[1].join()  # the sampler, which reads the server's log until now
stopProbes.deadline = time.time() + 5
stopProbes.set()
# The quiet watch starts once the count is exact (the prober looks for the last changes meanwhile)
# and lasts QUORVANTA_BENCH_QUIET seconds, and at least 10 s past the hand-over of a compaction
# that ran after the last change.
wrong_later, unanswered, samples = 0, 0, 0
watch_start = time.time()
truth = disk_entries_seen()
while True:
    read_log(log_at)
    with lock:
        quiet_compactions = [t for t in compactions if t > ended]
    watch_end = max([watch_start + quiet] + [t + 10 for t in quiet_compactions])
    if time.time() >= min(watch_end, watch_start + 120):
        break
    n = status()
    samples += 1
    if n is None:
        unanswered += 1
    elif n != truth:
        wrong_later += 1
    time.sleep(0.2)
threads[0].join()

def pct(xs, p):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(len(xs) * p))] if xs else float("nan")
every = [x for xs in found.values() for x in xs]
for kind, xs in list(found.items()) + [("all", every)]:
    print("  found after a change (%s, %d): p50 %.2f s, p95 %.2f s, max %.2f s" %
          (kind, len(xs), pct(xs, 0.5), pct(xs, 0.95), max(xs) if xs else float("nan")))
print("  not found at the place noted (moved on with their folder, or missed): %d" % sum(len(v) for v in outstanding.values()))
print("  live entries against the tree during the run: +%d / %d" % (deviation["over"], deviation["under"]))
print("  exact after the last change: %s" % ("%.2f s" % exact_at if exact_at is not None else
      "not within 120 s (the server counts %s, the tree %d)" % (status(), disk_entries_seen())))
print("  compactions handed over: %d during the run, %d after the last change (%s s after it)" %
      (len(compactions) - len(quiet_compactions), len(quiet_compactions),
       ", ".join("%.1f" % (t - ended) for t in quiet_compactions) or "none"))
print("  then a quiet watch of %.0f s: %d of %d samples off the tree, %d unanswered" %
      (time.time() - watch_start, wrong_later, samples, unanswered))
PY
