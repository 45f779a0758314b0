#!/usr/bin/env python3
"""A stand-in for a company's web proxy on loopback, for the tests of the program's proxy
support. Standard library only.

    python3 fake_proxy.py --port 0 [--log FILE] [--require-auth] [--pac FILE]

- plain forwarding for http ("GET http://host:port/path"), the answer streamed back;
- CONNECT for https, a byte tunnel to the target;
- --require-auth answers every proxy request with 407 and Proxy-Authenticate;
- --pac FILE serves FILE at /proxy.pac (a request that is not for the proxy), so a PAC file
  can come from loopback too;
- --log FILE appends one JSON line per request: {"method", "target", "answer"}.

Prints "PORT <n>" once it listens and serves until SIGTERM or SIGINT. Every socket has a time
limit, so a test that goes wrong never hangs here. Imported as a module it offers
RunningProxy, which starts it as a child process.
"""
import argparse
import http.client
import http.server
import json
import os
import select
import signal
import socket
import subprocess
import sys
import threading
import urllib.parse

TIMEOUT = 30
CHUNK = 64 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet; the log file says what came
        pass

    def note(self, answer):
        path = self.server.log_path
        if not path:
            return
        line = json.dumps({"method": self.command, "target": self.path, "answer": answer})
        with self.server.log_lock, open(path, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def refuse_without_auth(self):
        if not self.server.require_auth:
            return False
        self.note(407)
        body = b"Proxy authentication required\n"
        self.send_response(407)
        self.send_header("Proxy-Authenticate", 'Basic realm="fake-proxy"')
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True
        return True

    def do_CONNECT(self):
        if self.refuse_without_auth():
            return
        host, _, port = self.path.rpartition(":")
        try:
            upstream = socket.create_connection((host, int(port)), timeout=TIMEOUT)
        except (OSError, ValueError):
            self.note(502)
            self.send_error(502)
            return
        self.note(200)
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        tunnel(self.connection, upstream)

    def do_GET(self):
        if not self.path.startswith("http://"):
            return self.serve_pac()
        if self.refuse_without_auth():
            return
        target = urllib.parse.urlsplit(self.path)
        path = target.path or "/"
        if target.query:
            path += "?" + target.query
        try:
            conn = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=TIMEOUT)
            headers = {k: v for k, v in self.headers.items() if k.lower() not in ("proxy-connection", "connection")}
            conn.request("GET", path, headers=headers)
            answer = conn.getresponse()
        except OSError:
            self.note(502)
            self.send_error(502)
            return
        self.note(answer.status)
        self.send_response(answer.status, answer.reason)
        for k, v in answer.getheaders():
            if k.lower() not in ("connection", "keep-alive", "transfer-encoding"):
                self.send_header(k, v)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        while True:
            data = answer.read(CHUNK)
            if not data:
                break
            self.wfile.write(data)
        conn.close()

    def serve_pac(self):
        if self.path != "/proxy.pac" or not self.server.pac_path:
            self.note(404)
            self.send_error(404)
            return
        with open(self.server.pac_path, "rb") as f:
            body = f.read()
        self.note(200)
        self.send_response(200)
        self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def tunnel(a, b):
    """Copies bytes both ways until one side closes or nothing moves for TIMEOUT seconds."""
    try:
        while True:
            ready, _, _ = select.select([a, b], [], [], TIMEOUT)
            if not ready:
                return
            for s in ready:
                data = s.recv(CHUNK)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return
    finally:
        b.close()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main(argv):
    p = argparse.ArgumentParser(description="loopback stand-in for a web proxy")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--log", default="")
    p.add_argument("--require-auth", action="store_true")
    p.add_argument("--pac", default="")
    args = p.parse_args(argv)
    server = Server(("127.0.0.1", args.port), Handler)
    server.log_path = os.path.abspath(args.log) if args.log else ""
    server.log_lock = threading.Lock()
    server.require_auth = args.require_auth
    server.pac_path = os.path.abspath(args.pac) if args.pac else ""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(f"PORT {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    return 0


class RunningProxy:
    """The proxy as a child process on a free loopback port; `with RunningProxy(log=...) as p:`
    gives p.port and p.address ("127.0.0.1:PORT"), and p.requests() reads the log."""

    SCRIPT = os.path.abspath(__file__)

    def __init__(self, log, *args):
        self.log = log
        self.proc = subprocess.Popen([sys.executable, self.SCRIPT, "--port", "0", "--log", log, *args],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("PORT "):
            self.stop()
            raise RuntimeError("fake proxy did not start")
        self.port = int(line.split()[1])
        self.address = f"127.0.0.1:{self.port}"

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
