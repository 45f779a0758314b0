"""The command line of fake_vendor.py."""
from .params import parse_byte_count, parse_count
from .ranges import VALIDATOR_CHOICES

DEFAULT_ARCHIVE_SIZE = 300 * 1024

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
