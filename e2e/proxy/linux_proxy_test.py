#!/usr/bin/env python3
"""End-to-end tests of the Linux program's way through the desktop's proxy: `--check` and
`--download` against the fake vendor site, with GNOME's proxy settings (org.gnome.system.proxy)
in a private settings store (GSETTINGS_BACKEND=keyfile below a private XDG_CONFIG_HOME) under
a private session bus, GIO's GNOME resolver chosen (GIO_USE_PROXY_RESOLVER=gnome on a desktop
that says it is GNOME), and the
stand-in proxy (tools/fake-proxy/fake_proxy.py) logging what came through it.

    python3 e2e/proxy/linux_proxy_test.py --program build/pultwacht [-k NAME]

Nothing outside the test's own temporary folder is written. Standard library only.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from proxy_checks import PAGE, PROXY_VARIABLES, check, free_port, page_requests  # noqa: E402
from fake_proxy import RunningProxy  # noqa: E402
from fake_vendor import RunningSite  # noqa: E402

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


class Skip(Exception):
    pass


class Desktop:
    """A private home with GNOME's proxy settings in a keyfile, and the program run there."""

    def __init__(self, program, root, site):
        self.program, self.root, self.site = program, root, site
        self.env = {k: v for k, v in os.environ.items() if k not in PROXY_VARIABLES}
        self.env.update({
            "HOME": os.path.join(root, "home"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "GSETTINGS_BACKEND": "keyfile",
            "GIO_USE_PROXY_RESOLVER": "gnome",
            # glib-networking offers its GNOME resolver only on a GNOME desktop.
            "XDG_CURRENT_DESKTOP": "GNOME",
            "PULTWACHT_VENDOR_URL": site.url,
        })
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        for d in ("home", "config", "data"):
            os.makedirs(os.path.join(root, d), exist_ok=True)

    def set(self, schema, key, value):
        subprocess.run(["gsettings", "set", schema, key, value], env=self.env, check=True, timeout=30)

    def manual(self, address, ignore="[]"):
        host, port = address.rsplit(":", 1)
        self.set("org.gnome.system.proxy", "mode", "manual")
        self.set("org.gnome.system.proxy", "ignore-hosts", ignore)
        self.set("org.gnome.system.proxy.http", "host", host)
        self.set("org.gnome.system.proxy.http", "port", port)

    def run(self, *args, extra=None):
        env = dict(self.env, **(extra or {}))
        return subprocess.run(["dbus-run-session", "--", self.program, *args], env=env, capture_output=True,
                              text=True, timeout=120)


@test
def check_goes_through_the_desktops_proxy(d, tmp):
    with RunningProxy(os.path.join(tmp, "proxy.log")) as proxy:
        d.manual(proxy.address)
        out = d.run("--check", "--json")
        check(out.returncode == 0, f"--check failed: {out.stderr}")
        check(len(page_requests(proxy, d.site)) == 1, f"the page did not come through the proxy: {proxy.requests()}")


@test
def the_helper_answers_for_each_origin(d, tmp):
    # The program asks the desktop in a child of its own (--desktop-proxy): one line per
    # origin, the proxy or DIRECT, and nothing else on its output.
    d.manual("proxy.example:3128", ignore="['*.intern']")
    out = d.run("--desktop-proxy", "http://127.0.0.1:8/", "http://host.intern/")
    check(out.returncode == 0, f"exit {out.returncode}, stderr {out.stderr!r}")
    check(out.stdout == "http://proxy.example:3128\nDIRECT\n", f"answer {out.stdout!r}")
    refused = d.run("--desktop-proxy", "http://127.0.0.1:8/pfad?token=x")
    check(refused.returncode == 2 and refused.stdout == "", f"a path was answered: {refused!r}")


@test
def a_bypassed_host_goes_direct(d, tmp):
    with RunningProxy(os.path.join(tmp, "proxy.log")) as proxy:
        d.manual(proxy.address, ignore="['localhost', '127.0.0.1']")
        out = d.run("--check", "--json")
        check(out.returncode == 0, f"--check failed: {out.stderr}")
        check(proxy.requests() == [], f"a bypassed host went through the proxy: {proxy.requests()}")


@test
def the_variables_win_over_the_desktop(d, tmp):
    with RunningProxy(os.path.join(tmp, "desktop.log")) as desktop, \
            RunningProxy(os.path.join(tmp, "variable.log")) as variable:
        d.manual(desktop.address)
        out = d.run("--check", "--json", extra={"http_proxy": "http://" + variable.address})
        check(out.returncode == 0, f"--check failed: {out.stderr}")
        check(desktop.requests() == [], f"the desktop's proxy was used: {desktop.requests()}")
        check(len(page_requests(variable, d.site)) == 1, f"the variable's proxy was not: {variable.requests()}")


@test
def a_proxy_that_is_down_is_named(d, tmp):
    address = f"127.0.0.1:{free_port()}"
    d.manual(address)
    out = d.run("--check")
    check(out.returncode == 1, f"exit {out.returncode}, stderr {out.stderr!r}")
    check(f"über den Proxy {address}" in out.stderr, f"the proxy is not named: {out.stderr!r}")


@test
def a_proxy_that_wants_a_password_says_so_and_shows_none(d, tmp):
    with RunningProxy(os.path.join(tmp, "proxy.log"), "--require-auth") as proxy:
        d.manual(proxy.address)
        d.set("org.gnome.system.proxy.http", "use-authentication", "true")
        d.set("org.gnome.system.proxy.http", "authentication-user", "anna")
        d.set("org.gnome.system.proxy.http", "authentication-password", "Geheim42")
        out = d.run("--check")
        check(out.returncode == 1, f"exit {out.returncode}, stderr {out.stderr!r}")
        check(f"Der Proxy {proxy.address} verlangt eine Anmeldung" in out.stderr, f"no 407 message: {out.stderr!r}")
        check("Geheim42" not in out.stdout + out.stderr, f"the password was shown: {out.stderr!r}")
        check(len(proxy.requests()) >= 1, "the proxy was never asked")


@test
def download_goes_through_the_desktops_proxy(d, tmp):
    with RunningProxy(os.path.join(tmp, "proxy.log")) as proxy:
        d.manual(proxy.address)
        out = d.run("--download", "software")
        check(out.returncode == 0, f"--download failed: {out.stderr}")
        targets = [r["target"] for r in proxy.requests()]
        check(any(t.endswith(PAGE) for t in targets), f"the page did not come through the proxy: {targets}")
        check(len(targets) >= 2, f"the download did not come through the proxy: {targets}")
        landed = glob.glob(os.path.join(d.env["HOME"], "Downloads", "grandMA3", "*.zip"))
        check(len(landed) == 1, f"archives in the download folder: {landed}")


def libproxy_runs_pac():
    return bool(glob.glob("/usr/lib/*/libproxy/*/modules/pacrunner_*.so"))


@test
def a_pac_file_chooses_per_host(d, tmp):
    if not libproxy_runs_pac():
        raise Skip("libproxy has no PAC runner here (Debian: libproxy1-plugin-webkit)")
    with RunningProxy(os.path.join(tmp, "proxy.log"), "--pac", os.path.join(tmp, "proxy.pac")) as proxy:
        with open(os.path.join(tmp, "proxy.pac"), "w") as f:
            f.write('function FindProxyForURL(url, host) {\n'
                    f'  if (host == "127.0.0.1") return "PROXY {proxy.address}";\n'
                    '  return "DIRECT";\n}\n')
        d.set("org.gnome.system.proxy", "mode", "auto")
        d.set("org.gnome.system.proxy", "ignore-hosts", "[]")
        d.set("org.gnome.system.proxy", "autoconfig-url", f"'http://{proxy.address}/proxy.pac'")
        out = d.run("--check", "--json")
        check(out.returncode == 0, f"--check failed: {out.stderr}")
        check(len(page_requests(proxy, d.site)) == 1, f"the PAC file's proxy was not used: {proxy.requests()}")
        # The other branch of the script: any other host goes direct.
        answer = d.run("--desktop-proxy", "http://127.0.0.1:8/", "https://other.example/")
        check(answer.stdout == f"http://{proxy.address}\nDIRECT\n", f"answer {answer!r}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("-k", default="")
    args = p.parse_args()
    program = os.path.abspath(args.program)
    failed = 0
    for fn in TESTS:
        if args.k not in fn.__name__:
            continue
        tmp = tempfile.mkdtemp(prefix="pultwacht-proxy-")
        try:
            with RunningSite() as site:
                fn(Desktop(program, tmp, site), tmp)
            print(f"PASS {fn.__name__}")
        except Skip as why:
            print(f"SKIP {fn.__name__}: {why}")
        except Exception:  # noqa: BLE001 - every failure is reported, the rest still run
            failed += 1
            print(f"FAIL {fn.__name__}")
            traceback.print_exc()
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
