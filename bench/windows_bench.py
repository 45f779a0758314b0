#!/usr/bin/env python3
"""The Windows program under Wine beside the Linux build, in one run: a 1 GiB download of the
stick software from the fake vendor site over loopback (`--download software`), then
unpacking that archive onto a stick folder (`--to-stick`: a test stick folder on Linux, the
Wine removable drive E: on Windows). Each figure is the whole process, from start to exit,
the page check included; the archive is the fake site's: a few small entries and one big
stored image. Prints seconds and MB/s; never judges them.

Before that, the quiet check at login under Wine: `Pultwacht.exe --portable --autostart` when
everything is already downloaded at the newest version, with the peak working set of its
process (GetProcessMemoryInfo, read by bench/peak_working_set_win.c, which this script builds
with the MinGW compiler into its temporary folder) and the time it took.

    python3 bench/windows_bench.py --linux build --windows build-windows [--size 1G]
        [--quiet-check-only] [--exe OTHER/Pultwacht.exe]

--exe measures the quiet check of another build's program (in the same prefix).

Needs about four times the size in free space below the Windows build folder. The Wine
prefix and drive are the end-to-end tests' (e2e/windows/cli_test.py).
"""
import argparse
import json
import os
import shutil
import subprocess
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


def build_peak_helper(tmp):
    exe = os.path.join(tmp, "peak_working_set.exe")
    source = os.path.join(TOP, "bench", "peak_working_set_win.c")
    subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-municode", "-o", exe, source, "-lpsapi"], check=True)
    return exe


def windows_path(path):
    """A Linux path as Wine's programs see it, through drive Z: (the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def quiet_check(windows, site, exe, helper):
    """--autostart when nothing is new: (exit code, peak working set in bytes, seconds)."""
    env = {"PULTWACHT_VENDOR_URL": site.url}
    windows.reset()
    probe = windows.run(["--check", "--json"], env)
    if probe.code != 0:
        raise SystemExit(f"--check --json failed: {probe!r}")
    view = json.loads(probe.out)
    os.makedirs(windows.downloads)
    have = {}
    for p in view["packages"]:
        if p["file"]:
            have[p["key"]] = view["version"]
            open(os.path.join(windows.downloads, p["file"]), "wb").close()
    os.makedirs(os.path.dirname(windows.settings), exist_ok=True)
    with open(windows.settings, "w", encoding="utf-8") as f:
        json.dump({"download_dir": windows.downloads_win, "downloaded": have}, f)
    took, r = timed(lambda: windows.wine([helper, windows_path(exe), "--portable", "--autostart"], env))
    words = r.out.decode().split()
    if r.code != 0 or len(words) < 4 or words[2] != "peak_working_set_bytes":
        raise SystemExit(f"the quiet check's measurement failed: {r!r}")
    windows.reset()
    return int(words[1]), int(words[3]), took, r.err.decode(errors="replace").strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--size", default="1G", help="size of the stick archive (default 1G)")
    parser.add_argument("--quiet-check-only", action="store_true", help="only the quiet check at login")
    parser.add_argument("--exe", default="", help="the Pultwacht.exe whose quiet check is measured")
    opts = parser.parse_args()
    size = size_of(opts.size)
    # The bench's folder is one of the tests' own, the only places their helpers remove in.
    tmp = cli_test.own_folder(tempfile.mkdtemp(prefix="pw-bench-win-", dir=os.path.abspath(opts.windows)))
    rows = []
    windows = None
    try:
        linux = cli_test.Linux(os.path.abspath(opts.linux), tmp)
        windows = cli_test.Windows(os.path.abspath(opts.windows), tmp)
        exe = os.path.abspath(opts.exe or windows.exe)
        with RunningSite() as site:
            code, peak, took, said = quiet_check(windows, site, exe, build_peak_helper(tmp))
        print(f"quiet check under Wine ({exe}, --portable --autostart, nothing new): exit {code}, "
              f"{took:.2f} s, peak working set {peak / (1 << 20):.1f} MiB")
        if said:
            print("  stderr: " + said)
        if opts.quiet_check_only:
            return 0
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
        if windows:
            windows.stop()
        shutil.rmtree(tmp, ignore_errors=True)

    print(f"Pultwacht, {size / (1 << 30):.2f} GiB stick archive, whole processes (start to exit):")
    print(f"  {'system':<16} {'step':<24} {'seconds':>8} {'MB/s':>8}")
    for name, step, took, n in rows:
        print(f"  {name:<16} {step:<24} {took:8.2f} {n / took / 1e6:8.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
