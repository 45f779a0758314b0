"""Tests of the fake vendor site: the real program in a child process, talked to over
loopback with raw sockets, plus the archive generator in-process.

    cd tools/fake-vendor && python3 -m unittest -v test_fake_vendor
"""
import base64
import contextlib
import html
import io
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fake_vendor as fv  # noqa: E402
from vendorsite import crc32, params, ranges, tokens  # noqa: E402
from vendorsite.zip_image import ZipImage  # noqa: E402

PAGE = "/de/downloads/produkt/grandma3/"
DOC = "doc.pdf"  # a 100,000-byte document, so fault cases are cheap and deterministic
DOC_SIZE = 100000
# The spelling of link i is SPELLINGS[i % 6] unless the catalogue fixes one.
SPELLINGS = ["padded", "escaped", "unpadded", "escaped-bracket", "entity", "bracket"]


# ---- a small HTTP client that sees everything the server does -------------------------

def exchange(port, data, timeout=5.0):
    """Sends raw request bytes, returns everything received until the server closes (or
    the timeout passes) and whether it did close."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        received = bytearray()
        try:
            while chunk := s.recv(1 << 20):
                received += chunk
        except socket.timeout:
            return bytes(received), False
        except ConnectionResetError:
            pass
        return bytes(received), True


def request(path, extra=""):
    return f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n{extra}\r\n".encode()


def parse_responses(data):
    """[(status, headers with lower-case names, body)] from a byte stream; a response
    without Content-Length runs to the end of the stream."""
    out = []
    while data:
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {k.lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
        length = len(rest) if "content-length" not in headers else int(headers["content-length"])
        out.append((status, headers, rest[:length]))
        data = rest[length:]
    return out


def get(port, path, timeout=5.0):
    data, _ = exchange(port, request(path), timeout)
    return parse_responses(data)[0]


def read_endless(port, data, at_least, timeout=5.0):
    """((status, headers), body) of an answer with a chunked body, reading until the body
    holds at least `at_least` bytes; then the client leaves. Fails when the body ends."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        received = bytearray()
        while b"\r\n\r\n" not in received:
            chunk = s.recv(1 << 16)
            if not chunk:
                raise AssertionError("the connection ended before the head")
            received += chunk
        head, _, rest = bytes(received).partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {k.lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
        pending, body = bytearray(rest), bytearray()
        while len(body) < at_least:
            line_end = pending.find(b"\r\n")
            size = int(pending[:line_end], 16) if line_end >= 0 else -1
            if line_end >= 0 and len(pending) >= line_end + 2 + size + 2:
                if size == 0:
                    raise AssertionError("the chunked body ended")
                body += pending[line_end + 2:line_end + 2 + size]
                del pending[:line_end + 2 + size + 2]
                continue
            chunk = s.recv(1 << 20)
            if not chunk:
                raise AssertionError("the connection ended in the body")
            pending += chunk
    return (int(lines[0].split()[1]), headers), bytes(body)


def php_array(data):
    """The key/value pairs of a PHP-serialised array of strings and integers; raises when
    a declared string length is not exact."""
    m = re.match(rb"a:(\d+):\{", data)
    count, pos, items = int(m.group(1)), m.end(), []
    while data[pos:pos + 1] != b"}":
        if data[pos:pos + 2] == b"i:":
            end = data.index(b";", pos)
            items.append(int(data[pos + 2:end]))
            pos = end + 1
            continue
        m = re.match(rb's:(\d+):"', data[pos:])
        start = pos + m.end()
        end = start + int(m.group(1))
        if data[end:end + 2] != b'";':
            raise ValueError(f"declared length wrong at {pos}: {data[pos:end + 2]!r}")
        items.append(data[start:end])
        pos = end + 2
    pairs = dict(zip(items[::2], items[1::2]))
    if len(pairs) != count:
        raise ValueError("count wrong")
    return pairs


def hand_made_token(name):
    return base64.b64encode(b'a:1:{s:1:"f";s:%d:"%s";}' % (len(name), name.encode())).decode()


class SiteTest(unittest.TestCase):
    """One running site for the whole class; faults and counters start empty per test."""

    @classmethod
    def setUpClass(cls):
        cls.site = fv.RunningSite(["--size", f"{DOC}={DOC_SIZE}"])
        cls.port = cls.site.port

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def setUp(self):
        self.control("/_fault?reset=1")
        self.control("/_stats?reset=1")

    def control(self, path):
        status, _, body = get(self.port, path)
        return status, json.loads(body)

    def fault(self, query):
        status, reply = self.control("/_fault?" + query)
        self.assertEqual((status, reply["ok"]), (200, True), reply)

    def forced_path(self, name):
        return "/?eID=csForceDownload&download=" + urllib.parse.quote(hand_made_token(name), safe="")


class PageAndTokens(SiteTest):
    def links(self, host="127.0.0.1"):
        data, _ = exchange(self.port, request(PAGE).replace(b"Host: 127.0.0.1", f"Host: {host}".encode()))
        status, headers, body = parse_responses(data)[0]
        self.assertEqual(status, 200)
        return re.findall(r'<a class="download-link" href="([^"]*)" data-file="([^"]*)"', body.decode())

    @staticmethod
    def spelling(raw_href):
        query = raw_href.split("&amp;", 1)[1]
        name, _, token = query.partition("=")
        if name == "download%5D":
            return "escaped-bracket"
        if name == "download]":
            return "bracket"
        if "&#61;" in token:
            return "entity"
        if "%" in token:
            return "escaped"
        return "padded" if token.endswith("=") else "unpadded"

    @staticmethod
    def decode(raw_href):
        """The token's fields as a client finds them in the href."""
        query = urllib.parse.urlsplit(html.unescape(raw_href)).query
        for part in query.split("&"):
            name, _, value = part.partition("=")
            if urllib.parse.unquote(name).endswith(("download", "download]")):
                token = urllib.parse.unquote(value)
                return php_array(base64.b64decode(token + "=" * (-len(token) % 4), validate=True))
        raise AssertionError("no token in " + raw_href)

    def test_every_link_decodes_to_its_file_in_its_spelling_and_both_addresses_give_the_same_bytes(self):
        links = self.links(host=f"127.0.0.1:{self.port}")
        self.assertEqual(len(links), 23)
        self.assertEqual(sum(name.endswith(".zip") for _, name in links), 14)
        self.assertEqual(len({name for _, name in links}), 23, "every file name appears once")
        for i, (raw, name) in enumerate(links):
            with self.subTest(link=i, name=name):
                self.assertEqual(self.spelling(raw), SPELLINGS[i % 6])
                if SPELLINGS[i % 6] == "escaped":
                    self.assertRegex(raw, "(%2B|%2F).*%3D$", "escaped, with + or / and padding")
                fields = self.decode(raw)
                url = f"http://127.0.0.1:{self.port}/fileadmin/user_upload/downloads/grandMA3/{name}"
                self.assertEqual((fields[b"u"].decode(), fields[b"f"].decode()), (url, name))
                forced = get(self.port, html.unescape(raw))
                direct = get(self.port, urllib.parse.urlsplit(url).path)
                self.assertEqual((forced[0], direct[0]), (200, 200))
                self.assertEqual(forced[1]["content-disposition"], f'attachment; filename="{name}"')
                self.assertNotIn("content-disposition", direct[1])
                self.assertEqual(forced[2], direct[2])
                self.assertEqual(len(direct[2]), 307200 if name.endswith(".zip") else 48 * 1024)
        files = self.control("/_stats")[1]["files"]
        self.assertEqual(files, {n: {"direct": 1, "forced": 1} for _, n in links})

    def test_tokens_point_at_the_host_the_client_used(self):
        raw, name = self.links(host="vendor.example:8080")[0]
        self.assertEqual(self.decode(raw)[b"u"].decode(),
                         "http://vendor.example:8080/fileadmin/user_upload/downloads/grandMA3/" + name)
        raw, name = self.links(host="bad host<>")[0]
        self.assertTrue(self.decode(raw)[b"u"].decode().startswith(f"http://127.0.0.1:{self.port}/"))

    def test_a_token_re_escaped_by_a_client_or_with_plus_as_blank_still_finds_the_file(self):
        token = tokens.make_token("http://x/y", DOC, "escaped")
        self.assertRegex(token, r"\+.*=$")  # so the blank and unpadded cases mean something
        for spelled in (token, urllib.parse.quote(token, safe=""), token.rstrip("="), token.replace("+", "%20"),
                        base64.urlsafe_b64encode(base64.b64decode(token)).decode()):
            with self.subTest(spelled=spelled):
                path = "/?eID=csForceDownload&download=" + spelled
                status, headers, body = get(self.port, path)
                self.assertEqual((status, len(body)), (200, DOC_SIZE))

    def test_broken_tokens_are_404_and_counted(self):
        for token in ("", "!!!", "QUJD", base64.b64encode(b'a:1:{s:1:"u";s:1:"x";}').decode()):
            with self.subTest(token=token):
                self.assertEqual(get(self.port, "/?eID=csForceDownload&download=" + token)[0], 404)
        stats = self.control("/_stats")[1]
        self.assertEqual((stats["badTokens"], stats["requests"]["forced"]), (4, 4))


class Catalogue(unittest.TestCase):
    def test_catalogue_fixes_forms_urls_raw_tokens_and_sizes(self):
        with tempfile.TemporaryDirectory() as tmp:
            catalog = os.path.join(tmp, "katalog.json")
            with open(catalog, "w") as f:
                json.dump({"files": [
                    {"name": "grandMA3_stick_v3.0.0.zip", "form": "bracket", "size": 150000},
                    {"name": "grandMA3_v3.0.0_full_package.zip", "url": "{base}/anderswo/x.zip"},
                    {"name": "kaputt.zip", "token": "RoherToken"}],
                    "html": "<p id=extra>mehr</p>"}, f)
            with fv.RunningSite(["--catalog", catalog, "--size", "grandMA3_stick_v3.0.0.zip=2K"]) as site:
                status, _, body = get(site.port, PAGE)
                page = body.decode()
                links = re.findall(r'href="(/\?eID[^"]*)"', page)
                self.assertEqual(len(links), 3)
                self.assertEqual(PageAndTokens.spelling(links[0]), "bracket")
                self.assertEqual(PageAndTokens.decode(links[1])[b"u"], b"http://127.0.0.1/anderswo/x.zip")
                self.assertTrue(links[2].endswith("download=RoherToken"))
                self.assertIn("<p id=extra>mehr</p>", page)
                # The command line's size wins over the catalogue's.
                self.assertEqual(len(get(site.port, "/fileadmin/grandMA3_stick_v3.0.0.zip")[2]), 2048)
                # Read again per request: a broken catalogue turns the page into a 500.
                with open(catalog, "w") as f:
                    f.write('{"files": [], "typo": 1}')
                status, _, body = get(site.port, PAGE)
                self.assertEqual(status, 500)
                self.assertIn(b"typo", body)

    def test_bad_command_lines_and_files_end_with_status_2(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "bad.json")
            with open(bad, "w") as f:
                json.dump({"files": [{"name": "a.zip", "sise": 1}]}, f)
            cases = [["--port", "70000"], ["--size", "a.zip"], ["--size", "a.zip=zwölf"], ["--default-size", "1X"],
                     ["--bogus"], ["--catalog"], ["--catalog", bad], ["--catalog", os.path.join(tmp, "none")],
                     ["--page-file", os.path.join(tmp, "none.html")], ["--validators", "maybe"]]
            for args in cases:
                with self.subTest(args=args):
                    stdout, stderr = io.StringIO(), io.StringIO()
                    with contextlib.redirect_stdout(stdout), contextlib.redirect_stderr(stderr):
                        status = fv.main(args)
                    self.assertEqual((status, stdout.getvalue()), (2, ""), stderr.getvalue())
                    self.assertTrue(stderr.getvalue().startswith("fake-vendor: "), stderr.getvalue())
            # The same through the program itself, as its callers see it.
            r = subprocess.run([sys.executable, fv.__file__, "--catalog", bad], capture_output=True, timeout=20)
            self.assertEqual((r.returncode, r.stdout), (2, b""))
            self.assertIn(b'"sise"', r.stderr)

    def test_byte_counts(self):
        cases = {"307200": 307200, "300K": 307200, "1.5M": 1572864, "1G": 1 << 30, "2GiB": 2 << 30, "10KB": 10240,
                 "": None, "K": None, "1X": None, "1.2.3": None, "-1": None, "1 K": None, "9" * 400 + ".5G": None}
        for text, want in cases.items():
            self.assertEqual(params.parse_byte_count(text), want, text)


# ---- archives -------------------------------------------------------------------------

class VirtualFile(io.RawIOBase):
    """A read-only, seekable file over a generated archive, so zipfile can open one of any
    size without it ever being stored."""

    def __init__(self, image):
        self.image, self.pos = image, 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=0):
        self.pos = {0: 0, 1: self.pos, 2: self.image.size}[whence] + offset
        return self.pos

    def tell(self):
        return self.pos

    def readinto(self, buffer):
        end = min(self.image.size, self.pos + len(buffer))
        data = b"".join(self.image.pieces(self.pos, end))
        buffer[:len(data)] = data
        self.pos += len(data)
        return len(data)


class Archives(unittest.TestCase):
    def test_archives_have_the_exact_size_and_pass_a_full_check(self):
        name = "grandMA3_onPC_win_v2.2.1.1.zip"
        for size in (1200, 50000, 307200, (3 << 20) + 12345, 4 << 20):
            with self.subTest(size=size):
                data = b"".join(ZipImage(name, size).pieces(0, size))
                self.assertEqual(len(data), size)
                with zipfile.ZipFile(io.BytesIO(data)) as z:
                    self.assertIsNone(z.testzip())
                    self.assertEqual(z.read("grandMA3/version.txt"), b"2.2.1.1\n")
                    self.assertIn(name.encode(), z.read("grandMA3/LIESMICH.txt"))
                    self.assertEqual(json.loads(z.read("grandMA3/update/manifest.json"))["file"], name)
                    self.assertEqual(z.getinfo("grandMA3/update/").external_attr >> 16, 0o40755)

    def test_too_small_gives_the_smallest_complete_archive(self):
        image = ZipImage("x.zip", 10)
        data = b"".join(image.pieces(0, image.size))
        self.assertGreater(len(data), 500)
        self.assertEqual(image.size, ZipImage("x.zip", 0).size)
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.getinfo("grandMA3/update/image.bin").file_size, 0)
            self.assertEqual(z.read("grandMA3/version.txt"), b"unbekannt\n")

    def test_a_changed_byte_in_the_big_entry_is_noticed(self):
        # The check above would be worthless if the CRC were not looked at.
        data = bytearray(b"".join(ZipImage("a.zip", 307200).pieces(0, 307200)))
        data[200000] ^= 1
        with zipfile.ZipFile(io.BytesIO(bytes(data))) as z:
            self.assertEqual(z.testzip(), "grandMA3/update/image.bin")

    def test_same_name_same_bytes_other_name_other_bytes(self):
        def image(name):
            return b"".join(ZipImage(name, 2 << 20).pieces(0, 2 << 20))
        self.assertEqual(image("a.zip"), image("a.zip"))
        a, b = (zipfile.ZipFile(io.BytesIO(image(n))).read("grandMA3/update/image.bin") for n in ("a.zip", "b.zip"))
        self.assertNotEqual(a[:4096], b[:4096])
        self.assertGreater(len(zlib.compress(a[:1 << 20])), (1 << 20) * 0.99, "image.bin is incompressible")

    def test_pieces_of_any_window_match_the_whole(self):
        image = ZipImage("w.zip", (2 << 20) + 777)
        whole = b"".join(image.pieces(0, image.size))
        head = len(image.head)
        for start, end in ((0, 1), (head - 3, head + 3), (head + (1 << 20) - 5, head + (1 << 20) + 5),
                           (image.size - 100, image.size), (17, image.size - 17)):
            with self.subTest(start=start, end=end):
                pieces = list(image.pieces(start, end))
                self.assertTrue(all(len(p) for p in pieces))
                self.assertEqual(b"".join(pieces), whole[start:end])

    def test_crc_combine_agrees_with_zlib(self):
        data = os.urandom(300000)
        for a, b in ((0, 0), (0, 10), (10, 0), (1, 1), (1000, 299000), (150000, 150000)):
            with self.subTest(a=a, b=b):
                left, right = data[:a], data[a:a + b]
                self.assertEqual(crc32.crc32_combine(zlib.crc32(left), zlib.crc32(right), len(right)),
                                 zlib.crc32(left + right))
        block = data[:4099]
        for count in (0, 1, 2, 3, 7, 64, 100):
            self.assertEqual(crc32.crc32_of_repeats(zlib.crc32(block), len(block), count), zlib.crc32(block * count))

    def test_zip64_past_4_gib_opens_without_being_stored(self):
        # (total size, zip64 entry, zip64 end records): the big entry itself past 4 GiB, and
        # one just under 4 GiB whose central directory starts past it.
        for size, entry64 in (((5 << 30) + 7, True), ((4 << 30) + 1000, False)):
            with self.subTest(size=size):
                image = ZipImage("grandMA3_v2.2.1.1_full_package.zip", size)
                self.assertEqual((image.size, image.zip64_entry, image.zip64_end), (size, entry64, True))
                with zipfile.ZipFile(VirtualFile(image)) as z:
                    big = z.getinfo("grandMA3/update/image.bin")
                    self.assertEqual(big.file_size, image.big_size)
                    self.assertEqual(big.CRC, image.big_crc)
                    self.assertEqual(big.header_offset + 30 + len(big.filename) + (20 if entry64 else 0),
                                     len(image.head))
                    self.assertEqual(z.read("grandMA3/version.txt"), b"2.2.1.1\n")  # CRC-checked read
                    with z.open(big) as f:
                        self.assertEqual(f.read(1 << 20), bytes(image.block))
                # The CRC over the whole entry, as a reader computes it: the block's CRC
                # combined with itself (checked against zlib above), independent of
                # crc32_of_repeats.
                block_crc, crc, left = zlib.crc32(image.block), 0, image.big_size
                while left >= len(image.block):
                    crc = crc32.crc32_combine(crc, block_crc, len(image.block))
                    left -= len(image.block)
                crc = crc32.crc32_combine(crc, zlib.crc32(image.block[:left]), left)
                self.assertEqual(crc, image.big_crc)


# ---- faults ---------------------------------------------------------------------------

class Faults(SiteTest):
    def test_each_kind_hits_only_the_chosen_address(self):
        document = get(self.port, f"/fileadmin/x/{DOC}")[2]
        self.assertEqual(len(document), DOC_SIZE)
        # kind query -> check of (status, headers, body, closed) of the faulty answer
        cases = [
            ("kind=status&arg=404", lambda s, h, b, c: s == 404 and b"Fehler 404" in b),
            ("kind=status&arg=503", lambda s, h, b, c: s == 503 and h["retry-after"] == "120"),
            ("kind=status&arg=206", lambda s, h, b, c: s == 206 and b == document
             and h["content-range"] == f"bytes 0-{DOC_SIZE - 1}/{DOC_SIZE}"),
            ("kind=status&arg=204", lambda s, h, b, c: s == 204 and b == b"" and "content-length" not in h),
            ("kind=nolength", lambda s, h, b, c: s == 200 and "content-length" not in h and b == document and c),
            ("kind=truncate", lambda s, h, b, c: h["content-length"] == str(DOC_SIZE) and b == document[:DOC_SIZE // 2]
             and c),
            ("kind=truncate&arg=1000", lambda s, h, b, c: b == document[:1000] and c),
            ("kind=html200", lambda s, h, b, c: s == 200 and h["content-type"].startswith("text/html")
             and "nicht gefunden".encode() in b),
            ("kind=small&arg=5000", lambda s, h, b, c: s == 200 and len(b) == 5000
             and zipfile.ZipFile(io.BytesIO(b)).testzip() is None),
            ("kind=redirect&to=file:///etc/passwd", lambda s, h, b, c: s == 302 and h["location"] == "file:///etc/passwd"),
            ("kind=redirect&arg=307&to=ftp%3A%2F%2F127.0.0.1%2Fx", lambda s, h, b, c: s == 307
             and h["location"] == "ftp://127.0.0.1/x"),
        ]
        for query, check in cases:
            # "small" needs an archive to replace; the other kinds behave alike for any file.
            name, size = ("doc.zip", 300 * 1024) if "small" in query else (DOC, DOC_SIZE)
            paths = {"direct": f"/fileadmin/x/{name}", "forced": self.forced_path(name)}
            for where, other in (("direct", "forced"), ("forced", "direct")):
                with self.subTest(query=query, where=where):
                    self.control("/_fault?reset=1")
                    self.fault(f"name={name}&where={where}&{query}")
                    data, closed = exchange(self.port, request(paths[where]))
                    status, headers, body = parse_responses(data)[0]
                    self.assertTrue(check(status, headers, body, closed), (status, headers, body[:200], closed))
                    status, _, body = get(self.port, paths[other])
                    self.assertEqual((status, len(body)), (200, size))

    def test_drop_closes_without_a_byte(self):
        self.fault(f"name={DOC}&kind=drop")
        self.assertEqual(exchange(self.port, request(f"/fileadmin/{DOC}")), (b"", True))
        self.assertEqual(self.control("/_stats")[1]["faultsApplied"], 1)

    def test_stall_sends_its_bytes_then_nothing_until_the_client_leaves(self):
        self.fault(f"name={DOC}&kind=stall&arg=100")
        data, closed = exchange(self.port, request(f"/fileadmin/{DOC}"), timeout=0.3)
        status, headers, body = parse_responses(data)[0]
        self.assertEqual((status, headers["content-length"], len(body), closed), (200, str(DOC_SIZE), 100, False))
        for _ in range(100):  # the server notices the client left
            stalls = self.control("/_stats")[1]["stalls"]
            if stalls["ended"]:
                break
            time.sleep(0.02)
        self.assertEqual(stalls, {"open": 0, "ended": 1})

    def test_endless_sends_a_chunked_body_without_end_to_a_whole_and_a_ranged_request(self):
        document = get(self.port, f"/fileadmin/x/{DOC}")[2]
        for range_value, status, first in ((None, 200, 0), ("bytes=1000-", 206, 1000)):
            with self.subTest(range=range_value):
                self.control("/_fault?reset=1")
                self.fault(f"name={DOC}&kind=endless")
                path = f"/fileadmin/x/{DOC}"
                head, body = read_endless(self.port, ranged(path, range_value) if range_value else request(path),
                                          3 * DOC_SIZE)
                self.assertEqual(head[0], status)
                self.assertEqual(head[1]["transfer-encoding"], "chunked")
                self.assertNotIn("content-length", head[1])
                if range_value:
                    self.assertEqual(head[1]["content-range"], f"bytes 1000-{DOC_SIZE - 1}/{DOC_SIZE}")
                rest = document[first:]
                self.assertGreaterEqual(len(body), 3 * DOC_SIZE, "the body goes on past the file")
                self.assertEqual(body[:len(rest)], rest)
                self.assertEqual(body[len(rest):2 * len(rest)], rest, "and then the same bytes again")
        # The site still answers once the endless answers' clients have left.
        self.control("/_fault?reset=1")
        self.assertEqual(get(self.port, f"/fileadmin/x/{DOC}")[2], document)

    def test_slow_spreads_the_body_over_time(self):
        self.fault(f"name={DOC}&kind=slow&arg=200000")
        started = time.monotonic()
        status, _, body = get(self.port, f"/fileadmin/{DOC}")
        self.assertEqual((status, len(body)), (200, DOC_SIZE))
        self.assertGreaterEqual(time.monotonic() - started, 0.4)  # 100,000 bytes at 200,000/s

    def test_page_faults_and_small_has_no_effect_there(self):
        self.fault("name=PAGE&kind=status&arg=500&where=direct")  # where does not matter for the page
        self.assertEqual(get(self.port, PAGE)[0], 500)
        self.fault("name=PAGE&kind=small&reset=1")
        status, _, body = get(self.port, PAGE)
        self.assertEqual(status, 200)
        self.assertIn(b"download-link", body)

    def test_times_newest_first_none_and_reset(self):
        self.fault(f"name={DOC}&kind=status&arg=404")
        self.fault(f"name={DOC}&kind=status&arg=410&times=2")
        status, listing = self.control("/_fault")
        self.assertEqual(listing["faults"], [
            {"name": DOC, "where": "both", "kind": "status", "arg": 404},
            {"name": DOC, "where": "both", "kind": "status", "arg": 410, "times": 2}])
        codes = [get(self.port, f"/fileadmin/{DOC}")[0] for _ in range(3)]
        self.assertEqual(codes, [410, 410, 404])
        self.fault(f"name={DOC}&kind=none")
        self.assertEqual(self.control("/_fault")[1]["faults"], [])
        self.assertEqual(get(self.port, f"/fileadmin/{DOC}")[0], 200)

    def test_control_errors_are_400_with_a_reason(self):
        for query in ("name=a&kind=bogus", "name=a&kind=status", "name=a&kind=status&arg=700", "kind=drop",
                      "name=a", "name=a&kind=redirect", "name=a&kind=redirect&to=x&arg=200",
                      "name=a&kind=slow&arg=0", "name=a&kind=drop&times=0", "name=a&kind=drop&where=nowhere",
                      "name=a&kind=drop&arg=viel", "name=a&kind=drop&colour=red", "name=a&kind=badrange",
                      "name=a&kind=badrange&to=end"):
            with self.subTest(query=query):
                status, reply = self.control("/_fault?" + query)
                self.assertEqual((status, reply["ok"]), (400, False))
                self.assertTrue(reply["error"])
        self.assertEqual(self.control("/_fault")[1]["faults"], [])


# ---- ranges and validators ------------------------------------------------------------

def ranged(path, range_value, if_range=None):
    extra = f"Range: {range_value}\r\n" + (f"If-Range: {if_range}\r\n" if if_range is not None else "")
    return request(path, extra)


class Ranges(SiteTest):
    def whole(self, name=DOC):
        status, headers, body = get(self.port, f"/fileadmin/x/{name}")
        self.assertEqual(status, 200)
        return headers, body

    def test_range_and_if_range_as_a_continuing_client_meets_them(self):
        headers, doc = self.whole()
        etag, date = headers["etag"], headers["last-modified"]
        self.assertTrue(etag.startswith('"'), etag)
        # (Range, If-Range) -> status, body, Content-Range
        cases = [
            (("bytes=1000-", None), (206, doc[1000:], f"bytes 1000-{DOC_SIZE - 1}/{DOC_SIZE}")),
            (("bytes=1000-1999", None), (206, doc[1000:2000], f"bytes 1000-1999/{DOC_SIZE}")),
            (("bytes=99000-200000", None), (206, doc[99000:], f"bytes 99000-{DOC_SIZE - 1}/{DOC_SIZE}")),
            (("bytes=-500", None), (206, doc[-500:], f"bytes {DOC_SIZE - 500}-{DOC_SIZE - 1}/{DOC_SIZE}")),
            (("bytes=1000-", etag), (206, doc[1000:], f"bytes 1000-{DOC_SIZE - 1}/{DOC_SIZE}")),
            (("bytes=1000-", date), (206, doc[1000:], f"bytes 1000-{DOC_SIZE - 1}/{DOC_SIZE}")),
            (("bytes=100000-", None), (416, None, f"bytes */{DOC_SIZE}")),
            (("bytes=1000-", '"anderes-etag"'), (200, doc, None)),
            (("bytes=1000-", "W/" + etag), (200, doc, None)),
            (("bytes=1000-", "Mon, 13 Nov 2023 12:00:00 GMT"), (200, doc, None)),
            (("bytes=0-10,20-30", None), (200, doc, None)),
            (("items=0-10", None), (200, doc, None)),
            (("bytes=20-10", None), (200, doc, None)),
        ]
        for (range_value, if_range), (status, body, content_range) in cases:
            for path in (f"/fileadmin/x/{DOC}", self.forced_path(DOC)):
                with self.subTest(range=range_value, if_range=if_range, path=path[:12]):
                    data, _ = exchange(self.port, ranged(path, range_value, if_range))
                    got_status, got_headers, got_body = parse_responses(data)[0]
                    self.assertEqual(got_status, status)
                    self.assertEqual(got_headers.get("content-range"), content_range)
                    if status != 416:
                        self.assertEqual(got_headers["etag"], etag, "both addresses name the same file alike")
                    if body is not None:
                        self.assertEqual(got_body, body)
                        self.assertEqual(got_headers["content-length"], str(len(body)))

    def test_two_pieces_of_an_archive_make_the_whole_archive(self):
        name, size = "teile.zip", 307200
        _, whole = self.whole(name)
        first = get(self.port, f"/fileadmin/x/{name}")[2][:200000]
        data, _ = exchange(self.port, ranged(f"/fileadmin/x/{name}", "bytes=200000-"))
        status, _, rest = parse_responses(data)[0]
        self.assertEqual(status, 206)
        self.assertEqual(first + rest, whole)
        with zipfile.ZipFile(io.BytesIO(first + rest)) as z:
            self.assertIsNone(z.testzip())
        self.assertEqual(len(whole), size)

    def test_a_changed_file_has_other_bytes_and_validators_and_if_range_sees_it(self):
        old_headers, old = self.whole()
        self.fault(f"name={DOC}&kind=changed")
        new_headers, new = self.whole()
        self.assertEqual(len(new), len(old))
        self.assertNotEqual(new, old)
        self.assertNotEqual(new_headers["etag"], old_headers["etag"])
        self.assertNotEqual(new_headers["last-modified"], old_headers["last-modified"])
        for if_range in (old_headers["etag"], old_headers["last-modified"]):
            with self.subTest(if_range=if_range):
                data, _ = exchange(self.port, ranged(f"/fileadmin/x/{DOC}", "bytes=1000-", if_range))
                status, headers, body = parse_responses(data)[0]
                self.assertEqual((status, body, headers["etag"]), (200, new, new_headers["etag"]))
        self.fault(f"name={DOC}&kind=changed&arg=5000")
        headers, body = self.whole()
        self.assertEqual(len(body), 5000)
        self.assertNotEqual(headers["etag"], new_headers["etag"], "another size, another tag")

    def test_faults_bend_the_answer_to_a_range(self):
        headers, doc = self.whole()
        changed_tag = ranges.entity_tag(DOC, DOC_SIZE, 2)
        # fault -> check of (status, headers, body, closed) for "bytes=1000-" with If-Range
        cases = [
            ("kind=truncate&arg=500", lambda s, h, b, c: s == 206 and h["content-length"] == str(DOC_SIZE - 1000)
             and b == doc[1000:1500] and c),
            ("kind=norange", lambda s, h, b, c: s == 200 and b == doc and "content-range" not in h),
            ("kind=status&arg=416", lambda s, h, b, c: s == 416 and "content-range" not in h),
            ("kind=badrange&to=start", lambda s, h, b, c: s == 206 and b == doc[500:]
             and h["content-range"] == f"bytes 500-{DOC_SIZE - 1}/{DOC_SIZE}"),
            ("kind=badrange&to=total", lambda s, h, b, c: s == 206 and b == doc[1000:]
             and h["content-range"] == f"bytes 1000-{DOC_SIZE - 1}/{DOC_SIZE + 1}"),
            ("kind=badrange&to=validator", lambda s, h, b, c: s == 206 and h["etag"] == changed_tag
             and h["last-modified"] == ranges.LAST_MODIFIED[2] and len(b) == DOC_SIZE - 1000 and b != doc[1000:]),
        ]
        for query, check in cases:
            with self.subTest(query=query):
                self.control("/_fault?reset=1")
                self.fault(f"name={DOC}&{query}")
                data, closed = exchange(self.port, ranged(f"/fileadmin/x/{DOC}", "bytes=1000-", headers["etag"]))
                status, got_headers, body = parse_responses(data)[0]
                self.assertTrue(check(status, got_headers, body, closed), (status, got_headers, body[:100], closed))

    def test_the_validators_option_picks_what_files_carry(self):
        cases = {"both": {"etag", "last-modified"}, "etag": {"etag"}, "date": {"last-modified"}, "none": set()}
        for choice, carried in cases.items():
            with self.subTest(choice=choice), fv.RunningSite(["--validators", choice]) as site:
                status, headers, _ = get(site.port, "/fileadmin/x/v.zip")
                self.assertEqual(status, 200)
                self.assertEqual({"etag", "last-modified"} & set(headers), carried)
                # Without a tag to compare, an If-Range tag never holds: the whole file.
                data, _ = exchange(site.port, ranged("/fileadmin/x/v.zip", "bytes=10-", headers.get("etag", '"x"')))
                self.assertEqual(parse_responses(data)[0][0], 206 if "etag" in carried else 200)


# ---- counters and the connection ------------------------------------------------------

class StatsAndConnections(SiteTest):
    def test_counters_by_kind_and_file_and_reset_keeps_gauges(self):
        get(self.port, PAGE)
        get(self.port, f"/fileadmin/{DOC}")
        get(self.port, f"/fileadmin/other/{DOC}")
        get(self.port, self.forced_path(DOC))
        get(self.port, "/de/")
        self.fault(f"name={DOC}&kind=status&arg=404&where=forced")
        get(self.port, self.forced_path(DOC))
        with socket.create_connection(("127.0.0.1", self.port)) as idle:
            idle.sendall(b"GET /de/ HTTP/1.1\r\nHost: x\r\n\r\n")
            idle.recv(65536)  # answered and kept open
            stats = self.control("/_stats?reset=1")[1]
            self.assertEqual(stats["requests"], {"page": 1, "direct": 2, "forced": 2, "control": 2, "other": 2,
                                                 "total": 9})
            self.assertEqual(stats["files"], {DOC: {"direct": 2, "forced": 2}})
            self.assertEqual(stats["faultsApplied"], 1)
            page_size = int(get(self.port, PAGE)[1]["content-length"])
            self.assertGreaterEqual(stats["bodyBytes"], 3 * DOC_SIZE)
            after = self.control("/_stats")[1]
            self.assertEqual(after["requests"]["page"], 1)
            self.assertEqual(after["bodyBytes"], page_size + len(json.dumps(stats, indent=2)) + 1)
            self.assertEqual(after["connections"]["open"], 2, "the idle one and this one")
            self.assertEqual(after["files"], {})

    def test_keep_alive_pipelining_http10_and_bad_requests(self):
        two = (b"GET /de/ HTTP/1.1\r\nHost: x\r\n\r\n"
               b"GET /nix HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
               b"GET " + PAGE.encode() + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        data, closed = exchange(self.port, two)
        answers = parse_responses(data)
        self.assertEqual([a[0] for a in answers], [200, 404, 200])
        self.assertEqual([a[1]["connection"] for a in answers], ["keep-alive", "keep-alive", "close"])
        self.assertTrue(closed)
        cases = [(b"GET /de/ HTTP/1.0\r\n\r\n", 200, "close"),
                 (b"GET /de/ HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 200, "keep-alive"),
                 (b"POST /de/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405, "close"),
                 (b"GARBAGE\r\n\r\n", 400, "close"),
                 (b"GET /de/ HTTP/2.0\r\n\r\n", 400, "close"),
                 (b"GET / HTTP/1.1\r\nX-Long: " + b"a" * 70000 + b"\r\n\r\n", 431, "close"),
                 (b"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 400, "close")]
        for raw, status, connection in cases:
            with self.subTest(raw=raw[:30]):
                data, closed = exchange(self.port, raw, timeout=0.3)
                answer = parse_responses(data)[0]
                self.assertEqual((answer[0], answer[1]["connection"], closed), (status, connection,
                                                                                connection == "close"))
        self.assertEqual(get(self.port, PAGE[:-1])[1]["location"], PAGE)

    def test_sigterm_ends_busy_connections_and_exits_0(self):
        site = fv.RunningSite(["--size", "big.zip=1G"])
        stalled = socket.create_connection(("127.0.0.1", site.port))
        busy = socket.create_connection(("127.0.0.1", site.port))
        try:
            site.get("/_fault?name=s.zip&kind=stall&arg=10")
            stalled.sendall(request("/fileadmin/s.zip"))
            busy.sendall(request("/fileadmin/big.zip"))
            busy.recv(1000)  # the transfer runs; nobody reads the rest
            for _ in range(100):
                if site.stats()["stalls"]["open"]:
                    break
                time.sleep(0.02)
            site.proc.send_signal(signal.SIGTERM)
            self.assertEqual(site.proc.wait(timeout=10), 0)
        finally:
            stalled.close()
            busy.close()
            site.close()


if __name__ == "__main__":
    unittest.main()
