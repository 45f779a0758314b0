#!/usr/bin/env python3
"""fake-vendor: a local stand-in for the vendor's download site, for the tests, the
benchmarks and the demo. Prints "PORT <n>" once it listens and serves until SIGTERM or
SIGINT. Python's standard library only; README.md beside this file describes what it serves.

Imported as a module it also offers RunningSite, which starts the site as a child process
the same way the C++ tests do (python3 fake_vendor.py --port 0 ...).

Names of files are str throughout; bytes that are not UTF-8 travel as surrogate escapes,
so every name turns back into exactly the bytes it came from (see enc()).
"""
import binascii
import json
import math
import os
import re
import select
import signal
import socket
import struct
import sys
import threading
import time
import zlib

PAGE_PATH = "/de/downloads/produkt/grandma3/"
FILE_PREFIX = "/fileadmin/user_upload/downloads/grandMA3/"
PAGE_FAULT_NAME = "PAGE"
DEFAULT_ARCHIVE_SIZE = 300 * 1024
DEFAULT_DOCUMENT_SIZE = 48 * 1024
MAX_DOCUMENT_SIZE = 64 << 20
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


# ---- package names --------------------------------------------------------------------

# (section heading, file name pattern), in the order the vendor lists them.
PACKAGES = (
    ("grandMA3 Software", "grandMA3_stick_v%s.zip"),
    ("grandMA3 onPC Software für Windows", "grandMA3_onPC_win_v%s.zip"),
    ("grandMA3 Full Package", "grandMA3_v%s_full_package.zip"),
    ("grandMA3 onPC Software für macOS", "grandMA3_onPC_mac_v%s.zip"),
    ("grandMA3 Software für viz-key und net duct", "grandMA3_viz_key_net_duct_v%s.zip"),
)
SECTION_IDS = ("software", "onpc-windows", "full-package", "onpc-macos", "viz-key")
_VERSION = re.compile(r"[0-9]+(?:\.[0-9]+){2,3}")


def match_package(name):
    """(package index, version) when the whole name fits a package pattern, else None."""
    for index, (_, pattern) in enumerate(PACKAGES):
        prefix, suffix = pattern.split("%s")
        if len(name) <= len(prefix) + len(suffix) or not name.startswith(prefix) or not name.endswith(suffix):
            continue
        version = name[len(prefix):len(name) - len(suffix)]
        if _VERSION.fullmatch(version):
            return index, version
    return None


def package_file_name(index, version):
    return PACKAGES[index][1].replace("%s", version)


# ---- byte counts and query strings ----------------------------------------------------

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


# ---- download tokens ------------------------------------------------------------------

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


# ---- catalogue ------------------------------------------------------------------------

class Entry:
    """One link of the page."""

    def __init__(self, name):
        self.name = name
        self.form = None   # one of FORMS; None: the page's rotation picks one
        self.url = None    # "u" instead of the site's own address; "{base}" is http://HOST
        self.token = None  # written into the link verbatim instead of a generated token
        self.size = None   # bytes when downloaded


class Catalog:
    """What the page offers: `files` grouped into package sections in the order given,
    `extra` after them under documentation, `html` verbatim after the last section."""

    def __init__(self, files, extra, html=""):
        self.files, self.extra, self.html = files, extra, html

    def size_of(self, name):
        for entry in self.files + self.extra:
            if entry.name == name and entry.size is not None:
                return entry.size
        return None


class CatalogError(Exception):
    pass


def default_catalog():
    """Newest 2.2.1.1 for four packages, viz-key only up to 2.1.1.2, older versions for all
    five, with release notes and other documents beside the archives."""
    files = []
    for pkg in range(len(PACKAGES)):
        versions = ("2.1.1.2", "2.0.2.0") if pkg == 4 else ("2.2.1.1", "2.1.1.2", "2.0.2.0")
        for i, version in enumerate(versions):
            files.append(Entry(package_file_name(pkg, version)))
            if pkg == 0:
                files.append(Entry(f"grandMA3_release_notes_v{version}_de.pdf"))
            elif i == 0 and pkg in (1, 3, 4):
                files.append(Entry({1: "grandMA3_onPC_installationsanleitung_de.pdf",
                                    3: "grandMA3_onPC_macOS_hinweise_de.pdf",
                                    4: "grandMA3_viz-key_kurzanleitung_de.pdf"}[pkg]))
    extra = [Entry("grandMA3_bedienungsanleitung_v2.2_de.pdf"), Entry("grandMA3_quick_start_guide_de.pdf"),
             Entry("grandMA3_update_tool_setup.exe")]
    return Catalog(files, extra)


def _dump(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def _parse_entry(item):
    if isinstance(item, str):
        return Entry(item)
    if not isinstance(item, dict):
        raise CatalogError("Eintrag ist weder Text noch Objekt: " + _dump(item))
    if not isinstance(item.get("name"), str):
        raise CatalogError('Eintrag ohne "name": ' + _dump(item))
    entry = Entry(item["name"])
    for key, value in item.items():
        if key == "name":
            continue
        if key == "form":
            if value not in FORMS:
                raise CatalogError("unbekannte Link-Form: " + _dump(value))
            entry.form = value
        elif key in ("url", "token") and isinstance(value, str):
            setattr(entry, key, value)
        elif key == "size" and isinstance(value, int) and not isinstance(value, bool) and value >= 0:
            entry.size = value
        else:
            raise CatalogError(f'unbekannter oder falsch getypter Schlüssel "{key}" in {_dump(item)}')
    return entry


def parse_catalog(text):
    try:
        doc = json.loads(text)
    except ValueError:
        raise CatalogError("Katalog ist kein gültiges JSON") from None
    if not isinstance(doc, dict):
        raise CatalogError("Katalog muss ein JSON-Objekt sein")
    for key in doc:
        if key not in ("files", "extra", "html"):
            raise CatalogError("unbekannter Schlüssel im Katalog: " + key)
    lists = {}
    for key in ("files", "extra"):
        if not isinstance(doc.get(key, []), list):
            raise CatalogError(f'"{key}" ist keine Liste')
        lists[key] = [_parse_entry(item) for item in doc.get(key, [])]
    if not isinstance(doc.get("html", ""), str):
        raise CatalogError('"html" muss Text sein')
    return Catalog(lists["files"], lists["extra"], doc.get("html", ""))


def load_catalog(path):
    try:
        with open(path, "rb") as f:
            text = f.read()
    except OSError:
        raise CatalogError("Katalog kann nicht gelesen werden: " + path) from None
    try:
        return parse_catalog(text)
    except CatalogError as e:
        raise CatalogError(f"{path}: {e}") from None


# ---- pages ----------------------------------------------------------------------------

PAGE_HEAD = """<!DOCTYPE html>
<html lang="de" dir="ltr">
<head>
<meta charset="utf-8">
<!--
	This website is powered by TYPO3 - inspiring people to share!
-->
<title>grandMA3 - Downloads | MA Lighting</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="description" content="Software, Release Notes und Dokumentation für die grandMA3 Produktfamilie.">
<meta property="og:title" content="grandMA3 Downloads">
<link rel="canonical" href="https://www.malighting.com/de/downloads/produkt/grandma3/">
<link rel="alternate" hreflang="en" href="/downloads/products/grandma3/">
<link rel="stylesheet" href="/typo3temp/assets/compressed/merged-5a1f0c2e-min.css?1699999999" media="all">
<script src="/typo3temp/assets/compressed/jquery-3.7.1.min.js?1699999999"></script>
<script>
  window.dataLayer = window.dataLayer || [];
  function gtag(){dataLayer.push(arguments);}
  gtag('consent', 'default', {'analytics_storage': 'denied'});
  // The link is built at run time; the text after "download=" is no token.
  function trackDownload(el) {
    var id = el.getAttribute('data-file');
    dataLayer.push({event: 'file_download', file_name: id, link_url: '/?eID=csForceDownload&download=' + id});
  }
</script>
</head>
<body class="page-downloads lang-de" data-page-uid="4711">
<a class="skip-link" href="#main">Zum Inhalt springen</a>
<header class="site-header">
  <a class="logo" href="/de/"><img src="/typo3conf/ext/ma_site/Resources/Public/Images/logo.svg" alt="MA Lighting" width="160" height="40"></a>
  <nav class="main-nav" aria-label="Hauptnavigation">
    <ul>
      <li><a href="/de/produkte/">Produkte</a></li>
      <li><a href="/de/loesungen/">Lösungen</a></li>
      <li class="active"><a href="/de/downloads/">Downloads</a></li>
      <li><a href="/de/service-support/">Service &amp; Support</a></li>
      <li><a href="/de/schulungen/">Schulungen</a></li>
      <li><a href="/de/unternehmen/">Unternehmen</a></li>
      <li><a href="/de/kontakt/">Kontakt</a></li>
    </ul>
  </nav>
  <form class="search" action="/de/suche/" method="get"><input type="search" name="q" placeholder="Suche&hellip;"></form>
</header>
<nav class="breadcrumb" aria-label="Brotkrumen"><a href="/de/">Startseite</a> &rsaquo; <a href="/de/downloads/">Downloads</a> &rsaquo; <span>grandMA3</span></nav>
<main id="main">
<h1>grandMA3 Downloads</h1>
<p class="intro">Hier finden Sie die aktuelle Software für die grandMA3 Konsolen, onPC und Nodes sowie Release Notes und Handbücher. Ältere Versionen stehen weiterhin zur Verfügung.</p>
<div class="notice">Hinweis: Bitte lesen Sie vor jedem Update die Release Notes. Für die Nutzung der Software gelten die <a href="/de/eula/">Lizenzbedingungen</a>.</div>
"""

PAGE_FOOT = """<section class="newsletter">
  <h2>Immer auf dem neuesten Stand</h2>
  <p>Melden Sie sich für unseren Newsletter an. <a href="/de/newsletter/?download=abc123">Jetzt anmelden</a></p>
</section>
</main>
<footer class="site-footer">
  <ul>
    <li><a href="/de/impressum/">Impressum</a></li>
    <li><a href="/de/datenschutz/">Datenschutz</a></li>
    <li><a href="/de/agb/">AGB</a></li>
  </ul>
  <p>&copy; 2023 MA Lighting &middot; Alle Rechte vorbehalten</p>
</footer>
<div id="cookie-consent" hidden>
  <p>Wir verwenden Cookies, um unsere Website für Sie optimal zu gestalten.</p>
  <button type="button" data-consent="all">Alle akzeptieren</button>
  <button type="button" data-consent="necessary">Nur notwendige</button>
</div>
<script src="/typo3temp/assets/compressed/merged-9c3e1b7a-min.js?1699999999"></script>
<script>
  document.querySelectorAll('a.download-link').forEach(function (a) {
    a.addEventListener('click', function () { trackDownload(a); });
  });
</script>
</body>
</html>
"""


def html_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def human_size(size):
    if size >= 1 << 30:
        text = "%.1f GB" % (size / (1 << 30))
    elif size >= 1 << 20:
        text = "%.1f MB" % (size / (1 << 20))
    else:
        text = "%d KB" % ((size + 1023) // 1024)
    return text.replace(".", ",")  # German decimal comma


def file_url(host, name):
    return "http://" + host + FILE_PREFIX + name


def _label(name):
    match = match_package(name)
    if match:
        return f"{PACKAGES[match[0]][0]} v{match[1]} (ZIP)"
    return "PDF herunterladen" if ends_with_nocase(name, ".pdf") else "Herunterladen"


class _PageWriter:
    def __init__(self, host, size_of):
        self.host, self.size_of = host, size_of
        self.out = [PAGE_HEAD]
        self.links = 0
        self.in_section = self.in_version = False

    def link(self, entry):
        form = entry.form or ROTATION[self.links % len(ROTATION)]
        self.links += 1
        token = entry.token
        if token is None:
            url = (entry.url.replace("{base}", "http://" + self.host) if entry.url is not None
                   else file_url(self.host, entry.name))
            token = make_token(url, entry.name, form)
        name = html_escape(entry.name)
        self.out.append(f'      <li class="download"><a class="download-link" href="{link_href(token, form)}" '
                        f'data-file="{name}" rel="nofollow">{html_escape(_label(entry.name))}</a> '
                        f'<span class="file-name">{name}</span> '
                        f'<span class="file-size">{human_size(self.size_of(entry.name))}</span></li>\n')

    def open_section(self, section_id, title):
        self.close_section()
        self.out.append(f'<section class="download-group" id="{section_id}">\n  <h2>{html_escape(title)}</h2>\n')
        self.in_section = True

    def open_version(self, heading):
        self.close_version()
        self.out.append(f'  <div class="download-version">\n    <h3>{html_escape(heading)}</h3>\n    <ul>\n')
        self.in_version = True

    def close_version(self):
        if self.in_version:
            self.out.append("    </ul>\n  </div>\n")
        self.in_version = False

    def close_section(self):
        self.close_version()
        if self.in_section:
            self.out.append("</section>\n")
        self.in_section = False


def render_download_page(catalog, host, size_of):
    """The download page offering the catalogue's files; tokens point at `host`."""
    page = _PageWriter(host, size_of)
    # A new section starts whenever the package changes; files that belong to no package
    # stay with the archive before them, like release notes beside their software.
    no_group, other_zips = -1, -2
    group, version = no_group, ""
    for entry in catalog.files:
        match = match_package(entry.name)
        entry_group = group
        if match:
            entry_group = match[0]
        elif ends_with_nocase(entry.name, ".zip") or group == no_group:
            entry_group = other_zips
        if entry_group != group:
            if entry_group == other_zips:
                page.open_section("weitere", "Weitere Downloads")
            else:
                page.open_section(SECTION_IDS[entry_group], PACKAGES[entry_group][0])
            group, version = entry_group, ""
        if match and match[1] != version:
            version = match[1]
            page.open_version("Version " + version)
        elif not match and not version and group == other_zips:
            version = "-"
            page.open_version("Dateien")
        page.link(entry)
    if catalog.extra:
        page.open_section("dokumentation", "Dokumentation & Werkzeuge")
        page.open_version("Handbücher und Hilfsprogramme")
        for entry in catalog.extra:
            page.link(entry)
    page.close_section()
    return "".join(page.out) + catalog.html + PAGE_FOOT


def render_home_page():
    return ('<!DOCTYPE html>\n<html lang="de"><head><meta charset="utf-8"><title>MA Lighting</title></head>\n'
            f'<body><h1>MA Lighting</h1><p><a href="{PAGE_PATH}">grandMA3 Downloads</a></p></body></html>\n')


def render_error_page(status, detail):
    return (f'<!DOCTYPE html>\n<html lang="de"><head><meta charset="utf-8"><title>Fehler {status} | MA Lighting'
            f'</title></head>\n<body><h1>Fehler {status}</h1>\n<p>{html_escape(detail)}</p>\n'
            '<p><a href="/de/">Zur Startseite</a></p></body></html>\n')


# ---- CRC-32 of repeated data ----------------------------------------------------------

_CRC_POLY = 0xEDB88320  # reflected, as zlib keeps it


def _multmodp(a, b):
    """a times b modulo the CRC polynomial (bit 31 is x^0)."""
    product, m = 0, 1 << 31
    while m:
        if a & m:
            product ^= b
        m >>= 1
        b = (b >> 1) ^ _CRC_POLY if b & 1 else b >> 1
    return product


_X2N = [1 << 30]  # x^(2^k) modulo the polynomial
for _ in range(31):
    _X2N.append(_multmodp(_X2N[-1], _X2N[-1]))


def crc32_combine(crc1, crc2, len2):
    """CRC-32 of A+B from the CRCs of A and B and the length of B, in O(log len2): what
    zlib's crc32_combine() does, which Python's zlib module does not offer."""
    p, k = 1 << 31, 3  # x^0; the first bit of len2 stands for 8 bits, x^(2^3)
    while len2:
        if len2 & 1:
            p = _multmodp(_X2N[k & 31], p)
        len2 >>= 1
        k += 1
    return _multmodp(p, crc1) ^ crc2


def crc32_of_repeats(block_crc, block_len, count):
    """CRC-32 of `count` copies of a block, by doubling."""
    result, power, power_len = 0, block_crc, block_len
    while count:
        if count & 1:
            result = crc32_combine(result, power, power_len)
        count >>= 1
        if count:
            power = crc32_combine(power, power, power_len)
            power_len *= 2
    return result


# ---- generated files ------------------------------------------------------------------

class Body:
    """Response bytes that can be sent piece by piece without being copied together."""
    size = 0

    def pieces(self, start, end):
        """memoryviews covering bytes [start, end), in order, none empty."""
        raise NotImplementedError


class BytesBody(Body):
    def __init__(self, data):
        self.view = memoryview(bytes(data))
        self.size = len(self.view)

    def pieces(self, start, end):
        if start < end:
            yield self.view[start:end]


_MARKER32 = 0xFFFFFFFF
_VERSION_STORED, _VERSION_ZIP64 = 20, 45
_MADE_BY_UNIX = (3 << 8) | _VERSION_ZIP64
# 14 November 2023, 12:00, in MS-DOS form: the bytes depend on nothing but name and size.
_DOS_TIME = 12 << 11
_DOS_DATE = ((2023 - 1980) << 9) | (11 << 5) | 14
_LOCAL_HEADER, _CENTRAL_HEADER, _ZIP64_EXTRA, _END, _ZIP64_END = 30, 46, 20, 22, 56 + 20
_BIG_NAME = b"grandMA3/update/image.bin"


def _local_header(name, crc, size, zip64):
    stated = _MARKER32 if zip64 else size
    head = struct.pack("<IHHHHHIIIHH", 0x04034B50, _VERSION_ZIP64 if zip64 else _VERSION_STORED, 0, 0,
                       _DOS_TIME, _DOS_DATE, crc, stated, stated, len(name), _ZIP64_EXTRA if zip64 else 0)
    return head + name + (struct.pack("<HHQQ", 1, 16, size, size) if zip64 else b"")


def _central_header(name, crc, size, offset, folder, zip64):
    stated = _MARKER32 if zip64 else size
    # Unix mode in the high half; the DOS folder bit too, for readers that only look there.
    attributes = (0o40755 << 16) | 0x10 if folder else 0o100644 << 16
    head = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, _MADE_BY_UNIX,
                       _VERSION_ZIP64 if zip64 else _VERSION_STORED, 0, 0, _DOS_TIME, _DOS_DATE, crc, stated,
                       stated, len(name), _ZIP64_EXTRA if zip64 else 0, 0, 0, 0, attributes, offset)
    return head + name + (struct.pack("<HHQQ", 1, 16, size, size) if zip64 else b"")


def _small_entries(name):
    match = match_package(name)
    version = match[1] if match else "unbekannt"
    texts = [
        ("grandMA3/", None),
        ("grandMA3/LIESMICH.txt",
         f"grandMA3 Softwarepaket\nDatei: {name}\nVersion: {version}\n\n"
         "Bitte lesen Sie vor dem Update die Release Notes.\n"
         "Den Inhalt dieses Ordners unverändert auf einen FAT32-formatierten USB-Stick kopieren.\n"),
        ("grandMA3/version.txt", version + "\n"),
        ("grandMA3/update/", None),
        ("grandMA3/update/manifest.json",
         f'{{\n  "file": "{name}",\n  "version": "{version}",\n  "id": "{name_hash(enc(name)):016x}"\n}}\n'),
    ]
    return [(path.encode(), b"" if text is None else enc(text), text is None) for path, text in texts]


class ZipImage(Body):
    """A ZIP archive of any size generated from a file name, never stored whole: a small
    grandMA3/ tree whose texts name the file, then grandMA3/update/image.bin filling the
    archive up to the requested size. Everything is stored, not compressed; image.bin is a
    1 MiB pseudo-random block seeded by the name, repeated and cut, its CRC combined from
    the block's. Past 4 GiB the big entry and the end records get their zip64 forms.

    Below the size the fixed entries need, the archive has that smallest size instead.
    Immutable after construction: threads share it freely."""

    BLOCK_SIZE = 1 << 20

    def __init__(self, name, total_size, edition=1):
        entries = _small_entries(name)
        small_local = sum(_LOCAL_HEADER + len(path) + len(data) for path, data, _ in entries)
        small_central = sum(_CENTRAL_HEADER + len(path) for path, _, _ in entries)
        # The zip64 records change the overhead, which changes the big entry's size, which
        # can decide whether they are needed. Switch each on when needed and keep it on: an
        # unnecessary zip64 record still makes a valid archive.
        self.zip64_entry = self.zip64_end = False
        for _ in range(4):
            extra = _ZIP64_EXTRA if self.zip64_entry else 0
            head_size = small_local + _LOCAL_HEADER + len(_BIG_NAME) + extra
            central_size = small_central + _CENTRAL_HEADER + len(_BIG_NAME) + extra
            overhead = head_size + central_size + _END + (_ZIP64_END if self.zip64_end else 0)
            self.big_size = max(0, total_size - overhead)
            need_entry = self.big_size >= _MARKER32
            need_end = head_size + self.big_size >= _MARKER32 or central_size >= _MARKER32
            if (need_entry and not self.zip64_entry) or (need_end and not self.zip64_end):
                self.zip64_entry |= need_entry
                self.zip64_end |= need_end
                continue
            break

        import hashlib  # here, not at the top: it costs start-up time every test pays
        seed = b"fake-vendor image.bin\0" + enc(name) + (b"" if edition == 1 else b"\0edition %d" % edition)
        block = hashlib.shake_256(seed).digest(min(self.BLOCK_SIZE, self.big_size))
        self.big_crc = 0
        if self.big_size:
            whole, rest = divmod(self.big_size, len(block))
            self.big_crc = crc32_of_repeats(zlib.crc32(block), len(block), whole)
            if rest:
                self.big_crc = crc32_combine(self.big_crc, zlib.crc32(block[:rest]), rest)

        head, offsets, crcs = bytearray(), [], []
        for path, data, _ in entries:
            offsets.append(len(head))
            crcs.append(zlib.crc32(data))
            head += _local_header(path, crcs[-1], len(data), False) + data
        big_offset = len(head)
        head += _local_header(_BIG_NAME, self.big_crc, self.big_size, self.zip64_entry)

        central_offset = len(head) + self.big_size
        tail = bytearray()
        for (path, data, folder), offset, crc in zip(entries, offsets, crcs):
            tail += _central_header(path, crc, len(data), offset, folder, False)
        tail += _central_header(_BIG_NAME, self.big_crc, self.big_size, big_offset, False, self.zip64_entry)
        central_size = len(tail)
        count = len(entries) + 1
        if self.zip64_end:
            end_record_offset = central_offset + len(tail)
            tail += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, _MADE_BY_UNIX, _VERSION_ZIP64, 0, 0, count, count,
                                central_size, central_offset)
            tail += struct.pack("<IIQI", 0x07064B50, 0, end_record_offset, 1)
        tail += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, central_size,
                            min(central_offset, _MARKER32), 0)

        self.head, self.block, self.tail = memoryview(bytes(head)), memoryview(block), memoryview(bytes(tail))
        self.size = len(head) + self.big_size + len(tail)

    def pieces(self, start, end):
        head_len, big = len(self.head), self.big_size
        pos = start
        while pos < end:
            if pos < head_len:
                view = self.head[pos:]
            elif pos < head_len + big:
                offset = pos - head_len
                in_block = offset % len(self.block)
                view = self.block[in_block:in_block + min(len(self.block) - in_block, big - offset)]
            else:
                view = self.tail[pos - head_len - big:]
            view = view[:end - pos]
            yield view
            pos += len(view)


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


class SliceBody(Body):
    """Bytes [start, end) of another body, for the answer to a range request."""

    def __init__(self, body, start, end):
        self.body, self.start, self.size = body, start, end - start

    def pieces(self, start, end):
        return self.body.pieces(self.start + start, self.start + min(end, self.size))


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


# ---- faults ---------------------------------------------------------------------------

FAULT_KINDS = ("status", "nolength", "truncate", "drop", "stall", "html200", "small", "redirect", "slow",
               "changed", "norange", "badrange")
# What a "badrange" answer gets wrong.
BAD_RANGE_LIES = ("start", "total", "validator")
FAULT_WHERES = ("direct", "forced", "both")


class Fault:
    def __init__(self, name, kind, where="both", arg=None, to="", times=None):
        self.name, self.kind, self.where = name, kind, where
        self.arg = arg      # number or None
        self.to = to        # redirect target
        self.times = times  # remaining uses; None: until reset

    def covers(self, request_kind):
        if request_kind == "page":
            return True
        return request_kind in ("direct", "forced") and self.where in (request_kind, "both")

    def as_json(self):
        item = {"name": self.name, "where": self.where, "kind": self.kind}
        if self.arg is not None:
            item["arg"] = self.arg
        if self.to:
            item["to"] = self.to
        if self.times is not None:
            item["times"] = self.times
        return item


class FaultError(Exception):
    pass


def parse_fault_command(params):
    """(reset, fault to set or None, name whose faults to remove or None) from the decoded
    query of /_fault; raises FaultError for a command that makes no sense."""
    reset, name, kind = False, None, None
    where, arg, to, times = "both", None, "", None
    for key, value in params:
        if key == "reset":
            reset = value != "0"
        elif key == "name":
            name = value
        elif key == "kind":
            kind = value
        elif key == "where":
            if value not in FAULT_WHERES:
                raise FaultError("where muss direct, forced oder both sein")
            where = value
        elif key == "arg":
            arg = parse_byte_count(value)
            if arg is None:
                raise FaultError("arg ist keine Zahl: " + value)
        elif key == "to":
            to = value
        elif key == "times":
            times = parse_count(value)
            if not times:
                raise FaultError("times muss eine positive Zahl sein")
        else:
            raise FaultError("unbekannter Parameter: " + key)
    if name is None and kind is None:
        return reset, None, None  # only a reset, or a look at the list
    if not name:
        raise FaultError("name fehlt")
    if kind is None:
        raise FaultError("kind fehlt")
    if kind == "none":
        return reset, None, name
    if kind not in FAULT_KINDS:
        raise FaultError("unbekannte Fehlerart: " + kind)
    if kind == "status" and (arg is None or not 200 <= arg <= 599):
        raise FaultError("status braucht arg zwischen 200 und 599")
    if kind == "redirect":
        if not to:
            raise FaultError("redirect braucht to")
        if arg is not None and not 300 <= arg <= 399:
            raise FaultError("redirect-Status muss 3xx sein")
    if kind == "slow" and arg == 0:
        raise FaultError("slow braucht mindestens 1 Byte/s")
    if kind == "badrange" and to not in BAD_RANGE_LIES:
        raise FaultError("badrange braucht to=start, to=total oder to=validator")
    return reset, Fault(name, kind, where, arg, to, times), None


class FaultTable:
    """The faults set through /_fault, oldest first. Thread-safe."""

    def __init__(self):
        self.lock = threading.Lock()
        self.faults = []

    def apply(self, reset, new, remove):
        with self.lock:
            if reset:
                self.faults.clear()
            if remove is not None:
                self.faults = [f for f in self.faults if f.name != remove]
            if new is not None:
                self.faults.append(new)
            return [f.as_json() for f in self.faults]

    def take(self, name, request_kind):
        """The newest fault for this name and kind of request, with one use counted off."""
        with self.lock:
            for i in range(len(self.faults) - 1, -1, -1):
                fault = self.faults[i]
                if fault.name == name and fault.covers(request_kind):
                    found = Fault(fault.name, fault.kind, fault.where, fault.arg, fault.to, fault.times)
                    if fault.times is not None:
                        fault.times -= 1
                        if fault.times == 0:
                            del self.faults[i]
                    return found
        return None


# ---- counters -------------------------------------------------------------------------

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


# ---- HTTP -----------------------------------------------------------------------------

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


def _head(status, response, length, keep_open):
    lines = [f"HTTP/1.1 {status} {REASONS.get(status, 'Status')}", "Server: fake-vendor"]
    if response.content_type:
        lines.append("Content-Type: " + response.content_type)
    lines += [f"{name}: {value}" for name, value in response.headers]
    if length is not None:
        lines.append(f"Content-Length: {length}")
    lines.append("Connection: " + ("keep-alive" if keep_open else "close"))
    return enc("\r\n".join(lines) + "\r\n\r\n")


def _body_size(response):
    return response.body.size if response.body else 0


def _send_whole(conn, head, body, end):
    """Header and body bytes [0, end); small bodies travel in the header's send."""
    if body is None or end == 0:
        return conn.send(head)
    if end <= INLINE_BODY:
        return conn.send(head + b"".join(body.pieces(0, end)))
    return conn.send(head, more=True) and all(conn.send(piece) for piece in body.pieces(0, end))


def _send_throttled(conn, body, end, rate):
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


def respond(conn, request, response, fault, stats):
    """Writes the response, bent by the fault if there is one. True: keep the connection.
    The faults that change which bytes are served, not how ("small", "changed", "norange",
    "badrange"), are not handled here."""
    normal = request.keep_alive()
    body, size = response.body, _body_size(response)
    if fault:
        stats.count("faults_applied")

    def whole(status, resp, keep_open=normal):
        ok = _send_whole(conn, _head(status, resp, _body_size(resp), keep_open), resp.body, _body_size(resp))
        return ok and keep_open

    kind = fault.kind if fault else None
    if kind in (None, "small", "changed", "norange", "badrange"):
        # Counted before the last byte leaves: a client that has its answer and asks for the
        # counters at once must find this body among them. A send that fails takes it back.
        stats.count("body_bytes", size)
        ok = _send_whole(conn, _head(response.status, response, size, normal), body, size)
        if not ok:
            stats.count("body_bytes", -size)
        return ok and normal
    if kind == "status":
        status = fault.arg
        if status in (200, 206):
            # A 206 that carries the whole file: only the status tells the client it is wrong.
            partial = Response(response.status, response.content_type, response.headers, body)
            if status == 206 and size:
                partial.headers.append(("Content-Range", f"bytes 0-{size - 1}/{size}"))
            return whole(status, partial)
        if status in (204, 304):
            return conn.send(_head(status, Response(status, ""), None, normal)) and normal
        error = text_response(status, "text/html; charset=utf-8",
                              render_error_page(status, "Die angeforderte Seite ist derzeit nicht verfügbar."))
        if status == 503:
            error.headers.append(("Retry-After", "120"))
        return whole(status, error)
    if kind == "nolength":
        _send_whole(conn, _head(response.status, response, None, False), body, size)
        return False
    if kind == "truncate":
        _send_whole(conn, _head(response.status, response, size, False), body,
                    min(size, size // 2 if fault.arg is None else fault.arg))
        return False
    if kind == "drop":
        return False
    if kind == "stall":
        # Counted before the first byte leaves, so a client that has seen the bytes also
        # sees the stall in /_stats.
        stats.count("stalls_open")
        if _send_whole(conn, _head(response.status, response, size, False), body, min(size, fault.arg or 0)):
            conn.wait_for_client_to_leave()
        stats.stall_ended()
        return False
    if kind == "html200":
        return whole(200, text_response(200, "text/html; charset=utf-8", render_error_page(
            404, "Die angeforderte Datei wurde nicht gefunden. Bitte versuchen Sie es später erneut.")))
    if kind == "redirect":
        status = fault.arg or 302
        moved = text_response(status, "text/html; charset=utf-8",
                              f'<!DOCTYPE html><html><body><a href="{html_escape(fault.to)}">Weiter</a>'
                              "</body></html>\n")
        moved.headers.append(("Location", fault.to))
        return whole(status, moved)
    if kind == "slow":
        ok = conn.send(_head(response.status, response, size, normal)) and (
            body is None or _send_throttled(conn, body, size, fault.arg or 100000))
        return ok and normal
    return False


# ---- validators and ranges ------------------------------------------------------------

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
_WHOLE_ANSWER_FAULTS = ("status", "html200", "redirect", "drop", "norange")


def _quoted_file_name(name):
    """The name quoted for Content-Disposition; nothing a header could break on survives."""
    out = "".join("\\" + c if c in '"\\' else c for c in name if ord(c) >= 0x20 and ord(c) != 0x7F)
    return f'"{out}"'


def _content_type(name):
    if ends_with_nocase(name, ".zip"):
        return "application/zip"
    return "application/pdf" if ends_with_nocase(name, ".pdf") else "application/octet-stream"


class Site:
    """Routes each request to the page, a file, the forced-download endpoint or a control
    endpoint and applies the faults set. Shared by all connection threads: the options are
    read-only, faults, counters and files lock themselves, and the catalogue and page files
    are read afresh for every request."""

    def __init__(self, options, own_host):
        self.opts, self.own_host = options, own_host
        self.faults, self.stats, self.files = FaultTable(), Stats(), FileStore()

    def handle(self, conn, request):
        """Answers one request; True when the connection stays open for the next."""
        if request.method != "GET":
            r = text_response(405, "text/html; charset=utf-8", render_error_page(405, "Nur GET wird unterstützt."))
            r.headers.append(("Allow", "GET"))
            return self.simple(conn, request, "other", r)
        path = request.path
        if path == "/_fault":
            return self.fault_control(conn, request)
        if path == "/_stats":
            return self.stats_control(conn, request)
        if path == PAGE_PATH:
            return self.page(conn, request)
        # The CMS answers its eID requests on the site root and on index.php alike.
        if path in ("/", "/index.php") and request.query:
            return self.forced(conn, request)
        if path.startswith("/fileadmin/"):
            name = percent_decode(path.rsplit("/", 1)[1], False)
            if name:
                return self.file(conn, request, "direct", name)
        if path == PAGE_PATH[:-1]:
            r = text_response(301, "text/html; charset=utf-8", "")
            r.headers.append(("Location", PAGE_PATH))
            return self.simple(conn, request, "other", r)
        if path in ("/", "/de/"):
            return self.simple(conn, request, "other",
                               text_response(200, "text/html; charset=utf-8", render_home_page()))
        return self.not_found(conn, request, "other", "Die angeforderte Seite wurde nicht gefunden.")

    def log(self, request, kind, name="", fault=None):
        if self.opts.log:
            line = f"fake-vendor: {request.method} {request.target} [{kind}"
            line += f" {name}" if name else ""
            line += f", Fehler {fault.kind}" if fault else ""
            sys.stderr.write(line + "]\n")

    def simple(self, conn, request, kind, response):
        self.stats.count_request(kind)
        self.log(request, kind)
        return respond(conn, request, response, None, self.stats)

    def not_found(self, conn, request, kind, detail):
        return self.simple(conn, request, kind,
                           text_response(404, "text/html; charset=utf-8", render_error_page(404, detail)))

    def size_for(self, name, catalog):
        if name in self.opts.sizes:
            return self.opts.sizes[name]
        if catalog is not None and catalog.size_of(name) is not None:
            return catalog.size_of(name)
        return self.opts.default_size if ends_with_nocase(name, ".zip") else DEFAULT_DOCUMENT_SIZE

    def host_for(self, request):
        host = request.headers.get("host", "")
        return host if re.fullmatch(r"[A-Za-z0-9.:\[\]-]+", host) else self.own_host

    def page(self, conn, request):
        self.stats.count_request("page")
        fault = self.faults.take(PAGE_FAULT_NAME, "page")
        self.log(request, "page", "", fault)
        if self.opts.page_file:
            try:
                with open(self.opts.page_file, "rb") as f:
                    html = f.read()
            except OSError:
                return respond(conn, request, text_response(500, "text/plain; charset=utf-8",
                                                            "Seitendatei nicht lesbar: " + self.opts.page_file),
                               None, self.stats)
        else:
            try:
                catalog = load_catalog(self.opts.catalog_file) if self.opts.catalog_file else default_catalog()
            except CatalogError as e:
                return respond(conn, request, text_response(500, "text/plain; charset=utf-8", f"{e}\n"), None,
                               self.stats)
            html = render_download_page(catalog, self.host_for(request), lambda n: self.size_for(n, catalog))
        r = text_response(200, "text/html; charset=utf-8", html)
        r.headers.append(("Content-Language", "de"))
        return respond(conn, request, r, fault, self.stats)

    def file(self, conn, request, kind, name):
        self.stats.count_request(kind, name)
        fault = self.faults.take(name, kind)
        self.log(request, kind, name, fault)
        catalog = None
        if self.opts.catalog_file:
            try:
                catalog = load_catalog(self.opts.catalog_file)
            except CatalogError:
                pass  # the page reports it; files fall back to the command line's sizes
        size = self.size_for(name, catalog)
        if fault and fault.kind == "small":
            size = 50000 if fault.arg is None else fault.arg
        edition = 1
        if fault and fault.kind == "changed":
            edition = 2
            if fault.arg is not None:
                size = fault.arg
        body = self.files.get(name, size, edition)
        r = Response(200, _content_type(name), validator_headers(self.opts.validators, name, body.size, edition),
                     body)
        if kind == "forced":
            r.headers += [("Content-Disposition", "attachment; filename=" + _quoted_file_name(name)),
                          ("Content-Transfer-Encoding", "binary")]
        if "range" in request.headers and not (fault and fault.kind in _WHOLE_ANSWER_FAULTS):
            r = self.ranged(request, r, fault, name)
        return respond(conn, request, r, fault, self.stats)

    def ranged(self, request, r, fault, name):
        """The answer to a Range request: 206 with the bytes asked for, 416 when there are
        none, or the whole file when If-Range no longer names it. A "badrange" fault bends
        the 206: it starts elsewhere, states another total, or comes from the file as the
        vendor replaced it, with its validators, If-Range ignored."""
        size = r.body.size
        lie = fault.to if fault and fault.kind == "badrange" else None
        if lie == "validator":
            r.body = self.files.get(name, size, 2)
            r.headers = validator_headers(self.opts.validators, name, size, 2) + [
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

    def forced(self, conn, request):
        forced, token = False, None
        for raw_name, raw_value in split_query(request.query):
            name = percent_decode(raw_name, True)
            if name == "eID":
                forced = percent_decode(raw_value, True) == "csForceDownload"
            # The parameter may carry a prefix and a closing bracket: tx_x[download], download].
            if token is None and name.endswith(("download", "download]")):
                token = raw_value
        if not forced:
            return self.not_found(conn, request, "other", "Die angeforderte Seite wurde nicht gefunden.")
        name = token_file_name(token) if token is not None else None
        if name is None:
            self.stats.count("bad_tokens")
            return self.not_found(conn, request, "forced", "Der Download-Link ist ungültig oder abgelaufen.")
        return self.file(conn, request, "forced", name)

    def fault_control(self, conn, request):
        self.stats.count_request("control")
        self.log(request, "control")
        try:
            command = parse_fault_command(decoded_params(request.query))
        except FaultError as e:
            text = json.dumps({"error": str(e), "ok": False}, ensure_ascii=False, separators=(",", ":"))
            return respond(conn, request, text_response(400, "application/json", text + "\n"), None, self.stats)
        listing = self.faults.apply(*command)
        text = json.dumps({"ok": True, "faults": listing}, indent=2, ensure_ascii=False) + "\n"
        return respond(conn, request, text_response(200, "application/json", text), None, self.stats)

    def stats_control(self, conn, request):
        self.stats.count_request("control")
        self.log(request, "control")
        reset = False
        for name, value in decoded_params(request.query):
            if name == "reset":
                reset = value != "0"
        return respond(conn, request, text_response(200, "application/json", self.stats.as_json(reset)), None,
                       self.stats)


# ---- command line and server ----------------------------------------------------------

USAGE = """Aufruf: fake_vendor.py [--port N] [--bind ADRESSE] [--catalog DATEI] [--page-file DATEI]
                      [--size NAME=BYTES]... [--default-size BYTES] [--validators both|etag|date|none]
                      [--log]
Gibt nach dem Start genau eine Zeile "PORT <n>" aus und bedient Anfragen bis SIGTERM/SIGINT.
Größen: Bytes oder mit K, M, G (Vielfache von 1024), z. B. 300K, 1G.
"""


class Options:
    def __init__(self):
        self.port = 0  # 0: the system picks a free port
        self.bind = "127.0.0.1"
        self.catalog_file = None
        self.page_file = None
        self.sizes = {}  # --size NAME=BYTES
        self.default_size = DEFAULT_ARCHIVE_SIZE
        self.validators = "both"  # --validators: which of ETag and Last-Modified files carry
        self.log = False
        self.help = False


class UsageError(Exception):
    pass


def parse_options(args):
    o = Options()
    args = list(args)
    i = 0
    while i < len(args):
        flag, eq, inline = args[i].partition("=") if args[i].startswith("--") else (args[i], "", "")
        i += 1

        def value():
            nonlocal i
            if eq:
                return inline
            if i >= len(args):
                raise UsageError(flag + " braucht einen Wert")
            i += 1
            return args[i - 1]

        if flag in ("--help", "-h"):
            o.help = True
        elif flag == "--log":
            o.log = True
        elif flag == "--port":
            v = value()
            if parse_count(v) is None or int(v) > 65535:
                raise UsageError("ungültiger Port: " + v)
            o.port = int(v)
        elif flag == "--bind":
            o.bind = value()
        elif flag == "--catalog":
            o.catalog_file = value()
        elif flag == "--page-file":
            o.page_file = value()
        elif flag == "--validators":
            o.validators = value()
            if o.validators not in VALIDATOR_CHOICES:
                raise UsageError("--validators erwartet both, etag, date oder none: " + o.validators)
        elif flag == "--default-size":
            v = value()
            o.default_size = parse_byte_count(v)
            if o.default_size is None:
                raise UsageError("ungültige Größe: " + v)
        elif flag == "--size":
            v = value()
            name, sep, size = v.rpartition("=")
            if not sep or not name:
                raise UsageError("--size erwartet NAME=BYTES: " + v)
            if parse_byte_count(size) is None:
                raise UsageError("ungültige Größe: " + v)
            o.sizes[name] = parse_byte_count(size)
        else:
            raise UsageError("unbekannte Option: " + args[i - 1])
    return o


def serve_connection(site, sock, stop_fd):
    site.stats.connection_opened()
    conn = Connection(sock, stop_fd)
    try:
        while True:
            try:
                request = conn.read_request()
            except (Malformed, HeaderTooLarge) as e:
                conn.send(BAD_REQUEST if isinstance(e, Malformed) else TOO_LARGE)
                conn.linger()
                break
            if request is None or not site.handle(conn, request):
                break
    except Exception:  # a bug here must not take the site down, but must show
        import traceback
        traceback.print_exc()
    finally:
        # Counted before the client can see the end, so /_stats never lags behind it.
        site.stats.count("connections_open", -1)
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        sock.close()


def run(options):
    """Serves until SIGTERM or SIGINT; the exit status."""
    try:
        family, kind, proto, _, address = socket.getaddrinfo(
            options.bind, options.port, socket.AF_UNSPEC, socket.SOCK_STREAM, 0,
            socket.AI_NUMERICHOST | socket.AI_NUMERICSERV | socket.AI_PASSIVE)[0]
    except socket.gaierror as e:
        sys.stderr.write(f"fake-vendor: ungültige Adresse {options.bind}: {e.strerror}\n")
        return 1
    listener = socket.socket(family, kind, proto)
    try:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(address)
        listener.listen(128)
    except OSError as e:
        sys.stderr.write(f"fake-vendor: Port {options.port} auf {options.bind} nicht verfügbar: {e.strerror}\n")
        return 1
    # Non-blocking, so a connection that vanishes between poll and accept cannot leave the
    # loop stuck where it no longer sees the stop pipe.
    listener.setblocking(False)
    port = listener.getsockname()[1]

    # SIGTERM and SIGINT write a byte to the stop pipe, from whichever thread the signal
    # lands on; every wait of every thread watches the pipe.
    stop_read, stop_write = os.pipe()
    os.set_blocking(stop_write, False)
    signal.set_wakeup_fd(stop_write)
    signal.signal(signal.SIGTERM, lambda *_: None)
    signal.signal(signal.SIGINT, lambda *_: None)

    host = "127.0.0.1" if options.bind in ("0.0.0.0", "::") else options.bind
    site = Site(options, (f"[{host}]" if ":" in host else host) + f":{port}")
    sys.stdout.write(f"PORT {port}\n")
    sys.stdout.flush()

    connections = {}  # thread -> socket
    lock = threading.Lock()

    def serve(sock):
        try:
            serve_connection(site, sock, stop_read)
        finally:
            with lock:
                connections.pop(threading.current_thread(), None)

    poller = select.poll()
    poller.register(listener, select.POLLIN)
    poller.register(stop_read, select.POLLIN)
    while stop_read not in dict(poller.poll()):
        try:
            sock, _ = listener.accept()
        except OSError:
            continue
        sock.setblocking(True)
        # Page and error responses are single writes; waiting for more data would only add
        # delayed-ACK latency to every keep-alive request.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        thread = threading.Thread(target=serve, args=(sock,), daemon=True)
        with lock:
            connections[thread] = sock
        thread.start()

    # Threads blocked in a send wake up when their socket is shut down; those waiting in
    # poll see the stop pipe.
    listener.close()
    with lock:
        busy = list(connections.items())
    for _, sock in busy:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
    deadline = time.monotonic() + 5
    for thread, _ in busy:
        thread.join(max(0.0, deadline - time.monotonic()))
    return 0


def main(argv):
    try:
        options = parse_options(argv)
    except UsageError as e:
        sys.stderr.write(f"fake-vendor: {e}\n{USAGE}")
        return 2
    if options.help:
        sys.stdout.write(USAGE)
        return 0
    # Configuration mistakes show at once rather than as a 500 in the middle of a test.
    if options.catalog_file:
        try:
            load_catalog(options.catalog_file)
        except CatalogError as e:
            sys.stderr.write(f"fake-vendor: {e}\n")
            return 2
    if options.page_file and not os.access(options.page_file, os.R_OK):
        sys.stderr.write(f"fake-vendor: Seitendatei nicht lesbar: {options.page_file}\n")
        return 2
    return run(options)


# ---- starting the site from Python ----------------------------------------------------

class RunningSite:
    """The site as a child process on a free loopback port: how the Python tests,
    benchmarks and tools start it. The C++ tests' FakeVendor runs the same command line.

        with RunningSite(["--size", "x.zip=1G"]) as site:
            site.get("/_fault?reset=1"); site.url  # "http://127.0.0.1:PORT"
    """

    SCRIPT = os.path.abspath(__file__)

    def __init__(self, args=(), log_path=None):
        import subprocess
        self.log = open(log_path, "ab") if log_path else None
        self.proc = subprocess.Popen([sys.executable, self.SCRIPT, "--port", "0", *args],
                                     stdout=subprocess.PIPE, stderr=self.log)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("PORT "):
            self.close()
            raise RuntimeError(f"fake-vendor did not start: {line!r}")
        self.port = int(line.split()[1])
        self.url = f"http://127.0.0.1:{self.port}"

    def get(self, path, timeout=10):
        """The body of a GET on the site (control endpoints), as text; raises on an error status."""
        import urllib.request
        with urllib.request.urlopen(self.url + path, timeout=timeout) as r:
            return r.read().decode()

    def stats(self):
        return json.loads(self.get("/_stats"))

    def close(self):
        """Stops the site (SIGTERM, then SIGKILL after 10 s) and waits for it."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except Exception:
                self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        if self.log:
            self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
