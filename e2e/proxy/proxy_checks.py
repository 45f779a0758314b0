"""What the end-to-end tests of the desktop's proxy share on both systems: the registry of
tests, the check that fails one, the vendor page's address, the proxy variables a test
clears (so the desktop is asked), and what the stand-in proxy saw of the page.

Standard library only.
"""
import os
import socket
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "tools", "fake-vendor"))
sys.path.insert(0, os.path.join(TOP, "tools", "fake-proxy"))

PAGE = "/de/downloads/produkt/grandma3/"
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                   "no_proxy", "NO_PROXY")


class Failure(AssertionError):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def page_requests(proxy, site):
    """The requests for the vendor's page that came through the stand-in proxy."""
    return [r for r in proxy.requests() if r["target"] == site.url + PAGE]


def free_port():
    """A loopback port nobody listens on at the moment: a proxy that is down."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
