"""The files the site serves: archives and documents generated from their names, cached."""
import threading

from .bodies import BytesBody
from .text import enc, ends_with_nocase
from .zip_image import ZipImage

DEFAULT_DOCUMENT_SIZE = 48 * 1024
MAX_DOCUMENT_SIZE = 64 << 20


def make_document(name, size, edition=1):
    """A stand-in for a non-archive file: a minimal PDF for .pdf, text otherwise. A later
    edition's lines name it, so its bytes differ all through the file."""
    size = min(size, MAX_DOCUMENT_SIZE)
    pdf = ends_with_nocase(name, ".pdf")
    text = (b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
            b"2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n") if pdf else b""
    end = b"%%EOF\n" if pdf else b""
    line = b"% " + enc(name) + (b" (Ausgabe %d)" % edition if edition != 1 else b"") + \
        b" - Platzhalterinhalt der Testumgebung\n"
    missing = size - len(text) - len(end)
    if missing > 0:
        text += line * -(-missing // len(line))
    return (text[:max(0, size - len(end))] + end)[:size]


class FileStore:
    """Generated files by (name, size, edition), built once. Thread-safe. Edition 2 is the
    same file as the vendor replaced it: same name, other bytes (the "changed" fault)."""
    MAX_CACHED = 64  # enough for every file of a test run; past it the cache starts over

    def __init__(self):
        self.lock = threading.Lock()
        self.files = {}

    def get(self, name, size, edition=1):
        key = (name, size, edition)
        with self.lock:
            if key in self.files:
                return self.files[key]
        if ends_with_nocase(name, ".zip"):
            body = ZipImage(name, size, edition)
        else:
            body = BytesBody(make_document(name, size, edition))
        with self.lock:
            if len(self.files) >= self.MAX_CACHED:
                self.files.clear()
            return self.files.setdefault(key, body)
