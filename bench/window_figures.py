#!/usr/bin/env python3
"""Prints the window's start-up and memory figures. A benchmark, not a test: it never fails
on a figure, only when the program cannot be run at all.

  time to first paint   start of the process until the first paint after the page loaded
                        (PULTWACHT_BENCH_MARKS makes the program print that moment and the
                        moments of the steps before it), with the median moment of each step
  idle window memory    PSS of the program and its WebKit processes, 5 s after the first
                        paint (from /proc/PID/smaps_rollup)
  the floor             both of these for bare_window_bench, the program's own window set up
                        the same way with a trivial page, started in turn with the program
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


def window_run(command, env, idle_seconds=0.0):
    """One start of a window: every mark it printed (seconds since the process was started)
    and, after `idle_seconds` of idling past the first paint, its processes' PSS."""
    env = dict(env, PULTWACHT_BENCH_MARKS="1")
    t0 = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    marks = Marks(proc)
    try:
        if marks.wait("first-paint", 30) is None:
            raise RuntimeError(f"{command[0]}: no first paint within 30 s")
        result = {}
        if idle_seconds:
            time.sleep(idle_seconds)
            procs = [(p, comm(p), pss_kib(p)) for p in descendants(proc.pid)]
            result["processes"] = procs
            result["pss_kib"] = sum(k for _, _, k in procs)
        with marks.cond:
            result["marks"] = {name: at - t0 for name, at in marks.marks.items()}
        return result
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def print_steps(label, runs):
    """The median moment of each mark over `runs`, in the order they came."""
    names = {}
    for r in runs:
        for name, at in r["marks"].items():
            names.setdefault(name, []).append(at)
    print(f"{label}: median moment of each step, s after the process start ({len(runs)} starts)")
    for name, ats in sorted(names.items(), key=lambda kv: statistics.median(kv[1])):
        print(f"  {name:<16} {statistics.median(ats):7.3f}   (min {min(ats):.3f}, max {max(ats):.3f})")


def window_figures(build, tmp, url, runs, idle_seconds):
    """The program's window and the floor (the same window with a trivial page), started in
    turn so that a busy moment of the machine falls on both alike."""
    kinds = {
        "floor": [os.path.join(build, "bare_window_bench")],
        "program": [os.path.join(build, "pultwacht"), "--portable"],
    }
    envs = {kind: isolated_env(os.path.join(tmp, "window-" + kind), url) for kind in kinds}
    results = {kind: [] for kind in kinds}
    for i in range(runs):
        for kind, command in kinds.items():
            r = window_run(command, envs[kind], idle_seconds)
            results[kind].append(r)
            print(f"start {i + 1}{' (cold data folder)' if i == 0 else ''}, {kind:<7}: "
                  f"first paint {r['marks']['first-paint']:.3f} s, idle PSS {r['pss_kib'] / 1024:.1f} MiB")
    for kind in kinds:
        print_steps(kind, results[kind])
    paint = {k: statistics.median(r["marks"]["first-paint"] for r in v) for k, v in results.items()}
    pss = {k: statistics.median(r["pss_kib"] for r in v) for k, v in results.items()}
    print(f"first paint: program {paint['program']:.3f} s, floor {paint['floor']:.3f} s, "
          f"ratio {paint['program'] / paint['floor']:.2f} (medians of {runs} starts each, in turn)")
    print(f"idle PSS:    program {pss['program'] / 1024:.1f} MiB, floor {pss['floor'] / 1024:.1f} MiB, "
          f"ratio {pss['program'] / pss['floor']:.2f} ({idle_seconds:.0f} s after the first paint)")
    for kind in kinds:
        last = results[kind][-1]
        print(f"  {kind}, last start:")
        for pid, name, kib in last["processes"]:
            print(f"    {name:<24} {kib / 1024:8.1f} MiB")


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
    ap.add_argument("--idle", type=float, default=5.0, help="seconds of idling before the PSS is read")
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
        window_figures(build, tmp, url, opts.runs, opts.idle)
        return 0
    finally:
        vendor.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
