"""The site's own HTTP/1.1 layer: reading requests from a connection, writing response
heads and bodies, whole or throttled. Just enough for GET with keep-alive and pipelining."""
import math
import select
import socket
import time

from .bodies import BytesBody
from .params import parse_count
from .text import dec, enc

MAX_HEADER_BYTES = 64 * 1024
MAX_DISCARDED_BODY = 1 << 20
IDLE_SECONDS = 300  # a keep-alive connection nobody uses for this long is closed
INLINE_BODY = 64 * 1024  # bodies up to this size go out in the header's send

REASONS = {200: "OK", 204: "No Content", 206: "Partial Content", 301: "Moved Permanently", 302: "Found",
           303: "See Other", 304: "Not Modified", 307: "Temporary Redirect", 308: "Permanent Redirect",
           400: "Bad Request", 401: "Unauthorized", 403: "Forbidden", 404: "Not Found",
           405: "Method Not Allowed", 410: "Gone", 416: "Range Not Satisfiable", 429: "Too Many Requests",
           431: "Request Header Fields Too Large", 500: "Internal Server Error", 501: "Not Implemented",
           502: "Bad Gateway", 503: "Service Unavailable", 504: "Gateway Timeout"}

BAD_REQUEST = b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
TOO_LARGE = b"HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"


class Malformed(Exception):
    """A request that is no HTTP/1.x GET this site understands: answered with 400."""


class HeaderTooLarge(Exception):
    """A request head past MAX_HEADER_BYTES: answered with 431."""


class Request:
    def __init__(self, head):
        lines = head.split("\r\n")
        line = lines[0]
        sp1, sp2 = line.find(" "), line.rfind(" ")
        if sp1 < 0 or sp1 == sp2:
            raise Malformed
        self.method, self.target, version = line[:sp1], line[sp1 + 1:sp2], line[sp2 + 1:]
        if version not in ("HTTP/1.1", "HTTP/1.0"):
            raise Malformed
        self.http10 = version == "HTTP/1.0"
        target = self.target
        if target.startswith(("http://", "https://")):  # absolute form, as proxies send it
            slash = target.find("/", target.find("//") + 2)
            target = "/" if slash < 0 else target[slash:]
        if not target.startswith("/"):
            raise Malformed
        self.path, _, self.query = target.partition("?")
        self.headers = {}
        for h in lines[1:]:
            if h:
                name, colon, value = h.partition(":")
                if not colon or not name:
                    raise Malformed
                self.headers.setdefault(name.lower(), value.strip(" \t\r"))

    def keep_alive(self):
        connection = self.headers.get("connection", "").lower()
        if "close" in connection:
            return False
        return "keep-alive" in connection if self.http10 else True


def _readable(fd, seconds):
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    return bool(poller.poll(math.ceil(seconds * 1000)))


class Connection:
    """One client connection, used by its own thread only. Every wait also watches the
    stop pipe, so a stopping site ends idle, stalled and throttled connections at once."""

    def __init__(self, sock, stop_fd):
        self.sock, self.stop_fd = sock, stop_fd
        self.buffer = bytearray()

    def stopping(self):
        return _readable(self.stop_fd, 0)

    def _wait_readable(self, timeout):
        poller = select.poll()
        poller.register(self.sock, select.POLLIN)
        poller.register(self.stop_fd, select.POLLIN)
        events = dict(poller.poll(timeout * 1000))
        return bool(events) and self.stop_fd not in events

    def _receive(self):
        """False when the peer closed, the connection failed, idled out or the site stops."""
        if not self._wait_readable(IDLE_SECONDS):
            return False
        try:
            data = self.sock.recv(65536)
        except OSError:
            return False
        self.buffer += data
        return bool(data)

    def read_request(self):
        """The next request; None when the connection should just end."""
        while (head_end := self.buffer.find(b"\r\n\r\n")) < 0:
            if len(self.buffer) > MAX_HEADER_BYTES:
                raise HeaderTooLarge
            had = len(self.buffer)
            if not self._receive():
                if had and not self.stopping():
                    raise Malformed  # the peer left in the middle of a request
                return None
        if head_end > MAX_HEADER_BYTES:
            raise HeaderTooLarge
        start = 0  # blank lines before a request are tolerated, as RFC 9112 asks
        while start < head_end and self.buffer[start:start + 2] == b"\r\n":
            start += 2
        head = dec(self.buffer[start:head_end])
        del self.buffer[:head_end + 4]
        request = Request(head)
        if "transfer-encoding" in request.headers:  # GET bodies are never chunked here
            raise Malformed
        # A request body is read and thrown away, so the next request starts in the right place.
        left = parse_count(request.headers.get("content-length", "0"))
        if left is None or left > MAX_DISCARDED_BODY:
            raise Malformed
        while left:
            if not self.buffer and not self._receive():
                return None
            taken = min(left, len(self.buffer))
            del self.buffer[:taken]
            left -= taken
        return request

    def send(self, data, more=False):
        try:
            self.sock.sendall(data, socket.MSG_MORE if more else 0)
            return True
        except OSError:
            return False

    def pause(self, seconds):
        """Waits; False when the site stops meanwhile."""
        if seconds <= 0:
            return True
        return not _readable(self.stop_fd, max(seconds, 0.001))

    def linger(self):
        """Ends sending and reads what the client still sends, for up to a second: closing
        with unread input would reset the connection and could destroy the error answer."""
        try:
            self.sock.shutdown(socket.SHUT_WR)
        except OSError:
            return
        deadline = time.monotonic() + 1
        while _readable(self.sock, max(0.0, deadline - time.monotonic())) and not self.stopping():
            try:
                if not self.sock.recv(65536):
                    return
            except OSError:
                return

    def wait_for_client_to_leave(self):
        poller = select.poll()
        poller.register(self.sock, select.POLLIN | select.POLLRDHUP)
        poller.register(self.stop_fd, select.POLLIN)
        while True:
            events = dict(poller.poll())
            if self.stop_fd in events:
                return
            if events.get(self.sock.fileno(), 0) & (select.POLLHUP | select.POLLERR | select.POLLRDHUP):
                return
            try:
                if not self.sock.recv(4096):
                    return
            except OSError:
                return


class Response:
    def __init__(self, status, content_type="text/html; charset=utf-8", headers=(), body=None):
        self.status, self.content_type, self.body = status, content_type, body
        self.headers = list(headers)  # beyond type, length and connection


def text_response(status, content_type, text):
    """A complete small response; for pages, errors and the control endpoints."""
    return Response(status, content_type, [("Cache-Control", "no-store")],
                    BytesBody(enc(text) if isinstance(text, str) else text))


def response_head(status, response, length, keep_open):
    lines = [f"HTTP/1.1 {status} {REASONS.get(status, 'Status')}", "Server: fake-vendor"]
    if response.content_type:
        lines.append("Content-Type: " + response.content_type)
    lines += [f"{name}: {value}" for name, value in response.headers]
    if length is not None:
        lines.append(f"Content-Length: {length}")
    lines.append("Connection: " + ("keep-alive" if keep_open else "close"))
    return enc("\r\n".join(lines) + "\r\n\r\n")


def body_size(response):
    return response.body.size if response.body else 0


def send_whole(conn, head, body, end):
    """Header and body bytes [0, end); small bodies travel in the header's send."""
    if body is None or end == 0:
        return conn.send(head)
    if end <= INLINE_BODY:
        return conn.send(head + b"".join(body.pieces(0, end)))
    return conn.send(head, more=True) and all(conn.send(piece) for piece in body.pieces(0, end))


def send_throttled(conn, body, end, rate):
    """Spreads the body over time: each piece leaves when the average rate allows it."""
    piece_size = max(1, rate // 20)
    start, offset = time.monotonic(), 0
    for view in body.pieces(0, end):
        for at in range(0, len(view), piece_size):
            if not conn.pause(start + offset / rate - time.monotonic()):
                return False
            piece = view[at:at + piece_size]
            if not conn.send(piece):
                return False
            offset += len(piece)
    return True


def send_endless(conn, head, body, end):
    """A chunked body that never ends: bytes [0, end) of the body, then the same again and
    again (zeros for an empty body), until the client leaves or the site stops."""
    if not conn.send(head, more=True):
        return False
    filler = [memoryview(bytes(65536))]
    while not conn.stopping():
        pieces = body.pieces(0, end) if body is not None and end else filler
        for piece in pieces:
            if not (conn.send(b"%x\r\n" % len(piece), more=True) and conn.send(piece, more=True)
                    and conn.send(b"\r\n")):
                return False
    return False
