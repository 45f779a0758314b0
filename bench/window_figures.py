#!/usr/bin/env python3
"""Prints the window's start-up and memory figures. A benchmark, not a test: it never fails
on a figure, only when the program cannot be run at all.

  time to first paint   start of the process until the first paint after the page loaded
                        (PULTWACHT_BENCH_MARKS makes the program print that moment)
  idle window memory    PSS of the program and its WebKit processes, 5 s after the page
                        has drawn its first check (from /proc/PID/smaps_rollup)
  quiet check           peak RSS of an --autostart run that finds nothing new, and whether
                        any web process was started

Needs a display and a session bus for the first two; run it as bench/window_figures.sh does:
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
        python3 bench/window_figures.py --build BUILD_DIR
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e", "window"))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "fake-vendor"))
from fake_vendor import RunningSite  # noqa: E402
from window_test import isolated_env  # noqa: E402


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def vm_hwm_kib(pid):
    """The process's peak resident set so far (VmHWM), 0 when it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Marks:
    """Reads the program's stderr and notes the moments it reports."""

    def __init__(self, proc):
        self.marks = {}
        self.cond = threading.Condition()
        threading.Thread(target=self._read, args=(proc,), daemon=True).start()

    def _read(self, proc):
        for raw in proc.stderr:
            parts = raw.decode(errors="replace").split()
            if len(parts) == 3 and parts[0] == "pultwacht-mark":
                with self.cond:
                    self.marks[parts[1]] = float(parts[2])
                    self.cond.notify_all()

    def wait(self, name, timeout):
        with self.cond:
            self.cond.wait_for(lambda: name in self.marks, timeout)
            return self.marks.get(name)


def window_run(binary, env, idle_seconds=0.0):
    env = dict(env, PULTWACHT_BENCH_MARKS="1")
    t0 = time.monotonic()
    proc = subprocess.Popen([binary, "--portable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    marks = Marks(proc)
    try:
        paint = marks.wait("first-paint", 30)
        if paint is None:
            raise RuntimeError("no first paint within 30 s")
        result = {"first_paint_s": paint - t0}
        if idle_seconds:
            time.sleep(idle_seconds)
            procs = [(p, comm(p), pss_kib(p)) for p in descendants(proc.pid)]
            result["processes"] = procs
            result["pss_kib"] = sum(k for _, _, k in procs)
        return result
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def quiet_check(binary, env):
    """An --autostart run that finds nothing new: peak RSS and any web process seen."""
    env = dict(env)
    env.pop("DISPLAY", None)  # it must not need one either
    env.pop("WAYLAND_DISPLAY", None)
    seen = set()
    # GNU time reports the program's own peak: a child forked from this Python process would
    # count the interpreter's pages until it execs, which is more than the program itself uses.
    with tempfile.NamedTemporaryFile("r") as peak_file:
        t0 = time.monotonic()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file.name, binary, "--portable", "--autostart"],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        own, helper = 0, 0
        while proc.poll() is None:
            # [0] is time, [1] the program; anything below would be a web process, or the
            # program's own short-lived proxy helper (--desktop-proxy).
            tree = descendants(proc.pid)
            own = max([own] + [vm_hwm_kib(p) for p in tree[1:2]])
            for p in tree[2:]:
                seen.add(comm(p))
                helper = max(helper, vm_hwm_kib(p))
            time.sleep(0.005)
        elapsed = time.monotonic() - t0
        peak = int(peak_file.read().split()[-1])
    err = proc.stderr.read().decode(errors="replace").strip()
    return {"exit": proc.returncode, "peak_rss_kib": peak, "children": sorted(seen), "seconds": elapsed,
            "stderr": err, "own_hwm_kib": own, "child_hwm_kib": helper}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=5)
    opts = ap.parse_args()
    build = os.path.abspath(opts.build)
    binary = os.path.join(build, "pultwacht")
    vendor = RunningSite(log_path=os.devnull)
    url = vendor.url
    tmp = tempfile.mkdtemp(prefix="pultwacht-bench-")
    try:
        # Quiet check: everything already downloaded at the newest version.
        probe = subprocess.run([binary, "--check", "--json"], env=isolated_env(os.path.join(tmp, "p"), url),
                               capture_output=True, check=True, timeout=60)
        view = json.loads(probe.stdout)
        home = os.path.join(tmp, "quiet")
        downloads = os.path.join(home, "Downloads", "grandMA3")
        os.makedirs(downloads)
        os.makedirs(os.path.join(home, ".config", "Pultwacht"))
        have = {}
        for p in view["packages"]:
            if p["file"]:
                have[p["key"]] = view["version"]
                open(os.path.join(downloads, p["file"]), "wb").close()
        with open(os.path.join(home, ".config", "Pultwacht", "einstellungen.json"), "w") as f:
            json.dump({"download_dir": downloads, "downloaded": have}, f)
        q = quiet_check(binary, isolated_env(home, url))
        print(f"quiet check (--autostart, nothing new): exit {q['exit']}, {q['seconds']:.2f} s, "
              f"peak RSS {q['peak_rss_kib'] / 1024:.1f} MiB, child processes: {q['children'] or 'none'}")
        # GNU time's figure is the largest of the program and the children it waited for; the
        # program's own peak (sampled VmHWM) and its children's are told apart here.
        print(f"  own peak (sampled) {q['own_hwm_kib'] / 1024:.1f} MiB, "
              f"largest child's {q['child_hwm_kib'] / 1024:.1f} MiB")
        if q["stderr"]:
            print("  stderr: " + q["stderr"])

        if not os.environ.get("DISPLAY"):
            print("no display: window figures skipped (run under xvfb-run)")
            return 0
        env = isolated_env(os.path.join(tmp, "window"), url)
        paints = []
        for i in range(opts.runs):
            r = window_run(binary, env)
            paints.append(r["first_paint_s"])
            print(f"first paint, run {i + 1}{' (cold data folder)' if i == 0 else ''}: {r['first_paint_s']:.3f} s")
        print(f"first paint: median {statistics.median(paints):.3f} s, min {min(paints):.3f} s, "
              f"max {max(paints):.3f} s over {len(paints)} runs")
        r = window_run(binary, env, idle_seconds=5.0)
        print(f"idle window: PSS {r['pss_kib'] / 1024:.1f} MiB in {len(r['processes'])} processes")
        for pid, name, kib in r["processes"]:
            print(f"  {name:<24} {kib / 1024:8.1f} MiB")
        return 0
    finally:
        vendor.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
