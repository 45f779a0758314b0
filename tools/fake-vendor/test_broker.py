"""Tests of broker.py: it starts a site per connection with the arguments asked for, stops it
on "stop" (answering once it has ended) and when the connection breaks, answers a bad
request with an error, and stops every site when it is terminated itself.

    cd tools/fake-vendor && python3 -m unittest -v test_broker
"""
import json
import os
import socket
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.request

BROKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "broker.py")


def fetch(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as r:
        return r.read()


def answers(port):
    try:
        fetch(port, "/_stats")
        return True
    except (urllib.error.URLError, ConnectionError, OSError):
        return False


def gone(port, limit=10):
    """Whether the site at port stops answering within the limit (a bound, not a timing)."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if not answers(port):
            return True
        time.sleep(0.05)
    return False


class BrokerTest(unittest.TestCase):
    def setUp(self):
        self.proc = subprocess.Popen([sys.executable, BROKER], stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        self.assertTrue(line.startswith("PORT "), line)
        self.port = int(line.split()[1])

    def tearDown(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()

    def ask(self, request):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        s.sendall(request + b"\n")
        f = s.makefile("rb")
        return s, f, json.loads(f.readline())

    def test_site_gets_its_arguments_and_ends_on_stop(self):
        s, f, answer = self.ask(json.dumps({"args": ["--size", "probe.zip=3K"]}).encode())
        with s, f:
            port = answer["port"]
            self.assertEqual(len(fetch(port, "/fileadmin/probe.zip")), 3072)
            s.sendall(b"stop\n")
            self.assertEqual(f.readline(), b"stopped\n")
            self.assertFalse(answers(port), "the site has ended before the answer")
            self.assertEqual(f.readline(), b"", "the broker closes the connection")

    def test_broken_connection_ends_the_site(self):
        s, f, answer = self.ask(b'{"args": []}')
        port = answer["port"]
        self.assertTrue(answers(port))
        f.close()
        s.close()
        self.assertTrue(gone(port))

    def test_bad_requests_are_answered_with_an_error(self):
        for request in [b"not json", b'{"args": 5}', b'{"args": [1]}', b'{"nothing": []}', b'{"args": ["--bogus"]}']:
            with self.subTest(request=request):
                s, f, answer = self.ask(request)
                with s, f:
                    self.assertIn("error", answer)
                    self.assertNotIn("port", answer)

    def test_terminating_the_broker_ends_every_site(self):
        ports = []
        conns = []
        for _ in range(2):
            s, f, answer = self.ask(b'{"args": []}')
            conns.append((s, f))
            ports.append(answer["port"])
        self.proc.terminate()
        self.assertEqual(self.proc.wait(timeout=30), 0)
        for port in ports:
            self.assertTrue(gone(port), port)
        for s, f in conns:
            f.close()
            s.close()


if __name__ == "__main__":
    unittest.main()
