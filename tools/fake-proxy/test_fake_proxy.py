"""The stand-in proxy forwards http, tunnels CONNECT, refuses with 407 in its auth mode,
serves a PAC file and logs every request."""
import http.client
import http.server
import os
import socket
import tempfile
import threading
import unittest

from fake_proxy import RunningProxy


class Origin(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = f"origin saw {self.path}".encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class FakeProxyTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.tmp.name, "proxy.log")
        self.origin = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Origin)
        threading.Thread(target=self.origin.serve_forever, daemon=True).start()
        self.target = f"127.0.0.1:{self.origin.server_address[1]}"

    def tearDown(self):
        self.origin.shutdown()
        self.origin.server_close()
        self.tmp.cleanup()

    def test_forwards_plain_http_and_logs_it(self):
        with RunningProxy(self.log) as p:
            c = http.client.HTTPConnection("127.0.0.1", p.port, timeout=10)
            c.request("GET", f"http://{self.target}/a?b=1")
            r = c.getresponse()
            self.assertEqual((r.status, r.read()), (200, b"origin saw /a?b=1"))
            self.assertEqual(p.requests(), [{"method": "GET", "target": f"http://{self.target}/a?b=1", "answer": 200}])

    def test_tunnels_connect(self):
        with RunningProxy(self.log) as p:
            c = http.client.HTTPConnection("127.0.0.1", p.port, timeout=10)
            c.set_tunnel("127.0.0.1", self.origin.server_address[1])
            c.request("GET", "/tunnelled")
            r = c.getresponse()
            self.assertEqual((r.status, r.read()), (200, b"origin saw /tunnelled"))
            self.assertEqual(p.requests(), [{"method": "CONNECT", "target": self.target, "answer": 200}])

    def test_asks_for_a_password_in_auth_mode(self):
        with RunningProxy(self.log, "--require-auth") as p:
            for tunnel in (False, True):
                c = http.client.HTTPConnection("127.0.0.1", p.port, timeout=10)
                if tunnel:
                    c.set_tunnel("127.0.0.1", self.origin.server_address[1])
                    with self.assertRaisesRegex(OSError, "407"):
                        c.request("GET", "/")
                else:
                    c.request("GET", f"http://{self.target}/")
                    r = c.getresponse()
                    self.assertEqual(r.status, 407)
                    self.assertIn("Basic", r.getheader("Proxy-Authenticate"))
            self.assertEqual([r["answer"] for r in p.requests()], [407, 407])

    def test_serves_the_pac_file(self):
        pac = os.path.join(self.tmp.name, "proxy.pac")
        with open(pac, "w") as f:
            f.write("function FindProxyForURL(url, host) { return 'DIRECT'; }")
        with RunningProxy(self.log, "--pac", pac) as p:
            c = http.client.HTTPConnection("127.0.0.1", p.port, timeout=10)
            c.request("GET", "/proxy.pac")
            self.assertIn(b"FindProxyForURL", c.getresponse().read())

    def test_a_target_that_is_down_gets_502(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            down = f"127.0.0.1:{s.getsockname()[1]}"
        with RunningProxy(self.log) as p:
            c = http.client.HTTPConnection("127.0.0.1", p.port, timeout=10)
            c.request("GET", f"http://{down}/")
            self.assertEqual(c.getresponse().status, 502)


if __name__ == "__main__":
    unittest.main()
