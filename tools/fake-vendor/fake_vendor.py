#!/usr/bin/env python3
"""fake-vendor: a local stand-in for the vendor's download site, for the tests, the
benchmarks and the demo. Prints "PORT <n>" once it listens and serves until SIGTERM or
SIGINT. Python's standard library only; README.md beside this file describes what it serves.

This file is the entry point; the site itself is the package vendorsite/ beside it, one
module per concern (HTTP, ranges, faults, pages, archives, ...), found through this
file's folder whatever the current folder is.

Imported as a module it also offers RunningSite, which starts the site as a child process
the same way the C++ tests do (python3 fake_vendor.py --port 0 ...).
"""
import json
import os
import sys

# The package sits beside this file. Python puts a script's folder first on the path, but
# not under -P, -I or PYTHONSAFEPATH, and an importer may have put only a link's folder there.
_HERE = os.path.dirname(os.path.realpath(__file__))
if _HERE not in sys.path:
    sys.path.insert(0, _HERE)

from vendorsite.catalog import CatalogError, load_catalog  # noqa: E402
from vendorsite.options import USAGE, UsageError, parse_options  # noqa: E402
from vendorsite.server import run  # noqa: E402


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
