#!/usr/bin/env python3
"""The file seam holds: no source file above it includes a system header or calls the system.

Everything that touches the operating system lives in files named *_posix.cpp, *_linux.cpp,
*_linux.h, *_win.cpp or *_win.h (chosen per system in CMake); the rest of src/ reaches files through
util/file_system.h and local time through util/local_time.h. This check greps every other
C++ file under the given folder for the system headers and the POSIX calls that would break
that, and prints each hit as "path:line: text". Exit status 1 when anything is found.

Windows' headers (windows.h and its family) and its file calls belong in *_win.cpp and
*_win.h files only: a *_posix.cpp or *_linux.cpp file, or any other file, that includes or calls them
is a breach too.

Exempt, and why:
  - *_test.cpp, src/testsupport/, and the test fixtures of a slice (test_*.h, test_*.cpp,
    *_fixture.h, *_fixture.cpp): they plant on the real disk what the seam must refuse
    (links, FIFOs, modes, hard links, full disks in a private mount) and run children; the
    port brings their Windows counterparts or skips them.

  check_file_seam.py SRC_DIR       check a tree
  check_file_seam.py --self-test   show that a planted violation is found
"""
import os
import re
import sys
import tempfile

SYSTEM_FILE = re.compile(r"_(posix|linux|win)\.cpp$|_(linux|win)\.h$")
WINDOWS_FILE = re.compile(r"_win\.(cpp|h)$")
TEST_FILE = re.compile(r"(_test\.cpp|/test_[a-z_]*\.(h|cpp)|_fixture\.(h|cpp))$")

SYSTEM_HEADER = re.compile(r"#\s*include\s*<(fcntl\.h|unistd\.h|dirent\.h|dlfcn\.h|sys/[^>]*)>")
# Names only POSIX uses: a call in any spelling is a breach.
POSIX_ONLY = (
    "flock fsync fdatasync syncfs ftruncate lstat fstat fstatat unlinkat renameat mkdirat openat "
    "readlink symlink realpath getpid geteuid getuid localtime_r gmtime_r fork execv execvp waitpid "
    "posix_fadvise sync_file_range statvfs fdopendir opendir readdir closedir dup2 pipe fcntl pread "
    "pwrite strerror_r"
).split()
# Names that are also ordinary method names (file.close(), bridge.close()): only the call
# into the global namespace, "::close(", is a breach.
GLOBAL_ONLY = "open close read write stat unlink rename mkdir rmdir kill dup access chmod".split()

WINDOWS_HEADER = re.compile(
    r"#\s*include\s*<(windows|winbase|winnt|winioctl|winternl|winerror|winreg|winuser|winsock2|ws2tcpip|"
    r"fileapi|handleapi|processthreadsapi|synchapi|aclapi|bcrypt|shlobj|shlwapi|shellapi|objbase|"
    r"knownfolders|io|direct|process|ntdef|ntstatus)\.h>",
    re.IGNORECASE,
)
# Windows' own file and process calls (the W and Ex spellings the program would use).
WINDOWS_ONLY = (
    "CreateFileW CreateFileA MoveFileExW MoveFileW DeleteFileW RemoveDirectoryW CreateDirectoryW "
    "FindFirstFileW FindFirstFileExW FindNextFileW GetFileAttributesW GetFileAttributesExW SetFileAttributesW "
    "GetFileInformationByHandle GetFileInformationByHandleEx SetFileInformationByHandle LockFileEx "
    "UnlockFileEx FlushFileBuffers DeviceIoControl CreateSymbolicLinkW GetFinalPathNameByHandleW "
    "CreateProcessW _wfopen _wopen _wstat localtime_s gmtime_s strerror_s"
).split()

POSIX_CALL = re.compile(r"(?<![\w.>:])(?:::)?(" + "|".join(POSIX_ONLY) + r")\s*\(")
GLOBAL_CALL = re.compile(r"(?<![\w:])::(" + "|".join(GLOBAL_ONLY) + r")\s*\(")
WINDOWS_CALL = re.compile(r"(?<![\w.>:])(?:::)?(" + "|".join(WINDOWS_ONLY) + r")\s*\(")


def strip_comment(line):
    # Good enough for this tree: no "//" inside the string literals of the checked files'
    # system calls.
    cut = line.find("//")
    return line if cut < 0 else line[:cut]


def breaches(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            if TEST_FILE.search("/" + rel) or rel.startswith("testsupport/") or WINDOWS_FILE.search(name):
                continue
            posix_allowed = bool(SYSTEM_FILE.search(name))
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    code = strip_comment(line)
                    posix = SYSTEM_HEADER.search(code) or POSIX_CALL.search(code) or GLOBAL_CALL.search(code)
                    windows = WINDOWS_HEADER.search(code) or WINDOWS_CALL.search(code)
                    if windows or (posix and not posix_allowed):
                        found.append(f"{rel}:{number}: {line.strip()}")
    return found


def self_test():
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "slice"))
        planted = {
            "slice/a.cpp": "#include <sys/stat.h>\n",
            "slice/b.cpp": "void f(int fd) { ::close(fd); }\n",
            "slice/c.h": "inline void g(int fd) { flock(fd, 0); }\n",
            "slice/d.cpp": "void h() { std::tm t{}; localtime_r(&s, &t); }\n",
            "slice/e.cpp": "#include <Windows.h>\n",
            "slice/f_posix.cpp": "#include <unistd.h>\n#include <windows.h>\n",
            "slice/g_linux.cpp": "void k() { FlushFileBuffers(h); }\n",
            "slice/h.h": "inline void m(HANDLE h) { ::LockFileEx(h, 0, 0, 1, 0, &o); }\n",
            "slice/fine.cpp": "void i(File& f) { f.close(); bridge->write(x); } // ::close( in a comment\n",
            "slice/fine_posix.cpp": "#include <unistd.h>\nvoid j() { ::close(3); }\n",
            "slice/fine_win.cpp": "#include <windows.h>\n#include <io.h>\nvoid n() { CreateFileW(p, 0, 0, 0, 0, 0, 0); }\n",
            "slice/fine_test.cpp": "#include <unistd.h>\n#include <windows.h>\n",
            "slice/fine_names.cpp": "void o(Folder& f) { f.lock(w); file.sync(); } // CreateFileW( in a comment\n",
        }
        for rel, text in planted.items():
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        got = sorted(hit.split(":")[0] for hit in breaches(root))
        want = sorted(["slice/a.cpp", "slice/b.cpp", "slice/c.h", "slice/d.cpp", "slice/e.cpp",
                       "slice/f_posix.cpp", "slice/g_linux.cpp", "slice/h.h"])
        if got != want:
            print(f"self-test: found {got}, expected {want}")
            return 1
    print("self-test: every planted breach found, nothing else")
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = breaches(argv[1])
    for hit in found:
        print(hit)
    if found:
        print(f"{len(found)} system header(s) or call(s) above the file seam (util/file_system.h)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
