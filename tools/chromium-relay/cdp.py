"""A small client of Chromium's DevTools protocol over its WebSocket, on Python's standard
library only: the handshake and frames of RFC 6455 a client needs (text, continuation, ping,
close), JSON commands with replies, and events handed to a callback.

Every wait has a time-out and every message is bounded in size, so a browser that hangs or
talks nonsense ends a test with an error instead of holding it. One reader thread per
connection; commands may be sent from any thread; callbacks run on the reader thread and
must not wait for a reply of the same connection (they may send).
"""
import base64
import json
import os
import re
import socket
import struct
import threading
import urllib.parse

# Far above the largest document the program loads (its page with every image, ~1 MiB).
MAX_MESSAGE = 64 * 1024 * 1024
TIMEOUT = 30
# Deeper than anything the protocol or the runtime's lines hold; Python's own parser would
# otherwise go as deep as its recursion limit and end the reading thread with an error.
MAX_DEPTH = 64
_STRINGS = re.compile(r'"(?:[^"\\]|\\.)*"')
_BRACKETS = re.compile(r"[\[\]{}]")


def loads_bounded(text, max_depth=MAX_DEPTH):
    """json.loads, refusing nesting deeper than max_depth with a ValueError."""
    if isinstance(text, (bytes, bytearray)):
        text = text.decode("utf-8")
    depth = 0
    for bracket in _BRACKETS.finditer(_STRINGS.sub("", text)):
        depth += 1 if bracket.group() in "[{" else -1
        if depth > max_depth:
            raise ValueError(f"JSON nested deeper than {max_depth}")
    return json.loads(text)


class CdpError(Exception):
    pass


class Connection:
    """One WebSocket to a DevTools endpoint (ws://127.0.0.1:PORT/devtools/...)."""

    def __init__(self, url, on_event=None, timeout=TIMEOUT):
        parts = urllib.parse.urlsplit(url)
        if parts.scheme != "ws" or parts.hostname not in ("127.0.0.1", "localhost"):
            raise CdpError(f"only a loopback DevTools address is used: {url}")
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=timeout)
        self.on_event = on_event
        self.lock = threading.Lock()
        self.next_id = 0
        self.waiting = {}
        self.closed = False
        try:
            self._handshake(parts, timeout)
        except (OSError, CdpError):
            self.sock.close()
            raise
        # The time-out bounds every send; the reader waits on through quiet spells until
        # close() or the browser ends the connection.
        self.sock.settimeout(timeout)
        self.reader = threading.Thread(target=self._read_loop, daemon=True)
        self.reader.start()

    def _handshake(self, parts, timeout):
        key = base64.b64encode(os.urandom(16)).decode()
        path = parts.path + (("?" + parts.query) if parts.query else "")
        request = (f"GET {path} HTTP/1.1\r\nHost: {parts.hostname}:{parts.port}\r\nUpgrade: websocket\r\n"
                   f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
        self.sock.sendall(request.encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk or len(head) > 65536:
                raise CdpError("DevTools handshake failed")
            head += chunk
        status = head.split(b"\r\n", 1)[0]
        if b" 101 " not in status + b" ":
            raise CdpError(f"DevTools handshake refused: {status!r}")
        self.buffer = head.split(b"\r\n\r\n", 1)[1]

    # -- frames -----------------------------------------------------------------------

    def _recv_exact(self, n):
        while len(self.buffer) < n:
            try:
                chunk = self.sock.recv(max(65536, n - len(self.buffer)))
            except socket.timeout:
                if self.closed:
                    raise EOFError from None
                continue
            if not chunk:
                raise EOFError
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def _read_frame(self):
        b0, b1 = self._recv_exact(2)
        length = b1 & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._recv_exact(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._recv_exact(8))[0]
        if length > MAX_MESSAGE:
            raise CdpError(f"DevTools frame too large: {length}")
        mask = self._recv_exact(4) if b1 & 0x80 else None
        data = self._recv_exact(length)
        if mask:
            data = bytes(c ^ mask[i % 4] for i, c in enumerate(data))
        return b0 & 0x80, b0 & 0x0F, data

    def _send_frame(self, opcode, data):
        head = bytes([0x80 | opcode])
        n = len(data)
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        # Masking byte by byte in Python is slow for a large document; XOR as one integer.
        masked = (int.from_bytes(data, "big") ^ int.from_bytes((mask * (n // 4 + 1))[:n], "big")).to_bytes(n, "big")
        with self.lock:
            self.sock.sendall(head + mask + masked)

    def _read_loop(self):
        message = b""
        try:
            while True:
                fin, opcode, data = self._read_frame()
                if opcode == 0x8:
                    break
                if opcode == 0x9:
                    self._send_frame(0xA, data)
                    continue
                if opcode in (0x1, 0x2, 0x0):
                    message += data
                    if len(message) > MAX_MESSAGE:
                        raise CdpError("DevTools message too large")
                    if fin:
                        self._dispatch(loads_bounded(message))
                        message = b""
        except (OSError, EOFError, CdpError, ValueError):
            pass
        finally:
            self.closed = True
            with self.lock:
                waiting, self.waiting = self.waiting, {}
            for slot in waiting.values():
                slot["event"].set()

    def _dispatch(self, msg):
        if "id" in msg:
            with self.lock:
                slot = self.waiting.pop(msg["id"], None)
            if slot:
                slot["reply"] = msg
                slot["event"].set()
        elif self.on_event:
            self.on_event(msg.get("method"), msg.get("params", {}), msg.get("sessionId"))

    # -- commands -----------------------------------------------------------------------

    def send(self, method, params=None, session=None):
        """Sends a command without waiting; its slot for wait()."""
        with self.lock:
            self.next_id += 1
            cid = self.next_id
            slot = {"event": threading.Event(), "reply": None}
            self.waiting[cid] = slot
        msg = {"id": cid, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        if self.closed:
            raise CdpError("DevTools connection closed")
        try:
            self._send_frame(0x1, json.dumps(msg).encode())
        except OSError as e:
            # A frame cut off in the middle leaves the stream unusable: end it.
            self.close()
            raise CdpError(f"{method}: DevTools connection lost: {e}") from None
        return slot

    def wait(self, slot, what, timeout=TIMEOUT):
        if not slot["event"].wait(timeout):
            raise CdpError(f"{what}: no answer within {timeout} s")
        reply = slot["reply"]
        if reply is None:
            raise CdpError(f"{what}: DevTools connection closed")
        if "error" in reply:
            raise CdpError(f"{what}: {reply['error']}")
        return reply.get("result", {})

    def call(self, method, params=None, session=None, timeout=TIMEOUT):
        return self.wait(self.send(method, params, session), method, timeout)

    def close(self):
        self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        if threading.current_thread() is not self.reader:
            self.reader.join(timeout=10)
