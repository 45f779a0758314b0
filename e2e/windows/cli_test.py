#!/usr/bin/env python3
"""End-to-end tests of the Windows program's command line under Wine, beside the Linux build,
against the fake vendor site (tools/fake-vendor/fake_vendor.py) on the Linux side:

- `--check --json` prints the same view as the Linux build for the same page;
- `--download software` leaves the same archive bytes and the same settings record (in
  %APPDATA%\\Pultwacht\\einstellungen.json; the archive in %USERPROFILE%\\Downloads\\grandMA3);
- `--sticks --json` lists a Wine removable drive (a dosdevices letter on a folder, the drive
  type "floppy" in HKLM\\Software\\Wine\\Drives, the label from `.windows-label`) and nothing else;
- `--to-stick E:\\` unpacks byte for byte like the archive, and like the Linux build;
- `--to-stick E:\\ --eject` ends within a bound with the German refusal Wine 8 leads to (its
  drive has a disk number but no disk device behind it) and exit code 1, and leaves the
  software on it;
- every hostile archive of the stick's corpus is refused there too, nothing lands on the stick;
- a download hands the archive into Stapelo's group at its Windows place
  (%APPDATA%\\Stapelo\\einstellungen.json names the groups folder);
- the exit codes equal the Linux build's, failures included.

    python3 e2e/windows/cli_test.py --linux build --windows build-windows [-k NAME]

The Wine prefix is WINDOWS_BUILD/wine-e2e (made once by scripts/wine-run.sh); each test starts
from an empty user folder. Standard library only.
"""
import argparse
import hashlib
import io
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import traceback
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "tools", "fake-vendor"))
from fake_vendor import RunningSite  # noqa: E402

WINE_RUN = os.path.join(TOP, "scripts", "wine-run.sh")
STICK_NAME = "grandMA3_stick_v2.2.1.1.zip"
STICK_VERSION = "2.2.1.1"
STICK_LABEL = "PULTSTICK"
TIMEOUT = 300

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


class Failure(AssertionError):
    pass


def eq(got, want, what):
    if got != want:
        raise Failure(f"{what}:\n  got:  {got!r}\n  want: {want!r}")


def check(cond, what):
    if not cond:
        raise Failure(what)


# The folders the tests own: their temporary folder and the Wine prefix. Nothing outside them
# is ever removed (own_folder adds one; remove_tree and remove_name refuse anything else).
OWN_FOLDERS = []


def own_folder(path):
    OWN_FOLDERS.append(os.path.realpath(path))
    return path


def below_own_folder(path):
    """Whether path, with every link on the way and at its end resolved, is one of the tests'
    own folders or lies inside one."""
    real = os.path.realpath(path)
    return any(real == root or real.startswith(root + os.sep) for root in OWN_FOLDERS)


def refuse_outside(path, where):
    if not below_own_folder(where):
        raise Failure(f"refuses to remove {path}: {os.path.realpath(where)} lies outside the tests' own "
                      f"folders {OWN_FOLDERS}")


def remove_name(path):
    """Removes one file or link (never what it points at), when the folder it stands in,
    resolved, is one of the tests' own: a link on the way (a profile folder Wine made a link
    into $HOME) leads outside."""
    refuse_outside(path, os.path.dirname(os.path.abspath(path)))
    os.remove(path)


def remove_tree(path):
    """shutil.rmtree, only where the tree, resolved, lies in the tests' own folders; a link
    goes as a name; a missing tree is fine."""
    if os.path.islink(path):
        remove_name(path)
        return
    refuse_outside(path, path)
    if os.path.exists(path):
        shutil.rmtree(path)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def tree(root, skip=()):
    """Every file and folder below root: {relative path: bytes, or None for a folder}."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for d in dirnames:
            rel = os.path.relpath(os.path.join(dirpath, d), root)
            if rel not in skip:
                out[rel] = None
        for f in filenames:
            rel = os.path.relpath(os.path.join(dirpath, f), root)
            if rel not in skip:
                out[rel] = read(os.path.join(dirpath, f))
    return out


def zip_tree(data):
    """What unpacking the archive should leave: {path: bytes, or None for a folder}."""
    out = {}
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for info in z.infolist():
            name = info.filename.rstrip("/")
            parts = name.split("/")
            for i in range(1, len(parts)):
                out.setdefault("/".join(parts[:i]), None)
            out[name] = None if info.is_dir() else z.read(info)
    return out


class Result:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def __repr__(self):
        return f"exit {self.code}\nstdout: {self.out[-2000:]!r}\nstderr: {self.err[-2000:]!r}"


class Linux:
    """The Linux build with a throw-away home."""

    def __init__(self, build, tmp):
        self.exe = os.path.join(build, "pultwacht")
        self.home = os.path.join(tmp, "linux-home")

    def reset(self):
        remove_tree(self.home)
        os.makedirs(self.home)

    @property
    def settings(self):
        return os.path.join(self.home, ".config", "Pultwacht", "einstellungen.json")

    @property
    def downloads(self):
        return os.path.join(self.home, "Downloads", "grandMA3")

    @property
    def stapelo_settings(self):
        return os.path.join(self.home, ".config", "Stapelo", "einstellungen.json")

    def run(self, args, env=None):
        e = {k: v for k, v in os.environ.items() if not k.startswith("PULTWACHT_")}
        e.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                 XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                 XDG_RUNTIME_DIR=os.path.join(self.home, "run"))
        os.makedirs(e["XDG_RUNTIME_DIR"], exist_ok=True)
        e.pop("DISPLAY", None)
        e.pop("WAYLAND_DISPLAY", None)
        e.update(env or {})
        return Result(subprocess.run([self.exe, *args], env=e, capture_output=True, timeout=TIMEOUT))


class Windows:
    """Pultwacht.exe under Wine in a prefix of its own, with a removable drive E:."""

    def __init__(self, build, tmp):
        self.exe = os.path.join(build, "Pultwacht.exe")
        self.prefix = own_folder(os.path.join(os.path.abspath(build), "wine-e2e"))
        self.stick = os.path.join(tmp, "stick-e")
        user = pwd.getpwuid(os.getuid()).pw_name
        self.user_dir = os.path.join(self.prefix, "drive_c", "users", user)
        self.user_win = "C:\\users\\" + user
        subprocess.run(["sh", WINE_RUN, f"--prefix={self.prefix}", "--prepare"], check=True)
        self.empty_stick()  # the label is there before Wine first looks at the drive
        # E: is a removable drive on the stick folder; D: would be the first free letter,
        # E: keeps the tests apart from what a prefix may make by itself.
        link = os.path.join(self.prefix, "dosdevices", "e:")
        if os.path.islink(link) or os.path.exists(link):
            remove_name(link)
        os.symlink(self.stick, link)
        self.wine(["reg", "add", "HKLM\\Software\\Wine\\Drives", "/v", "e:", "/t", "REG_SZ", "/d", "floppy",
                   "/f"], check=True)
        # Wine's mount manager reads the drive types when its services start: start afresh.
        self.stop()
        subprocess.run(["sh", WINE_RUN, f"--prefix={self.prefix}", "--prepare"], check=True)

    def stop(self):
        """Ends the prefix's persistent server and Wine's services with it."""
        subprocess.run(["sh", WINE_RUN, f"--prefix={self.prefix}", "--stop-server"], check=False)

    def wine(self, args, env=None, check=False, timeout=TIMEOUT):
        e = {k: v for k, v in os.environ.items() if not k.startswith("PULTWACHT_")}
        e.pop("DISPLAY", None)
        e.pop("WAYLAND_DISPLAY", None)
        e.update(env or {})
        proc = subprocess.run(["sh", WINE_RUN, f"--prefix={self.prefix}", *args], env=e, capture_output=True,
                              timeout=timeout)
        if check and proc.returncode != 0:
            raise Failure(f"wine {args}: {Result(proc)!r}")
        return Result(proc)

    def run(self, args, env=None):
        return self.wine([self.exe, *args], env)

    def reset(self):
        for sub in ("AppData/Roaming/Pultwacht", "AppData/Roaming/Stapelo", "AppData/Local/Pultwacht",
                    "Downloads/grandMA3", "Stapelo-Gruppen"):
            remove_tree(os.path.join(self.user_dir, sub))
        self.empty_stick()

    def empty_stick(self):
        remove_tree(self.stick)
        os.makedirs(self.stick)
        write(os.path.join(self.stick, ".windows-label"), STICK_LABEL)

    @property
    def settings(self):
        return os.path.join(self.user_dir, "AppData", "Roaming", "Pultwacht", "einstellungen.json")

    @property
    def downloads(self):
        return os.path.join(self.user_dir, "Downloads", "grandMA3")

    @property
    def downloads_win(self):
        return self.user_win + "\\Downloads\\grandMA3"

    @property
    def stapelo_settings(self):
        return os.path.join(self.user_dir, "AppData", "Roaming", "Stapelo", "einstellungen.json")


class Run:
    def __init__(self, linux, windows, site):
        self.linux = linux
        self.windows = windows
        self.site = site
        self.env = {"PULTWACHT_VENDOR_URL": site.url}

    def both(self, args, env=None):
        e = dict(self.env, **(env or {}))
        return self.linux.run(args, e), self.windows.run(args, e)


def json_text(value):
    """A text as the settings file writes it (the escapes of <, > and & included)."""
    return json.dumps(value, ensure_ascii=False).replace("<", "\\u003c").replace(">", "\\u003e").replace(
        "&", "\\u0026")


def download_both(run):
    lin, win = run.both(["--download", "software"])
    eq(win.code, lin.code, f"exit code of --download software\nLinux: {lin!r}\nWindows: {win!r}")
    eq(win.code, 0, f"--download software under Wine: {win!r}")
    return lin, win


# ---------------------------------------------------------------------------------------------


CHECKED_AT = re.compile(rb'"checkedAt": "(\d\d\.\d\d\.\d{4} \d\d:\d\d)"')


@test
def removal_refuses_what_leads_out_of_the_tests_folders(run):
    # A folder of no test's, beside the tests' own, with a file of its owner's; a link to it
    # in the test's folder, as Wine makes the profile's Downloads a link into $HOME.
    build = os.path.dirname(OWN_FOLDERS[0])
    outside = tempfile.mkdtemp(prefix="pw-e2e-fremd-", dir=build)
    try:
        write(os.path.join(outside, "grandMA3", "marker"), "des Benutzers")
        link = os.path.join(run.linux.home, "Downloads")
        os.symlink(outside, link)
        for remove, path in [(remove_tree, os.path.join(link, "grandMA3")),
                             (remove_name, os.path.join(link, "grandMA3", "marker")),
                             (remove_tree, outside)]:
            try:
                remove(path)
                raise AssertionError(f"{remove.__name__}({path}) went ahead")
            except Failure:
                pass
        eq(read(os.path.join(outside, "grandMA3", "marker")), "des Benutzers".encode(), "the outside file stays")
        # The link itself is the test's: it goes, and what it leads to stays.
        remove_tree(link)
        check(not os.path.lexists(link) and os.path.isdir(outside), "only the link is gone")
    finally:
        # Made by this test, so its own to remove now.
        own_folder(outside)
        remove_tree(outside)
        OWN_FOLDERS.remove(os.path.realpath(outside))


@test
def check_json_prints_the_same_view(run):
    lin, win = run.both(["--check", "--json"])
    eq(lin.code, 0, f"Linux --check --json: {lin!r}")
    eq(win.code, lin.code, f"exit code of --check --json: {win!r}")
    view = json.loads(lin.out)
    check(isinstance(view, dict) and view.get("packages"), f"the Linux view lists the packages: {lin!r}")
    # The moment of the check is the one thing the two runs cannot share (a minute may
    # turn between them); it must be there in the same form.
    for r in (lin, win):
        check(len(CHECKED_AT.findall(r.out)) == 1, f"one check time in the view: {r!r}")
    # ... and so is the download folder, which each system has as its own.
    lin_dir = json.dumps(run.linux.downloads, ensure_ascii=False).encode()
    win_dir = json.dumps(run.windows.downloads_win, ensure_ascii=False).encode()
    check(lin_dir in lin.out, f"the Linux view names its download folder {lin_dir!r}: {lin!r}")
    eq(CHECKED_AT.sub(b'"checkedAt": "-"', win.out),
       CHECKED_AT.sub(b'"checkedAt": "-"', lin.out).replace(lin_dir, win_dir),
       "--check --json, byte for byte but the check time and the download folder")


@test
def download_leaves_the_same_archive_and_settings(run):
    download_both(run)
    lin_zip = read(os.path.join(run.linux.downloads, STICK_NAME))
    win_zip = read(os.path.join(run.windows.downloads, STICK_NAME))
    check(len(lin_zip) > 100000, "the Linux archive has its size")
    eq(hashlib.sha256(win_zip).hexdigest(), hashlib.sha256(lin_zip).hexdigest(), "the archive's bytes")
    eq(os.listdir(run.windows.downloads), os.listdir(run.linux.downloads), "the download folder holds the same")

    # The records differ only in the download folder each system has as its own.
    lin_settings = read(run.linux.settings).decode()
    win_settings = read(run.windows.settings).decode()
    lin_dir = json_text(run.linux.downloads)
    check(lin_dir in lin_settings, f"the Linux record names its download folder {lin_dir}: {lin_settings}")
    eq(win_settings, lin_settings.replace(lin_dir, json_text(run.windows.downloads_win)), "the settings record")
    record = json.loads(win_settings)
    eq(record["downloaded"], {"software": STICK_VERSION}, "the download is recorded")


@test
def sticks_json_lists_the_removable_drive_only(run):
    lin_stick = os.path.join(os.path.dirname(run.windows.stick), "linux-stick")
    os.makedirs(lin_stick, exist_ok=True)
    lin = run.linux.run(["--sticks", "--json"], {"PULTWACHT_TEST_STICKS": lin_stick})
    win = run.windows.run(["--sticks", "--json"])
    eq(win.code, lin.code, f"exit code of --sticks --json: {win!r}")
    eq(win.code, 0, f"--sticks --json under Wine: {win!r}")
    drives = json.loads(win.out)
    eq([d["root"] for d in drives], ["E:\\"], f"the removable drive and nothing else (C: and Z: are fixed): {drives}")
    drive = drives[0]
    eq(drive["label"], STICK_LABEL, "the label from .windows-label")
    eq(drive["name"], f"{STICK_LABEL} (E:)", "the name")
    check(drive["size"] > 0 and 0 <= drive["free"] <= drive["size"], f"size and free space: {drive}")
    eq(sorted(drive), sorted(json.loads(lin.out)[0]), "the same members as on Linux")


@test
def to_stick_unpacks_byte_for_byte(run):
    download_both(run)
    archive = read(os.path.join(run.windows.downloads, STICK_NAME))
    lin_stick = os.path.join(os.path.dirname(run.windows.stick), "linux-stick")
    remove_tree(lin_stick)
    os.makedirs(lin_stick)
    lin = run.linux.run(["--to-stick", lin_stick], dict(run.env, PULTWACHT_TEST_STICKS=lin_stick))
    win = run.windows.run(["--to-stick", "E:\\"], run.env)
    eq(lin.code, 0, f"Linux --to-stick: {lin!r}")
    eq(win.code, lin.code, f"exit code of --to-stick: {win!r}")
    want = zip_tree(archive)
    eq(tree(run.windows.stick, skip={".windows-label"}), want, "the stick holds the archive's tree")
    eq(tree(lin_stick), want, "the Linux stick holds the same")


# What the eject answers on the Wine drive E: (seen in a trace with WINEDEBUG=+file,+setupapi):
# \\.\E: opens, and the mount manager gives it a disk number (IOCTL_STORAGE_GET_DEVICE_NUMBER,
# a FILE_DEVICE_DISK), but Wine registers no disk device interfaces: SetupDiEnumDeviceInterfaces
# for GUID_DEVINTERFACE_DISK finds none, so no device node holds that disk and there is nothing
# the system could eject. The refusal is an error: exit code 1.
EJECT_ANSWER = "Unter E:\\ ist kein Stick eingehängt, den das System auswerfen kann.\n"
# The eject's own limits are minutes (writing out a large copy); on a Wine drive every
# call answers at once, so this bound holds with room to spare.
EJECT_BOUND = 120


@test
def to_stick_with_eject_answers_in_german_within_a_bound(run):
    got = run.windows.run(["--download", "software"], run.env)
    eq(got.code, 0, f"--download software under Wine: {got!r}")
    archive = read(os.path.join(run.windows.downloads, STICK_NAME))
    try:
        win = run.windows.wine([run.windows.exe, "--to-stick", "E:\\", "--eject"], run.env, timeout=EJECT_BOUND)
    except subprocess.TimeoutExpired:
        raise Failure(f"--to-stick E:\\ --eject did not end within {EJECT_BOUND} s")
    said = win.out.decode(errors="replace") + win.err.decode(errors="replace")
    check("Werfe den Stick aus …" in said, f"the eject was tried: {win!r}")
    eq(win.err.decode(errors="replace"), EJECT_ANSWER, f"Wine's answer to the eject, on standard error: {win!r}")
    eq(win.code, 1, f"the exit code of a refused eject: {win!r}")
    check("nicht verfügbar" not in said, f"the eject is there on Windows: {win!r}")
    eq(tree(run.windows.stick, skip={".windows-label"}), zip_tree(archive), "the software stays on the stick")


def hostile_cases():
    """The stick's corpus of archives that must be refused before anything is written:
    (what, entries, the message's start). An entry is (name, bytes or None for a folder)."""
    long_name = "x" * 256
    bad_path = "ungültiger Pfad in der ZIP-Datei: "
    cases = [(f"name {n!r}", [("before.txt", b"written"), (n, None if n.endswith("/") else b"evil"),
                             ("after.txt", b"never reached")], bad_path + n)
             for n in ["../evil.txt", "a/../../evil.txt", "../../evil.txt", "..\\evil.txt", "a\\..\\..\\evil.txt",
                       "C:/evil.txt", "c:evil.txt", "\\C:\\evil.txt", long_name, "dir/" + long_name + "/f.txt",
                       "a/..", "../"]]
    lead = "Der Stick kann „"
    cases += [
        ("names that differ in case only", [("A.txt", b"a"), ("a.txt", b"b")], lead + "a.txt“"),
        ("folders that differ in case only", [("Dir/", None), ("Dir/x", b"x"), ("dir/", None)], lead + "dir/“"),
        ("a colon", [("ok.txt", b"ok"), ("zeit 12:00.txt", b"x")], lead + "zeit 12:00.txt“"),
        ("a name ending in a point", [("ok.txt", b"ok"), ("ordner./a.txt", b"x")], lead + "ordner./a.txt“"),
    ]
    return cases


def make_zip(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2023, 11, 14, 12, 0, 0))
            if data is None:
                info.external_attr = 0o40755 << 16 | 0x10
                z.writestr(info, b"")
            else:
                z.writestr(info, data)
    return buf.getvalue()


@test
def every_hostile_archive_is_refused_and_leaves_the_stick_alone(run):
    download_both(run)
    lin_stick = os.path.join(os.path.dirname(run.windows.stick), "linux-stick")
    outside = os.path.dirname(run.windows.stick)
    for what, entries, message in hostile_cases():
        data = make_zip(entries)
        # The recorded archive is swapped for the hostile one: the stick job takes the
        # archive it finds recorded as downloaded.
        write(os.path.join(run.windows.downloads, STICK_NAME), data)
        write(os.path.join(run.linux.downloads, STICK_NAME), data)
        run.windows.empty_stick()
        remove_tree(lin_stick)
        os.makedirs(lin_stick)
        before_outside = sorted(os.listdir(outside))
        before_users = sorted(os.listdir(run.windows.user_dir))

        lin = run.linux.run(["--to-stick", lin_stick], dict(run.env, PULTWACHT_TEST_STICKS=lin_stick))
        win = run.windows.run(["--to-stick", "E:\\"], run.env)
        check(lin.code != 0, f"{what}: Linux refuses: {lin!r}")
        eq(win.code, lin.code, f"{what}: exit code\nLinux: {lin!r}\nWindows: {win!r}")
        check(message in win.err.decode(errors="replace"), f"{what}: Windows names the fault ({message}): {win!r}")
        eq(tree(run.windows.stick), {".windows-label": STICK_LABEL.encode()}, f"{what}: nothing on the stick")
        eq(tree(lin_stick), {}, f"{what}: nothing on the Linux stick")
        eq(sorted(os.listdir(outside)), before_outside, f"{what}: nothing beside the stick")
        eq(sorted(os.listdir(run.windows.user_dir)), before_users, f"{what}: nothing in the user folder")
        for evil in ("evil.txt", "..\\evil.txt"):
            check(not os.path.exists(os.path.join(run.windows.prefix, "drive_c", evil)), f"{what}: C:\\{evil}")


@test
def a_linux_link_at_a_folder_of_the_stick_is_not_followed(run):
    # Wine shows a Linux link to a folder as a reparse point by its name only; what it
    # leads to, beside the stick, keeps its file, as on Linux.
    download_both(run)
    archive = read(os.path.join(run.windows.downloads, STICK_NAME))
    folder = sorted(name for name, data in zip_tree(archive).items() if data is None and "/" not in name)[0]
    lin_stick = os.path.join(os.path.dirname(run.windows.stick), "linux-stick")
    remove_tree(lin_stick)
    os.makedirs(lin_stick)
    results = []
    for stick, args, env in [(lin_stick, ["--to-stick", lin_stick], dict(run.env, PULTWACHT_TEST_STICKS=lin_stick)),
                             (run.windows.stick, ["--to-stick", "E:\\"], run.env)]:
        outside = os.path.join(os.path.dirname(run.windows.stick), "fremd-" + os.path.basename(stick))
        remove_tree(outside)
        write(os.path.join(outside, "opfer.txt"), "unberührt")
        os.symlink(outside, os.path.join(stick, folder))
        r = (run.linux if stick == lin_stick else run.windows).run(args, env)
        results.append(r)
        eq(tree(outside), {"opfer.txt": "unberührt".encode()}, f"{stick}: what the link leads to: {r!r}")
        check(os.path.islink(os.path.join(stick, folder)), f"{stick}: the link is left alone: {r!r}")
    lin, win = results
    check(lin.code != 0, f"Linux refuses: {lin!r}")
    eq(win.code, lin.code, f"exit code\nLinux: {lin!r}\nWindows: {win!r}")
    check("symbolischer Link" in win.err.decode(errors="replace"), f"Windows names the link: {win!r}")


def stapelo_index_without_times(path):
    index = json.loads(read(path))
    for v in index.get("versions", []):
        check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)", v.pop("downloaded", "")),
              f"the arrival time in ISO 8601: {index}")
    return index


@test
def download_hands_the_archive_to_stapelo_at_its_windows_place(run):
    groups_win = run.windows.user_win + "\\Stapelo-Gruppen"
    groups = os.path.join(run.windows.user_dir, "Stapelo-Gruppen")
    write(run.windows.stapelo_settings, "\ufeff" + json.dumps({"StoragePath": groups_win}))
    write(run.windows.settings, json.dumps({"stapelo": True}))
    lin_groups = os.path.join(run.linux.home, "Stapelo-Gruppen")
    write(run.linux.stapelo_settings, json.dumps({"StoragePath": lin_groups}))
    write(run.linux.settings, json.dumps({"stapelo": True}))

    lin, win = download_both(run)
    check(b"Stapelo" not in win.err, f"no Stapelo error: {win!r}")
    archive = read(os.path.join(run.windows.downloads, STICK_NAME))
    group = os.path.join(groups, "Wachtfirmware")
    eq(sorted(os.listdir(group)), sorted([STICK_NAME, "wachtfirmware.json"]), "the group holds archive and index")
    eq(read(os.path.join(group, STICK_NAME)), archive, "the archive in the group")
    index = stapelo_index_without_times(os.path.join(group, "wachtfirmware.json"))
    eq(index, {"schema": 1, "latest": STICK_VERSION,
               "versions": [{"version": STICK_VERSION, "file": STICK_NAME, "size": len(archive),
                             "sha256": hashlib.sha256(archive).hexdigest()}]}, "the index")
    eq(index, stapelo_index_without_times(os.path.join(lin_groups, "Wachtfirmware", "wachtfirmware.json")),
       "the same index as on Linux")


@test
def exit_codes_of_failures_equal_the_linux_build(run):
    closed = {"PULTWACHT_VENDOR_URL": "http://127.0.0.1:9"}  # discard port: nothing listens
    cases = [
        ("a check without the site", ["--check"], closed),
        ("a download without the site", ["--download", "software"], closed),
        ("a stick that is not there", ["--to-stick", "F:\\"], None),
        ("an unknown package", ["--download", "keinpaket"], None),
    ]
    for what, args, env in cases:
        lin, win = run.both(args, env)
        check(lin.code != 0, f"{what}: Linux fails: {lin!r}")
        eq(win.code, lin.code, f"{what}: exit code\nLinux: {lin!r}\nWindows: {win!r}")
        check(win.err.strip(), f"{what}: Windows says why: {win!r}")


# ---------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True, help="the Linux build folder (holds pultwacht)")
    parser.add_argument("--windows", required=True, help="the Windows build folder (holds Pultwacht.exe)")
    parser.add_argument("-k", help="run only the tests whose name contains this")
    opts = parser.parse_args()
    for exe in (os.path.join(opts.linux, "pultwacht"), os.path.join(opts.windows, "Pultwacht.exe")):
        if not os.path.isfile(exe):
            print(f"fehlt: {exe}", file=sys.stderr)
            return 2
    tmp = own_folder(tempfile.mkdtemp(prefix="pw-e2e-win-", dir=os.path.abspath(opts.windows)))
    failed = []
    windows = None
    try:
        linux = Linux(os.path.abspath(opts.linux), tmp)
        windows = Windows(os.path.abspath(opts.windows), tmp)
        with RunningSite(log_path=os.path.join(tmp, "site.log")) as site:
            run = Run(linux, windows, site)
            for fn in TESTS:
                if opts.k and opts.k not in fn.__name__:
                    continue
                linux.reset()
                windows.reset()
                try:
                    fn(run)
                    print(f"ok    {fn.__name__}", flush=True)
                except Exception:
                    failed.append(fn.__name__)
                    print(f"FAIL  {fn.__name__}\n{traceback.format_exc()}", flush=True)
    finally:
        if windows:
            windows.stop()
        remove_tree(tmp)
    if failed:
        print(f"{len(failed)} end-to-end test(s) under Wine failed: {', '.join(failed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
