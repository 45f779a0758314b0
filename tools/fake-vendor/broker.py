#!/usr/bin/env python3
"""Starts fake vendor sites on request, for test programs that cannot start python3
themselves: the Windows tests under Wine. The test runner (scripts/test-windows.sh) starts
the broker on the Linux side and hands its address to the tests as
PULTWACHT_FAKE_VENDOR_BROKER=127.0.0.1:PORT; src/testsupport/fake_vendor_win.cpp talks to it.

    python3 tools/fake-vendor/broker.py [--port N] [--log FILE]
    # PORT 40123

Like fake_vendor.py it prints exactly one line, "PORT <n>", on standard output, listens on
127.0.0.1 only, and runs until SIGTERM or SIGINT, then stops every site it started.

One TCP connection per site. The client sends one line, the JSON object {"args": [...]}
(the site's arguments after "--port 0", texts only); the broker starts fake_vendor.py with
them and answers {"port": N}, or {"error": "..."} when the site did not start. Then it waits:
the line "stop", or the end of the connection (the test program died), stops the site; after
"stop" the broker answers "stopped" once the site has ended, and closes the connection.
Standard library only.
"""
import argparse
import json
import os
import signal
import socketserver
import subprocess
import sys
import threading

SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_vendor.py")
MAX_LINE = 64 * 1024

_sites = set()
_sites_lock = threading.Lock()
_log = None


def _stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
    proc.wait()
    if proc.stdout:
        proc.stdout.close()


class Handler(socketserver.StreamRequestHandler):
    def answer(self, obj):
        self.wfile.write((json.dumps(obj) + "\n").encode())
        self.wfile.flush()

    def handle(self):
        line = self.rfile.readline(MAX_LINE)
        try:
            request = json.loads(line)
            args = request["args"]
            if not isinstance(args, list) or not all(isinstance(a, str) for a in args):
                raise ValueError("args must be a list of texts")
        except (ValueError, KeyError, TypeError) as e:
            self.answer({"error": f"bad request: {e}"})
            return
        proc = subprocess.Popen([sys.executable, SITE, "--port", "0", *args],
                                stdout=subprocess.PIPE, stderr=_log or subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL)
        with _sites_lock:
            _sites.add(proc)
        try:
            first = proc.stdout.readline().decode(errors="replace")
            if not first.startswith("PORT "):
                self.answer({"error": f"fake_vendor.py did not start: {first!r}"})
                return
            self.answer({"port": int(first.split()[1])})
            # "stop" or the end of the connection; anything else is ignored.
            while True:
                line = self.rfile.readline(MAX_LINE)
                if not line or line.strip() == b"stop":
                    break
            _stop(proc)
            if line:
                self.wfile.write(b"stopped\n")
                self.wfile.flush()
        except OSError:
            pass  # the client went away; the site is stopped below
        finally:
            _stop(proc)
            with _sites_lock:
                _sites.discard(proc)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main(argv):
    global _log
    parser = argparse.ArgumentParser(description="Starts fake vendor sites on request.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log", help="the sites' standard error goes to this file")
    opts = parser.parse_args(argv)
    if opts.log:
        _log = open(opts.log, "ab")
    server = Server(("127.0.0.1", opts.port), Handler)

    def finish(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, finish)
    signal.signal(signal.SIGINT, finish)
    print(f"PORT {server.server_address[1]}", flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
        with _sites_lock:
            left = list(_sites)
        for proc in left:
            _stop(proc)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
