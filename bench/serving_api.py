"""The local API of the server a serving benchmark starts, for the benchmarks' Python: one request
per connection. The scripts run from the repository root and import it from bench/."""
import json
import socket


def ask(path, request):
    """The reply to one request (a dict) on the socket at `path`, parsed; OSError or ValueError
    when the server does not answer or the reply is not JSON."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
        s.sendall((json.dumps(request) + "\n").encode())
        reply = b""
        while not reply.endswith(b"\n"):
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            reply += chunk
    finally:
        s.close()
    return json.loads(reply)


def live_entries(path):
    """The live entries the server holds; None while a volume scans or the server does not answer."""
    try:
        reply = ask(path, {"op": "status"})
        return None if any(v["scanning"] for v in reply["volumes"]) else reply["entries"]
    except (OSError, ValueError, KeyError):
        return None
