"""The counters /_stats shows."""
import json
import threading

REQUEST_KINDS = ("page", "direct", "forced", "control", "other")


class Stats:
    """The counters /_stats shows. Thread-safe."""

    def __init__(self):
        self.lock = threading.Lock()
        self.connections_open = self.stalls_open = 0
        self.clear()

    def clear(self):
        self.requests = dict.fromkeys(REQUEST_KINDS, 0)
        self.files = {}
        self.faults_applied = self.bad_tokens = self.body_bytes = 0
        self.connections_opened = self.stalls_ended = 0

    def count(self, attribute, delta=1):
        with self.lock:
            setattr(self, attribute, getattr(self, attribute) + delta)

    def count_request(self, kind, name=""):
        with self.lock:
            self.requests[kind] += 1
            if kind in ("direct", "forced") and name:
                self.files.setdefault(name, {"direct": 0, "forced": 0})[kind] += 1

    def connection_opened(self):
        with self.lock:
            self.connections_opened += 1
            self.connections_open += 1

    def stall_ended(self):
        with self.lock:
            self.stalls_open -= 1
            self.stalls_ended += 1

    def as_json(self, reset):
        """The counters; with `reset` they start from zero afterwards, except the gauges of
        what is open right now."""
        with self.lock:
            doc = {
                "requests": dict(self.requests, total=sum(self.requests.values())),
                "files": {name: dict(counts) for name, counts in sorted(self.files.items())},
                "faultsApplied": self.faults_applied,
                "badTokens": self.bad_tokens,
                "bodyBytes": self.body_bytes,
                "connections": {"opened": self.connections_opened, "open": self.connections_open},
                "stalls": {"open": self.stalls_open, "ended": self.stalls_ended},
            }
            if reset:
                self.clear()
        return json.dumps(doc, indent=2, ensure_ascii=False) + "\n"
