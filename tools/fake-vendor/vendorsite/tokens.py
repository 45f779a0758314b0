"""Download tokens: the base64 of a PHP-serialised array the page's links carry to the
forced-download endpoint, how a link spells one, and how the endpoint reads it back."""
import binascii
import re

from .params import percent_decode
from .text import MASK64, dec, enc, ends_with_nocase, name_hash

# The six spellings of a token in a link, by name; ROTATION is the order the page cycles
# through them when the catalogue does not fix one.
FORMS = ("padded", "unpadded", "escaped", "escaped-bracket", "bracket", "entity")
ROTATION = ("padded", "escaped", "unpadded", "escaped-bracket", "entity", "bracket")


def _mime_choices(name):
    # Three types per kind of file whose lengths differ by one modulo 3, so that among them
    # one always gives the token the padding a link form needs.
    if ends_with_nocase(name, ".zip"):
        return (b"application/zip", b"application/x-zip-compressed", b"application/x-zip")
    if ends_with_nocase(name, ".pdf"):
        return (b"application/pdf", b"application/vnd.pdf", b"application/x-pdf")
    return (b"application/octet-stream", b"application/x-download", b"application/force-download")


def _php_pair(key, value):
    return b's:%d:"%s";s:%d:"%s";' % (len(key), key, len(value), value)


def serialise_token(url, name, variant):
    """The PHP-serialised array a token carries. `variant` picks the time stamp and the
    MIME type beside "u" and "f", which changes the length and the bytes of the token."""
    u, f = enc(url), enc(name)
    h1 = name_hash(f)
    h2 = name_hash(u + b"#" + f)
    timestamp = 1700000000 + h1 % 900000 + (variant // 3) * 3607  # uploads in late 2023
    # A per-link nonce of raw bytes, as PHP's random_bytes() gives them: plain ASCII never
    # encodes to "+" or "/", so without it the escaped spellings would never be exercised.
    # Quotes and NUL are left out so that naive readers of the other keys do not trip.
    nonce = bytearray()
    seed = name_hash(f + b"#" + str(variant).encode())
    while len(nonce) < 6:
        seed = (seed * 6364136223846793005 + 1442695040888963407) & MASK64
        if (seed >> 56) not in (0, 0x22):
            nonce.append(seed >> 56)
    return (b"a:6:{" + _php_pair(b"u", u) + _php_pair(b"f", f) + b's:1:"t";i:%d;' % timestamp
            + _php_pair(b"h", b"%016x%016x" % (h1, h2)) + _php_pair(b"m", _mime_choices(name)[variant % 3])
            + _php_pair(b"r", bytes(nonce)) + b"}")


def _suits(token, form):
    if form in ("padded", "unpadded", "entity"):
        return token.endswith("=")
    if form == "escaped":
        return token.endswith("=") and ("+" in token or "/" in token)
    return True


def make_token(url, name, form):
    """base64 token whose spelling makes `form` meaningful: forms that strip, escape or
    entity-encode the padding get one with padding, "escaped" one with "+" or "/" too."""
    token = ""
    for variant in range(96):
        token = binascii.b2a_base64(serialise_token(url, name, variant), newline=False).decode("ascii")
        if _suits(token, form):
            break
    return token


def _percent_encode(text):
    keep = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~"
    return "".join(chr(c) if c in keep else "%%%02X" % c for c in enc(text))


def link_href(token, form):
    """The href of a page link with `token` in `form`, ready for a double-quoted attribute."""
    spelled = {
        "padded": "download=" + token,
        "unpadded": "download=" + token.rstrip("="),
        "escaped": "download=" + _percent_encode(token),
        "escaped-bracket": "download%5D=" + token,
        "bracket": "download]=" + token,
        "entity": "download=" + token.replace("=", "&#61;"),
    }[form]
    return "/?eID=csForceDownload&amp;" + spelled


_BASE64ISH = re.compile(r"[A-Za-z0-9+/_-]*")


def base64_decode(text):
    """Padded or not, standard or URL alphabet; None when it is no base64."""
    text = text.rstrip("=")
    if len(text) % 4 == 1 or not _BASE64ISH.fullmatch(text):
        return None
    text = text.replace("-", "+").replace("_", "/")
    return binascii.a2b_base64(text + "=" * (-len(text) % 4))


def token_file_name(raw_token):
    """The "f" of a token as it arrives at the forced-download endpoint, or None."""
    # Some clients turn an unescaped "+" into a blank on the way; base64 has no blanks.
    data = base64_decode(percent_decode(raw_token, False).replace(" ", "+"))
    if data is None:
        return None
    m = re.search(rb's:1:"f";s:[0-9]+:"([^"]+)"', data)
    if not m or data.find(b's:1:"f";s:') != m.start():
        return None
    return dec(m.group(1))
