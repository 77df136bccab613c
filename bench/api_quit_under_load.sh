#!/usr/bin/env bash
# The quit of the serving mode under local API load: quorvanta-headless serving a small gen-tree
# tree (local API on) while 8 clients ask "status" without pause, each a new connection as soon
# as its last one ended; after a moment it gets SIGTERM. Each round reports how the connections
# ended: with their whole reply, with "shutting down", told busy, refused at connect (the socket
# gone or shut: how each client learns that the server has quit), reset (ECONNRESET or EPIPE),
# closed without a byte, or cut off inside the reply line; and the server's exit status and the
# time from the signal to its end. Every connection the server took should end with a whole line.
#
#   bench/api_quit_under_load.sh [build-dir]      build-dir defaults to build-release
#
#   QUORVANTA_BENCH_ROUNDS=4          rounds, each with a fresh home, tree and server
#   QUORVANTA_BENCH_ASK_SECONDS=1.0   how long the clients ask before the signal
#   QUORVANTA_BENCH_CLIENTS=8         clients asking at once
#   QUORVANTA_BENCH_DIR=$TMPDIR       where the homes are made (else /tmp)
set -euo pipefail
source "$(dirname "$0")/preamble.sh"

serving_bench
rounds=${QUORVANTA_BENCH_ROUNDS:-4}
ask_seconds=${QUORVANTA_BENCH_ASK_SECONDS:-1.0}
clients=${QUORVANTA_BENCH_CLIENTS:-8}
base=${QUORVANTA_BENCH_DIR:-${TMPDIR:-/tmp}}

machine_line
for ((round = 1; round <= rounds; round++)); do
  work=$(mktemp -d "$base/qv-quit-bench.XXXXXX")
  # gen-tree writes only below ~/QuorvantaTestTree*, so the round gets a home of its own, with the
  # data and settings folders, and the local API switched on.
  export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/Quorvanta"
  echo '{"localAPI": true}' >"$XDG_CONFIG_HOME/Quorvanta/settings.json"
  tree=$HOME/QuorvantaTestTreeQuit
  "$cli" gen-tree "$tree" --files 2000 >/dev/null
  echo -n "round $round: "
  python3 - "$headless" "$tree" "$XDG_DATA_HOME/Quorvanta/api.sock" "$clients" "$ask_seconds" <<'PY'
import errno, os, signal, socket, subprocess, sys, threading, time

headless, tree, path, clients, ask_seconds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5])
server = subprocess.Popen([headless, "--root", tree], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def ask():
    """How one connection ended: an outcome name."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(30)
    try:
        s.connect(path)
    except OSError:
        s.close()
        return "refused"
    try:
        s.sendall(b'{"op":"status"}\n')
    except OSError as e:
        s.close()
        return "reset" if e.errno in (errno.EPIPE, errno.ECONNRESET) else "error"
    reply = b""
    try:
        while True:
            chunk = s.recv(1 << 16)
            if not chunk:
                break
            reply += chunk
    except OSError as e:
        s.close()
        if reply.endswith(b"\n"):
            return "reset after the reply"
        return "reset" if e.errno in (errno.EPIPE, errno.ECONNRESET) else "error"
    s.close()
    if not reply:
        return "closed without a byte"
    if not reply.endswith(b"\n"):
        return "cut off"
    if b'"ok":true' in reply:
        return "replies"
    if b'"shutting down"' in reply:
        return "shutting down"
    if b"busy" in reply:
        return "busy"
    return "other reply"

# Until the server answers with its tree scanned.
deadline = time.monotonic() + 120
while ask() != "replies":
    if server.poll() is not None or time.monotonic() > deadline:
        sys.exit("the server did not start serving")
    time.sleep(0.1)

counts = {}
lock = threading.Lock()
def client():
    while True:
        outcome = ask()
        with lock:
            counts[outcome] = counts.get(outcome, 0) + 1
        if outcome == "refused":
            return

threads = [threading.Thread(target=client) for _ in range(clients)]
for t in threads:
    t.start()
time.sleep(ask_seconds)
signalled = time.monotonic()
server.send_signal(signal.SIGTERM)
status = server.wait()
ended = time.monotonic() - signalled
for t in threads:
    t.join()
order = ["replies", "shutting down", "busy", "refused", "reset", "reset after the reply",
         "closed without a byte", "cut off", "other reply", "error"]
print(", ".join("%s %d" % (name, counts.get(name, 0)) for name in order) +
      "; exit status %d after %.2f s" % (status, ended))
PY
  rm -rf "$work"
  work=""
done
