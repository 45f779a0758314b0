"""Names as bytes and back, and a hash of names that is the same on every run and machine.

Names of files are str throughout; bytes that are not UTF-8 travel as surrogate escapes,
so every name turns back into exactly the bytes it came from (see enc()).
"""

MASK64 = (1 << 64) - 1


def enc(text):
    return text.encode("utf-8", "surrogateescape")


def dec(data):
    return bytes(data).decode("utf-8", "surrogateescape")


def ends_with_nocase(text, suffix):
    return text[-len(suffix):].lower() == suffix.lower() if len(text) >= len(suffix) else False


def name_hash(data):
    """FNV-1a, 64 bit, over bytes: stable across runs and machines."""
    h = 0xCBF29CE484222325
    for c in data:
        h = ((h ^ c) * 0x100000001B3) & MASK64
    return h
