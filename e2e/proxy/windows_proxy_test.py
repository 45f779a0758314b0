#!/usr/bin/env python3
"""End-to-end tests of the Windows program's way through the user's Internet options under
Wine: `--check` and `--download` against the fake vendor site with a fixed proxy (the stand-in
proxy tools/fake-proxy/fake_proxy.py, logging what came through it) and a bypass list, a PAC
file (fetched and run by Wine's WinHTTP), a PAC server that never answers, automatic
detection that finds no script, and a proxy that is down.

Wine's WinHttpGetIEProxyConfigForCurrentUser reads only the binary value
HKCU\\...\\Internet Settings\\Connections\\DefaultConnectionSettings (not ProxyEnable,
ProxyServer or ProxyOverride), so that is what the tests write: the header 0x46, a counter,
the flags (1 direct, 2 fixed proxy, 4 PAC address, 8 automatic detection), then the proxy,
the bypass list and the PAC address, each a little-endian length and its bytes.

    python3 e2e/proxy/windows_proxy_test.py --windows build-windows [-k NAME]

The Wine prefix is WINDOWS_BUILD/wine-proxy (made once by scripts/wine-run.sh), the tests'
own; the value is put back as it was after every test. Nothing outside the test's temporary
folder and that prefix is written (a download's archive and record are removed from the
prefix's user folder again). Standard library only.
"""
import argparse
import glob
import os
import pwd
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import traceback
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from proxy_checks import PAGE, PROXY_VARIABLES, TOP, Failure, check, free_port, page_requests  # noqa: E402
from fake_proxy import RunningProxy  # noqa: E402
from fake_vendor import RunningSite  # noqa: E402

WINE_RUN = os.path.join(TOP, "scripts", "wine-run.sh")
CONNECTIONS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections"
VALUE = "DefaultConnectionSettings"
FLAG_DIRECT, FLAG_PROXY, FLAG_PAC, FLAG_DETECT = 1, 2, 4, 8
TIMEOUT = 300
# The test's own fetches go direct whatever the environment says.
DIRECT = urllib.request.build_opener(urllib.request.ProxyHandler({}))
TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def connection_settings(flags, proxy="", bypass="", pac=""):
    """DefaultConnectionSettings as Internet options store it, up to the PAC address."""
    out = struct.pack("<III", 0x46, 1, flags)
    for text in (proxy, bypass, pac):
        data = text.encode("ascii")
        out += struct.pack("<I", len(data)) + data
    return out + bytes(32)


class Windows:
    """Pultwacht.exe under Wine in the tests' own prefix."""

    def __init__(self, build, site):
        self.exe = os.path.join(os.path.abspath(build), "Pultwacht.exe")
        self.prefix = os.path.join(os.path.abspath(build), "wine-proxy")
        self.site = site
        subprocess.run(["sh", WINE_RUN, f"--prefix={self.prefix}", "--prepare"], check=True, timeout=TIMEOUT)

    def wine(self, args, env=None, timeout=TIMEOUT):
        e = {k: v for k, v in os.environ.items() if not k.startswith("PULTWACHT_") and k not in PROXY_VARIABLES}
        e.update(env or {})
        return subprocess.run(["sh", WINE_RUN, f"--prefix={self.prefix}", *args], env=e, capture_output=True,
                              text=True, timeout=timeout)

    def run(self, *args, vendor=None, timeout=TIMEOUT):
        return self.wine([self.exe, *args], {"PULTWACHT_VENDOR_URL": vendor or self.site.url}, timeout)

    @property
    def user_dir(self):
        return os.path.join(self.prefix, "drive_c", "users", pwd.getpwuid(os.getuid()).pw_name)

    def forget_downloads(self):
        """Removes what a download leaves in the prefix's user folder (the archive and the
        program's record of it), so the next download starts afresh. Only below the prefix:
        wine-run.sh keeps the profile's folders plain folders of the prefix."""
        for sub in ("AppData/Roaming/Pultwacht", "AppData/Local/Pultwacht", "Downloads/grandMA3"):
            path = os.path.join(self.user_dir, sub)
            real = os.path.realpath(path)
            check(real.startswith(os.path.realpath(self.prefix) + os.sep), f"{path} leads out of the prefix")
            shutil.rmtree(real, ignore_errors=True)

    def saved_value(self):
        """The value as it stands (its hex digits), or None when there is none."""
        out = self.wine(["reg", "query", CONNECTIONS, "/v", VALUE])
        for line in out.stdout.splitlines():
            parts = line.split()
            if len(parts) >= 3 and parts[0] == VALUE and parts[1] == "REG_BINARY":
                return parts[2]
        return None

    def put_value(self, hex_digits):
        if hex_digits is None:
            self.wine(["reg", "delete", CONNECTIONS, "/v", VALUE, "/f"])
            return
        out = self.wine(["reg", "add", CONNECTIONS, "/v", VALUE, "/t", "REG_BINARY", "/d", hex_digits, "/f"])
        check(out.returncode == 0, f"reg add failed: {out.stdout} {out.stderr}")
        check(self.saved_value() == hex_digits.upper(), "the registry did not keep the value")

    def settings(self, flags, proxy="", bypass="", pac=""):
        self.put_value(connection_settings(flags, proxy, bypass, pac).hex().upper())


@test
def check_goes_through_the_fixed_proxy(w, tmp):
    with RunningProxy(os.path.join(tmp, "proxy.log")) as proxy:
        # A bypass list that names other hosts only: the vendor's host still goes through.
        w.settings(FLAG_PROXY, proxy.address, "*.intern;<local>")
        out = w.run("--check", "--json")
        check(out.returncode == 0, f"--check failed: {out.stderr}")
        check(len(page_requests(proxy, w.site)) == 1, f"the page did not come through the proxy: {proxy.requests()}")


@test
def a_bypassed_host_goes_direct(w, tmp):
    with RunningProxy(os.path.join(tmp, "proxy.log")) as proxy:
        w.settings(FLAG_PROXY, proxy.address, "*.intern;127.0.0.*")
        out = w.run("--check", "--json")
        check(out.returncode == 0, f"--check failed: {out.stderr}")
        check(proxy.requests() == [], f"a bypassed host went through the proxy: {proxy.requests()}")
        # The same answer per origin from the hidden switch: the bypassed host and a name
        # without a dot direct only where the list says so.
        answer = w.wine([w.exe, "--desktop-proxy", "http://127.0.0.1:8/", "http://db.intern/", "http://pult/"])
        check(answer.returncode == 0, f"exit {answer.returncode}, stderr {answer.stderr!r}")
        want = f"DIRECT\nDIRECT\nhttp://{proxy.address}\n"
        check(answer.stdout == want, f"answer {answer.stdout!r}, want {want!r}")


@test
def download_goes_through_the_proxy(w, tmp):
    w.forget_downloads()
    try:
        with RunningProxy(os.path.join(tmp, "proxy.log")) as proxy:
            w.settings(FLAG_PROXY, proxy.address)
            out = w.run("--download", "software")
            check(out.returncode == 0, f"--download failed: {out.stderr}")
            targets = [r["target"] for r in proxy.requests()]
            check(w.site.url + PAGE in targets, f"the page did not come through the proxy: {targets}")
            landed = glob.glob(os.path.join(w.user_dir, "Downloads", "grandMA3", "*.zip"))
            check(len(landed) == 1, f"archives in the download folder: {landed}")
            archive = [t for t in targets if t.startswith(w.site.url) and os.path.basename(landed[0]) in t]
            check(archive, f"the archive did not come through the proxy: {targets}")
            with open(landed[0], "rb") as f, DIRECT.open(archive[-1], timeout=30) as served:
                check(f.read() == served.read(), f"{landed[0]} did not arrive whole")
        # The same download with the vendor's host on the bypass list goes direct.
        w.forget_downloads()
        with RunningProxy(os.path.join(tmp, "proxy-bypassed.log")) as proxy:
            w.settings(FLAG_PROXY, proxy.address, "127.0.0.1")
            out = w.run("--download", "software")
            check(out.returncode == 0, f"--download failed: {out.stderr}")
            check(proxy.requests() == [], f"a bypassed host went through the proxy: {proxy.requests()}")
            landed = glob.glob(os.path.join(w.user_dir, "Downloads", "grandMA3", "*.zip"))
            check(len(landed) == 1, f"archives in the download folder: {landed}")
    finally:
        w.forget_downloads()


def write_pac_file(path, proxy):
    """A PAC file that sends the vendor site, addressed as 127.0.0.1, through `proxy` and
    everything else (the same site as localhost) direct."""
    with open(path, "w") as f:
        f.write('function FindProxyForURL(url, host) {\n'
                f'  if (host == "127.0.0.1") return "PROXY {proxy.address}";\n'
                '  return "DIRECT";\n}\n')


@test
def a_pac_file_chooses_per_host(w, tmp):
    # Wine 8's WinHTTP fetches and runs the script (WinHttpGetProxyForUrl); the stand-in
    # proxy serves it at /proxy.pac, and its log keeps that fetch apart from the page.
    pac = os.path.join(tmp, "proxy.pac")
    with RunningProxy(os.path.join(tmp, "proxy.log"), "--pac", pac) as proxy:
        write_pac_file(pac, proxy)
        w.settings(FLAG_PAC, pac=f"http://{proxy.address}/proxy.pac")
        out = w.run("--check", "--json")
        check(out.returncode == 0, f"--check failed: {out.stderr}")
        check(len(page_requests(proxy, w.site)) == 1, f"the PAC file's proxy was not used: {proxy.requests()}")
        check({"method": "GET", "target": "/proxy.pac", "answer": 200} in proxy.requests(),
              f"the PAC file was not fetched: {proxy.requests()}")
        # The script's other branch: the same site as localhost goes direct.
        before = len(proxy.requests())
        out = w.run("--check", "--json", vendor=f"http://localhost:{w.site.port}")
        check(out.returncode == 0, f"--check via localhost failed: {out.stderr}")
        came = [r for r in proxy.requests()[before:] if r["target"] != "/proxy.pac"]
        check(came == [], f"a host the script sends direct went through the proxy: {came}")
        answer = w.wine([w.exe, "--desktop-proxy", "http://127.0.0.1:8/", "http://localhost:8/"])
        want = f"http://{proxy.address}\nDIRECT\n"
        check(answer.stdout == want, f"answer {answer.stdout!r}, want {want!r}")


# WinHTTP fetches the script with time-outs of its own; Wine 8 waits for a server that
# accepts and never answers for more than five minutes. The lookup runs in the proxy helper
# child, which the program ends after 25 s.
SCRIPT_BOUND = 90


@test
def a_pac_server_that_never_answers_costs_a_bounded_wait(w, tmp):
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)  # the kernel accepts; nobody ever reads or answers
    try:
        with RunningProxy(os.path.join(tmp, "proxy.log")) as proxy:
            # As when the script fails, the fixed proxy beside it is taken.
            pac = f"http://127.0.0.1:{silent.getsockname()[1]}/proxy.pac"
            w.settings(FLAG_PAC | FLAG_PROXY, proxy.address, pac=pac)
            try:
                out = w.run("--check", "--json", timeout=SCRIPT_BOUND)
            except subprocess.TimeoutExpired:
                raise Failure(f"--check did not end within {SCRIPT_BOUND} s of a silent PAC server")
            check(out.returncode == 0, f"--check failed: {out.stderr}")
            check(len(page_requests(proxy, w.site)) == 1, f"the fixed proxy was not used: {proxy.requests()}")
    finally:
        silent.close()


@test
def a_detection_that_finds_no_script_takes_the_fixed_proxy(w, tmp):
    # Wine's detection asks DHCP and DNS for a wpad name; the tests' machine has none, so
    # there is no script to fetch and the fixed proxy beside the flag carries the check.
    with RunningProxy(os.path.join(tmp, "proxy.log")) as proxy:
        w.settings(FLAG_DETECT | FLAG_PROXY, proxy.address)
        out = w.run("--check", "--json")
        check(out.returncode == 0, f"--check failed: {out.stderr}")
        check(len(page_requests(proxy, w.site)) == 1, f"the fixed proxy was not used: {proxy.requests()}")


@test
def a_list_per_scheme_takes_the_http_entry_for_http(w, tmp):
    # As Internet options write it with "Use the same proxy for all protocols" off. The fake
    # site speaks http only: the http= proxy carries the check, the https= one sees nothing.
    with RunningProxy(os.path.join(tmp, "http.log")) as http, RunningProxy(os.path.join(tmp, "https.log")) as https:
        w.settings(FLAG_PROXY, f"http={http.address};https={https.address};socks=127.0.0.1:9")
        out = w.run("--check", "--json")
        check(out.returncode == 0, f"--check failed: {out.stderr}")
        check(len(page_requests(http, w.site)) == 1, f"the http= proxy was not used: {http.requests()}")
        check(https.requests() == [], f"the https= proxy was used for http: {https.requests()}")
        answer = w.wine([w.exe, "--desktop-proxy", "http://127.0.0.1:8/", "https://127.0.0.1:8/"])
        want = f"http://{http.address}\nhttp://{https.address}\n"
        check(answer.stdout == want, f"answer {answer.stdout!r}, want {want!r}")
        # Only a socks= entry: every scheme goes there, as SOCKS4.
        w.settings(FLAG_PROXY, "socks=127.0.0.1:9")
        answer = w.wine([w.exe, "--desktop-proxy", "http://127.0.0.1:8/", "https://127.0.0.1:8/"])
        want = "socks4://127.0.0.1:9\nsocks4://127.0.0.1:9\n"
        check(answer.stdout == want, f"answer {answer.stdout!r}, want {want!r}")


@test
def direct_settings_use_no_proxy(w, tmp):
    with RunningProxy(os.path.join(tmp, "proxy.log")) as proxy:
        # The proxy's address stays in the value, as Internet options keep it when it is
        # switched off: only the flags say whether it counts.
        w.settings(FLAG_DIRECT, proxy.address)
        out = w.run("--check", "--json")
        check(out.returncode == 0, f"--check failed: {out.stderr}")
        check(proxy.requests() == [], f"a switched-off proxy was used: {proxy.requests()}")


@test
def a_proxy_that_is_down_is_named(w, tmp):
    address = f"127.0.0.1:{free_port()}"
    w.settings(FLAG_PROXY, address)
    out = w.run("--check")
    check(out.returncode == 1, f"exit {out.returncode}, stderr {out.stderr!r}")
    check(f"über den Proxy {address} nicht erreichbar" in out.stderr, f"the proxy is not named: {out.stderr!r}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--windows", required=True)
    p.add_argument("-k", default="")
    args = p.parse_args()
    failed = 0
    with RunningSite() as site:
        w = Windows(args.windows, site)
        before = w.saved_value()
        try:
            for fn in TESTS:
                if args.k not in fn.__name__:
                    continue
                tmp = tempfile.mkdtemp(prefix="pultwacht-winproxy-")
                try:
                    fn(w, tmp)
                    print(f"PASS {fn.__name__}")
                except Exception:  # noqa: BLE001 - every failure is reported, the rest still run
                    failed += 1
                    print(f"FAIL {fn.__name__}")
                    traceback.print_exc()
                finally:
                    w.put_value(before)
                    shutil.rmtree(tmp, ignore_errors=True)
        finally:
            subprocess.run(["sh", WINE_RUN, f"--prefix={w.prefix}", "--stop-server"], check=False)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
