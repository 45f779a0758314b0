#!/usr/bin/env python3
"""The Windows program under Wine beside the Linux build, in one run: a 1 GiB download of the
stick software from the fake vendor site over loopback (`--download software`), then
unpacking that archive onto a stick folder (`--to-stick`: a test stick folder on Linux, the
Wine removable drive E: on Windows). Each figure is the whole process, from start to exit,
the page check included; the archive is the fake site's: a few small entries and one big
stored image. Prints seconds and MB/s; never judges them.

    python3 bench/windows_bench.py --linux build --windows build-windows [--size 1G]

Needs about four times the size in free space below the Windows build folder. The Wine
prefix and drive are the end-to-end tests' (e2e/windows/cli_test.py).
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "e2e", "windows"))
sys.path.insert(0, os.path.join(TOP, "tools", "fake-vendor"))
import cli_test  # noqa: E402
from fake_vendor import RunningSite  # noqa: E402


def timed(fn):
    start = time.monotonic()
    result = fn()
    return time.monotonic() - start, result


def size_of(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    text = text.upper().removesuffix("IB").removesuffix("B")
    return int(float(text[:-1]) * units[text[-1]]) if text[-1] in units else int(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--size", default="1G", help="size of the stick archive (default 1G)")
    opts = parser.parse_args()
    size = size_of(opts.size)
    tmp = tempfile.mkdtemp(prefix="pw-bench-win-", dir=os.path.abspath(opts.windows))
    rows = []
    try:
        linux = cli_test.Linux(os.path.abspath(opts.linux), tmp)
        windows = cli_test.Windows(os.path.abspath(opts.windows), tmp)
        linux.reset()
        windows.reset()
        lin_stick = os.path.join(tmp, "linux-stick")
        os.makedirs(lin_stick)
        with RunningSite(["--size", f"{cli_test.STICK_NAME}={size}"]) as site:
            env = {"PULTWACHT_VENDOR_URL": site.url}
            for name, system, stick_args, stick_env in (
                    ("Linux", linux, ["--to-stick", lin_stick], {"PULTWACHT_TEST_STICKS": lin_stick}),
                    ("Windows (Wine)", windows, ["--to-stick", "E:\\"], {})):
                took, r = timed(lambda: system.run(["--download", "software"], env))
                if r.code != 0:
                    raise SystemExit(f"{name}: --download software failed: {r!r}")
                archive = os.path.join(system.downloads, cli_test.STICK_NAME)
                bytes_down = os.path.getsize(archive)
                rows.append((name, "download", took, bytes_down))
                took, r = timed(lambda: system.run(stick_args, dict(env, **stick_env)))
                if r.code != 0:
                    raise SystemExit(f"{name}: --to-stick failed: {r!r}")
                rows.append((name, "unpack onto the stick", took, bytes_down))
                # Room for the next system's turn.
                shutil.rmtree(system.downloads, ignore_errors=True)
                shutil.rmtree(lin_stick, ignore_errors=True)
                windows.empty_stick()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)

    print(f"Pultwacht, {size / (1 << 30):.2f} GiB stick archive, whole processes (start to exit):")
    print(f"  {'system':<16} {'step':<24} {'seconds':>8} {'MB/s':>8}")
    for name, step, took, n in rows:
        print(f"  {name:<16} {step:<24} {took:8.2f} {n / took / 1e6:8.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
