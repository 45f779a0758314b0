"""Validators (ETag, Last-Modified, If-Range) and byte ranges of the files served."""
import re

from .bodies import SliceBody
from .http_engine import text_response
from .pages import render_error_page
from .text import enc, name_hash

# When each edition of a file last changed, as Last-Modified gives it.
LAST_MODIFIED = {1: "Tue, 14 Nov 2023 12:00:00 GMT", 2: "Wed, 15 Nov 2023 09:30:00 GMT"}
VALIDATOR_CHOICES = ("both", "etag", "date", "none")
_BYTE_RANGE = re.compile(r"bytes=([0-9]*)-([0-9]*)")


def entity_tag(name, size, edition):
    """A strong entity tag that changes whenever the bytes do: from name, size and edition."""
    return '"%016x-%x-%d"' % (name_hash(enc(name)), size, edition)


def validator_headers(choice, name, size, edition):
    headers = []
    if choice in ("both", "etag"):
        headers.append(("ETag", entity_tag(name, size, edition)))
    if choice in ("both", "date"):
        headers.append(("Last-Modified", LAST_MODIFIED[edition]))
    return headers


def if_range_holds(value, headers):
    """Whether an If-Range value names the file as served: a strong entity tag equal to
    ours, or a date equal to our Last-Modified. A weak tag never matches (RFC 9110 13.1.5)."""
    served = dict(headers)
    if value.startswith(('"', "W/")):
        return not value.startswith("W/") and value == served.get("ETag")
    return value == served.get("Last-Modified")


def parse_range(value, size):
    """(start, end) with end exclusive for a Range header of one byte range, "unsatisfiable"
    when no byte of it lies in a file of `size` bytes, or None for anything this site does
    not honour (several ranges, other units, bad syntax): then the whole file goes out, as
    RFC 9110 allows."""
    m = _BYTE_RANGE.fullmatch(value.replace(" ", ""))
    if not m or not (m.group(1) or m.group(2)):
        return None
    first, last = m.group(1), m.group(2)
    if not first:  # the last N bytes
        suffix = int(last)
        return (max(0, size - suffix), size) if suffix and size else "unsatisfiable"
    start = int(first)
    if last and int(last) < start:
        return None
    if start >= size:
        return "unsatisfiable"
    return start, size if not last else min(size, int(last) + 1)


# Faults that replace the answer as a whole; a Range does not apply to them.
WHOLE_ANSWER_FAULTS = ("status", "html200", "redirect", "drop", "norange")


def ranged_answer(request, r, fault, name, files, validators):
    """The answer to a Range request: 206 with the bytes asked for, 416 when there are
    none, or the whole file when If-Range no longer names it. A "badrange" fault bends
    the 206: it starts elsewhere, states another total, or comes from the file as the
    vendor replaced it, with its validators, If-Range ignored. That edition comes from
    `files` (the FileStore); `validators` is the --validators choice."""
    size = r.body.size
    lie = fault.to if fault and fault.kind == "badrange" else None
    if lie == "validator":
        r.body = files.get(name, size, 2)
        r.headers = validator_headers(validators, name, size, 2) + [
            (k, v) for k, v in r.headers if k not in ("ETag", "Last-Modified")]
    elif "if-range" in request.headers and not if_range_holds(request.headers["if-range"], r.headers):
        return r
    span = parse_range(request.headers["range"], size)
    if span is None:
        return r
    if span == "unsatisfiable":
        refused = text_response(416, "text/html; charset=utf-8", render_error_page(
            416, "Der angeforderte Bereich liegt außerhalb der Datei."))
        refused.headers.append(("Content-Range", f"bytes */{size}"))
        return refused
    start, end = span
    if lie == "start":
        start //= 2
    stated_total = size + 1 if lie == "total" else size
    r.status = 206
    r.headers.append(("Content-Range", f"bytes {start}-{end - 1}/{stated_total}"))
    r.body = SliceBody(r.body, start, end)
    return r
