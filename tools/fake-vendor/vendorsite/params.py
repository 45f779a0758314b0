"""Values as they arrive in query strings and on the command line: byte counts, plain
counts, percent-escapes and name=value pairs."""
import math
import re

from .text import MASK64, dec, enc

_UNITS = {"": 1, "K": 1 << 10, "k": 1 << 10, "M": 1 << 20, "G": 1 << 30, "T": 1 << 40}


def parse_byte_count(text):
    """'307200', '300K', '1.5M', '1G', '2GiB': binary multiples. None when not a size."""
    number = re.match(r"[0-9.]*", text).group(0)
    unit = text[len(number):]
    if unit.endswith("iB"):
        unit = unit[:-2]
    elif unit.endswith("B") and len(unit) == 2:
        unit = unit[:-1]
    factor = _UNITS.get(unit)
    if factor is None or not number:
        return None
    if "." not in number:
        value = int(number)
        return value * factor if value * factor <= MASK64 else None
    try:
        value = math.floor(float(number) * factor)
    except (ValueError, OverflowError):
        return None
    return value if 0 <= value <= 9e18 else None


def parse_count(text):
    """A plain decimal number, or None."""
    return int(text) if re.fullmatch(r"[0-9]+", text) and int(text) <= MASK64 else None


_ESCAPE = re.compile(rb"%([0-9A-Fa-f]{2})")


def percent_decode(text, plus_is_blank):
    raw = enc(text)
    if plus_is_blank:
        raw = raw.replace(b"+", b" ")
    return dec(_ESCAPE.sub(lambda m: bytes([int(m.group(1), 16)]), raw))


def split_query(query):
    """Raw (name, value) pairs in order; a part without '=' has an empty value."""
    pairs = []
    for part in query.split("&"):
        if part:
            name, _, value = part.partition("=")
            pairs.append((name, value))
    return pairs


def decoded_params(query):
    return [(percent_decode(n, True), percent_decode(v, True)) for n, v in split_query(query)]
