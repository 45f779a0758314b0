#!/usr/bin/env python3
"""The file seam holds: files are touched only through util/file_system.h.

Two rules, checked on every C++ file under the given folder:

1. Files. Only the seam's own per-system files (util/file_system_*.cpp, .h) call the system
   for a file or a folder. Everywhere else in production code, the per-system files
   (*_posix.cpp, *_linux.cpp, *_win.cpp) included, these are a breach: a file call of POSIX
   (open, stat, readlink, opendir, statvfs, ...) or of Windows (CreateFileW,
   GetFileAttributesW, GetDiskFreeSpaceExW, ReadFile, ...), the headers that bring them
   (dirent.h, sys/stat.h, sys/statvfs.h, ...), std::filesystem or <filesystem>, the fstreams
   (<fstream>, std::ifstream, std::ofstream, std::fstream), and stdio files opened by name
   (fopen, freopen, fdopen, _wfopen, _wfreopen). A std::FILE* handed around (stdout, stderr)
   is no breach. The few descriptor calls that are not about files (a signal's self-pipe, a
   started child's pipe and standard streams) are named in ALLOWED, each with its reason.

2. The rest of the system. Headers and calls for processes, signals, terminals, D-Bus, the
   registry and windows live in files named *_posix.cpp, *_linux.cpp, *_linux.h, *_win.cpp
   or *_win.h (chosen per system in CMake); local time goes through util/local_time.h.
   Windows' headers and calls belong in *_win.cpp and *_win.h files only.

Each hit is printed as "path:line: text"; exit status 1 when anything is found, or when an
entry of ALLOWED no longer matches anything (it is then to be removed).

Exempt, and why:
  - *_test.cpp, src/testsupport/, and the test fixtures of a slice (test_*.h, test_*.cpp,
    *_fixture.h, *_fixture.cpp): they plant on the real disk what the seam must refuse
    (links, FIFOs, modes, hard links, full disks in a private mount) and run children; the
    port brings their Windows counterparts or skips them.

  check_file_seam.py SRC_DIR       check a tree
  check_file_seam.py --self-test   show that planted breaches are found and nothing else
"""
import os
import re
import sys
import tempfile

SYSTEM_FILE = re.compile(r"_(posix|linux|win)\.cpp$|_(linux|win)\.h$")
WINDOWS_FILE = re.compile(r"_win\.(cpp|h)$")
TEST_FILE = re.compile(r"(_test\.cpp|/test_[a-z_]*\.(h|cpp)|_fixture\.(h|cpp))$")
# The seam's per-system halves; file_system.cpp, the half every system shares, calls nothing.
SEAM_FILE = re.compile(r"^util/file_system_[a-z_]+\.(cpp|h)$")

# (file, text on the line, why it is no file of the program's): a file call the seam does
# not offer, because it is not about a file.
ALLOWED = [
    ("install/processes_linux.cpp", "::read(", "the pipe on which a started child reports a failed exec"),
    ("install/processes_linux.cpp", "::write(", "the pipe on which a started child reports a failed exec"),
    ("install/processes_linux.cpp", "::close(", "that pipe's ends and the process handles (pidfds)"),
    ("install/processes_linux.cpp", "::fcntl(", "a child's output pipe moved above the standard streams"),
    ("platform/interrupt_linux.cpp", "::read(", "the self-pipe of the Ctrl-C signal handler"),
    ("platform/interrupt_linux.cpp", "::write(", "the self-pipe of the Ctrl-C signal handler"),
    ("platform/interrupt_linux.cpp", "::close(", "the self-pipe of the Ctrl-C signal handler"),
    ("install/processes_win.cpp", "ReadFile(", "the pipe that carries a started child's standard output"),
    ("platform/terminal_win.cpp", "ReadFile(", "the pipe that carries the standard streams to the console"),
    ("platform/terminal_win.cpp", "_wfreopen(", "the standard streams reopened on the console (CONIN$, CONOUT$)"),
]

TEMPORARY_WINDOWS_FILES = {}

# ---- Files ---------------------------------------------------------------------------

FILE_HEADER = re.compile(
    r"#\s*include\s*<(dirent\.h|sys/stat\.h|sys/statvfs\.h|sys/statfs\.h|sys/vfs\.h|sys/file\.h|"
    r"sys/sysmacros\.h|filesystem|fstream)>"
)
# POSIX names that only ever mean a file call: a call in any spelling is a breach.
POSIX_FILE_ONLY = (
    "flock fsync fdatasync syncfs ftruncate lstat fstat fstatat unlinkat renameat mkdirat openat readlink "
    "readlinkat symlink symlinkat realpath statvfs fstatvfs statfs posix_fadvise sync_file_range fdopendir "
    "opendir readdir closedir pread pwrite fcntl mkfifo mknod creat fopen freopen fdopen _wfopen _wfreopen "
    "_wfdopen _wopen _wstat"
).split()
# Names that are also ordinary method names (file.close(), bridge.write()): only the call
# into the global namespace, "::close(", is a breach.
GLOBAL_FILE_ONLY = "open close read write stat unlink rename mkdir rmdir access chmod chown link truncate".split()
# Windows' own file calls.
WINDOWS_FILE_ONLY = (
    "CreateFileW CreateFileA CreateFile2 MoveFileExW MoveFileW DeleteFileW RemoveDirectoryW CreateDirectoryW "
    "FindFirstFileW FindFirstFileExW FindNextFileW GetFileAttributesW GetFileAttributesExW SetFileAttributesW "
    "GetFileInformationByHandle GetFileInformationByHandleEx SetFileInformationByHandle LockFileEx UnlockFileEx "
    "FlushFileBuffers CreateSymbolicLinkW GetFinalPathNameByHandleW GetDiskFreeSpaceExW "
    "CopyFileW CopyFileExW ReplaceFileW ReadFile WriteFile GetFileSizeEx SetFilePointerEx"
).split()
# The C++ library's files.
STD_FILE = re.compile(r"\bstd::filesystem\b|\bstd::(i|o)?fstream\b|\bstd::basic_(i|o)?fstream\b|\bstd::filebuf\b")

# ---- The rest of the system ----------------------------------------------------------

SYSTEM_HEADER = re.compile(r"#\s*include\s*<(fcntl\.h|unistd\.h|dlfcn\.h|sys/[^>]*)>")
POSIX_ONLY = "getpid geteuid getuid localtime_r gmtime_r fork execv execvp waitpid dup2 pipe strerror_r".split()
GLOBAL_ONLY = "kill dup".split()

WINDOWS_HEADER = re.compile(
    r"#\s*include\s*<(windows|winbase|winnt|winioctl|winternl|winerror|winreg|winuser|winsock2|ws2tcpip|"
    r"fileapi|handleapi|processthreadsapi|synchapi|aclapi|bcrypt|shlobj|shlwapi|shellapi|objbase|"
    r"knownfolders|io|direct|process|ntdef|ntstatus)\.h>",
    re.IGNORECASE,
)
WINDOWS_ONLY = "CreateProcessW DeviceIoControl localtime_s gmtime_s strerror_s".split()


def any_spelling(names):
    return re.compile(r"(?<![\w.>:])(?:::)?(" + "|".join(names) + r")\s*\(")


def global_only(names):
    return re.compile(r"(?<![\w:])::(" + "|".join(names) + r")\s*\(")


POSIX_FILE_CALL = any_spelling(POSIX_FILE_ONLY)
GLOBAL_FILE_CALL = global_only(GLOBAL_FILE_ONLY)
WINDOWS_FILE_CALL = any_spelling(WINDOWS_FILE_ONLY)
POSIX_CALL = any_spelling(POSIX_ONLY)
GLOBAL_CALL = global_only(GLOBAL_ONLY)
WINDOWS_CALL = any_spelling(WINDOWS_ONLY)


def strip_comment(line):
    # Good enough for this tree: no "//" inside the string literals of the checked files'
    # system calls.
    cut = line.find("//")
    return line if cut < 0 else line[:cut]


def file_call(code):
    return (FILE_HEADER.search(code) or POSIX_FILE_CALL.search(code) or GLOBAL_FILE_CALL.search(code)
            or WINDOWS_FILE_CALL.search(code) or STD_FILE.search(code))


def line_breaches(rel, code, allowed, used):
    """Whether the line `code` of the file `rel` breaks a rule; notes the ALLOWED entries used."""
    name = rel.rsplit("/", 1)[-1]
    if file_call(code) and not SEAM_FILE.search(rel):
        if rel in TEMPORARY_WINDOWS_FILES:
            used.add(rel)
        else:
            excuses = [entry for entry in allowed if entry[0] == rel and entry[1] in code]
            if not excuses:
                return True
            used.update(excuses)
    posix = SYSTEM_HEADER.search(code) or POSIX_CALL.search(code) or GLOBAL_CALL.search(code)
    posix = posix or POSIX_FILE_CALL.search(code) or GLOBAL_FILE_CALL.search(code)
    windows = WINDOWS_HEADER.search(code) or WINDOWS_CALL.search(code) or WINDOWS_FILE_CALL.search(code)
    return bool((posix and not SYSTEM_FILE.search(name)) or (windows and not WINDOWS_FILE.search(name)))


def breaches(root, allowed=ALLOWED, used=None):
    used = set() if used is None else used
    found = []
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            if TEST_FILE.search("/" + rel) or rel.startswith("testsupport/"):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if line_breaches(rel, strip_comment(line), allowed, used):
                        found.append(f"{rel}:{number}: {line.strip()}")
    return found


def unused(allowed, used):
    """The allowances that matched nothing: what they excused is gone, so they go too."""
    stale = [f"ALLOWED entry no longer needed: {e[0]}: {e[1]}" for e in allowed if e not in used]
    stale += [f"TEMPORARY_WINDOWS_FILES entry no longer needed: {f}" for f in TEMPORARY_WINDOWS_FILES
              if f not in used]
    return stale


def self_test():
    planted = {
        # Outside the per-system files: any system call.
        "slice/a.cpp": "#include <sys/stat.h>\n",
        "slice/b.cpp": "void f(int fd) { ::close(fd); }\n",
        "slice/c.h": "inline void g(int fd) { flock(fd, 0); }\n",
        "slice/d.cpp": "void h() { std::tm t{}; localtime_r(&s, &t); }\n",
        "slice/e.cpp": "#include <Windows.h>\n",
        "slice/f_posix.cpp": "#include <unistd.h>\n#include <windows.h>\n",
        "slice/g_linux.cpp": "void k() { FlushFileBuffers(h); }\n",
        "slice/h.h": "inline void m(HANDLE h) { ::LockFileEx(h, 0, 0, 1, 0, &o); }\n",
        # The C++ library's and the C library's files, in a slice and in per-system files.
        "slice/i.cpp": "void p(const std::string& x) { std::filesystem::remove(x); }\n",
        "slice/j.cpp": "void q(const std::string& x) { std::ofstream out(x); out << 1; }\n",
        "slice/k_linux.cpp": "void r(const std::string& x) { std::filesystem::remove(x); }\n",
        "slice/l_linux.cpp": "void s(const std::string& x) { std::ofstream out(x, std::ios::app); }\n",
        "slice/m_linux.cpp": "#include <fstream>\n",
        "slice/n.cpp": "void t() { FILE* f = fopen(\"x\", \"r\"); }\n",
        "slice/o_win.cpp": "void u() { FILE* f = _wfopen(L\"x\", L\"r\"); }\n",
        # File calls of the system in per-system files.
        "slice/p_linux.cpp": "bool v(const char* p) { struct stat st{}; return ::stat(p, &st) == 0; }\n",
        "slice/q_posix.cpp": "#include <dirent.h>\n",
        "slice/r_win.cpp": "void w() { CreateFileW(p, 0, 0, 0, 0, 0, 0); }\n",
        # The seam's shared half calls nothing itself.
        "util/file_system.cpp": "int x(const char* p) { return ::open(p, 0); }\n",
        # Only the allowed call on the allowed line.
        "slice/pipe_linux.cpp": "void y(int fd) { ::close(fd); }\nvoid z(int fd) { ::read(fd, b, 1); }\n",
        # Fine: the seam's per-system halves, process calls where they belong, names that
        # merely look like calls, streams handed around.
        "util/file_system_posix.cpp": "#include <sys/stat.h>\nint x(const char* p) { return ::open(p, 0); }\n",
        "util/file_system_win.cpp": "#include <windows.h>\nvoid n() { CreateFileW(p, 0, 0, 0, 0, 0, 0); }\n",
        "slice/fine.cpp": "void i(File& f) { f.close(); bridge->write(x); } // ::close( in a comment\n",
        "slice/fine_posix.cpp": "#include <unistd.h>\n#include <sys/wait.h>\nvoid j() { waitpid(fork(), 0, 0); }\n",
        "slice/fine_win.cpp": "#include <windows.h>\n#include <io.h>\nvoid n() { CreateProcessW(0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }\n",
        "slice/fine_test.cpp": "#include <unistd.h>\n#include <windows.h>\n#include <fstream>\n",
        "slice/fine_names.cpp": "void o(Folder& f) { f.lock(w); file.sync(); Folder::open(p, x); } // CreateFileW( in a comment\n",
        "slice/fine_stdio.cpp": "#include <cstdio>\nvoid q(std::FILE* out) { std::fprintf(out, \"x\"); std::string fstreamName; }\n",
    }
    allowed = [("slice/pipe_linux.cpp", "::close(", "a self-pipe"), ("slice/gone_linux.cpp", "::read(", "gone")]
    with tempfile.TemporaryDirectory() as root:
        for rel, text in planted.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        used = set()
        got = sorted(":".join(hit.split(":")[:2]) for hit in breaches(root, allowed, used))
        want = sorted(["slice/a.cpp:1", "slice/b.cpp:1", "slice/c.h:1", "slice/d.cpp:1", "slice/e.cpp:1",
                       "slice/f_posix.cpp:2", "slice/g_linux.cpp:1", "slice/h.h:1", "slice/i.cpp:1",
                       "slice/j.cpp:1", "slice/k_linux.cpp:1", "slice/l_linux.cpp:1", "slice/m_linux.cpp:1",
                       "slice/n.cpp:1", "slice/o_win.cpp:1", "slice/p_linux.cpp:1", "slice/q_posix.cpp:1",
                       "slice/r_win.cpp:1", "util/file_system.cpp:1", "slice/pipe_linux.cpp:2"])
        if got != want:
            print(f"self-test: found {got}, expected {want}")
            return 1
        if [e for e in allowed if e not in used] != [allowed[1]]:
            print(f"self-test: the allowance that matches nothing was not noticed ({sorted(used)})")
            return 1
    print("self-test: every planted breach found (std::filesystem and std::ofstream in a slice and in "
          "*_linux.cpp files among them), nothing else; an allowance that matches nothing is noticed")
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    used = set()
    found = breaches(argv[1], ALLOWED, used)
    for hit in found:
        print(hit)
    stale = unused(ALLOWED, used)
    for entry in stale:
        print(entry)
    if found:
        print(f"{len(found)} file call(s) outside the file seam (util/file_system.h) or system call(s) "
              "outside the per-system files")
    return 1 if found or stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
