#include "install/processes.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "util/file_system_null.h"
#include "util/files.h"

extern char** environ;

namespace pultwacht {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a running copy gets to end on its own before it is killed, and how long a killed
// one may take to be gone (a process in uninterruptible sleep ends only when it wakes).
constexpr milliseconds kGrace{1500};
constexpr milliseconds kAfterKill{3000};
// No user runs this many processes; a longer /proc listing is not walked further.
constexpr size_t kMaxProcesses = size_t{1} << 20;

int pidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSignal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// The real user id from /proc/<pid>/status ("Uid:\treal\teffective\t…"), or -1.
long realUidOf(const std::string& procDir) {
  Expected<std::string> status = readFile(procDir + "/status", Links::Refuse, size_t{64} << 10);
  if (!status) return -1;
  const size_t at = status->find("\nUid:");
  if (at == std::string::npos) return -1;
  const char* p = status->c_str() + at + 5;
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  errno = 0;
  const long uid = std::strtol(p, &end, 10);
  if (end == p || errno != 0) return -1;
  return uid;
}

// Whether the process runs the very file `program` (same device and inode). The process's
// exe entry leads to the file it was started from, even under another path or after the
// name was removed.
bool runs(const std::string& procDir, const FileId& program) {
  Expected<FileFacts> exe = examine(procDir + "/exe", Follow::Yes);
  return exe && exe->Type != FileType::Missing && exe->Id == program;
}

bool isProcessId(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Waits until each handle in `fds` reports its process ended or `limit` has passed. Ended
// handles are closed and set to -1; returns how many ended.
int awaitEnd(std::vector<int>& fds, milliseconds limit) {
  int ended = 0;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    std::vector<pollfd> waiting;
    for (int fd : fds)
      if (fd >= 0) waiting.push_back(pollfd{fd, POLLIN, 0});
    if (waiting.empty()) return ended;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ended;
    const int ready = ::poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return ended;
    for (const pollfd& w : waiting) {
      if (!(w.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      for (int& fd : fds)
        if (fd == w.fd) {
          ::close(fd);
          fd = -1;
          ++ended;
        }
    }
  }
}

// ---- Starting programs ------------------------------------------------------------------

// Everything a child needs, prepared before fork: after fork only async-signal-safe calls
// are made (another thread may have held a lock of the C library at that moment).
struct ChildPlan {
  std::vector<std::string> Args;
  std::vector<char*> Argv;
  std::string WorkDir;  // empty: keep ours
  bool NewSession = false;
  bool QuietOutput = false;  // standard output and error to /dev/null as well
  int OutputFd = -1;         // >= 3: becomes the standard output (only without a report pipe)
  int MaxFd = 1024;

  explicit ChildPlan(std::vector<std::string> args) : Args(std::move(args)) {
    for (std::string& a : Args) Argv.push_back(a.data());
    Argv.push_back(nullptr);
    const long open = ::sysconf(_SC_OPEN_MAX);
    MaxFd = open > 0 ? static_cast<int>(std::min<long>(open, 1 << 16)) : 1024;
  }
};

// Writes an errno to the report pipe; nothing to do if that fails.
void report(int fd, int err) {
  if (fd < 0) return;
  const char* p = reinterpret_cast<const char*>(&err);
  size_t left = sizeof err;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// In the child: sets the process up as planned and runs the program. `reportFd` (or -1)
// carries the errno of a failure back; it closes by itself when the program starts.
[[noreturn]] void execChild(const ChildPlan& plan, int reportFd) {
  // A clean slate of signals: what we block or ignore is ours, not the program's.
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &dfl, nullptr);

  if (plan.NewSession) (void)::setsid();

  // The report pipe moves to 3, the first number after the standard ones, so that one
  // close_range takes every other descriptor we had.
  if (reportFd >= 0 && reportFd != 3) {
    if (::dup3(reportFd, 3, O_CLOEXEC) < 0) _exit(127);
    if (reportFd < 3) ::close(reportFd);
    reportFd = 3;
  }
  const int firstToClose = reportFd >= 0 ? 4 : 3;
  // Without O_CLOEXEC: should it land on 0, 1 or 2 (ours were closed), it must stay there.
  const int null = openNullDevice();
  if (null < 0) {
    report(reportFd, errno);
    _exit(127);
  }
  (void)::dup2(null, 0);
  if (plan.QuietOutput) {
    (void)::dup2(null, 1);
    (void)::dup2(null, 2);
  }
  if (plan.OutputFd >= 0) (void)::dup2(plan.OutputFd, 1);
  if (::syscall(SYS_close_range, firstToClose, ~0U, 0) != 0)
    for (int fd = firstToClose; fd < plan.MaxFd; ++fd) (void)::close(fd);

  if (!plan.WorkDir.empty() && ::chdir(plan.WorkDir.c_str()) != 0) {
    report(reportFd, errno);
    _exit(127);
  }
  ::execve(plan.Argv[0], plan.Argv.data(), environ);
  report(reportFd, errno);
  _exit(127);
}

// Reads the child's report: 0 when the program started (the pipe closed empty).
int readReport(int fd) {
  int err = 0;
  char* p = reinterpret_cast<char*>(&err);
  size_t got = 0;
  while (got < sizeof err) {
    const ssize_t n = ::read(fd, p + got, sizeof err - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got == sizeof err ? (err != 0 ? err : EIO) : 0;
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Starts the plan as a grandchild whose parent has already gone, so nobody needs to wait for
// it and no zombie stays with us. Returns 0 or the errno of the failed start.
int spawnDetached(const ChildPlan& plan) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int err = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return err;
  }
  if (middle == 0) {
    ::close(pipeFds[0]);
    const pid_t child = ::fork();
    if (child == 0) execChild(plan, pipeFds[1]);
    if (child < 0) report(pipeFds[1], errno);
    _exit(0);
  }
  ::close(pipeFds[1]);
  reap(middle);
  const int err = readReport(pipeFds[0]);
  ::close(pipeFds[0]);
  return err;
}

// Waits until `pid` ends or `deadline` passes, when it is killed; reaps it either way.
// Returns its exit status, or -1 when it was killed or could not be waited for.
int awaitExit(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  const int pidfd = pidfdOpen(pid);
  if (pidfd >= 0) {
    std::vector<int> fds = {pidfd};
    const auto left =
        std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
    if (awaitEnd(fds, left) == 0) {
      (void)pidfdSignal(pidfd, SIGKILL);
      ::close(pidfd);
      reap(pid);
      return -1;
    }
  } else {
    // No process handles on this system: look in on the child now and then.
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (done < 0 && errno != EINTR) return -1;
      if (Clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        reap(pid);
        return -1;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  }
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads the pipe `fd` into `out` until its writers close it, or the child (`pidfd`, when
// there is one) has ended and the pipe holds nothing more: a process the child left behind
// with the pipe open does not hold us up. False when `deadline` passes first or more than
// `maxOutput` bytes come.
bool readOutput(int fd, int pidfd, Clock::time_point deadline, size_t maxOutput, std::string& out) {
  bool ended = false;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waits[2] = {{fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int ready = ::poll(waits, pidfd >= 0 && !ended ? 2 : 1, ended ? 0 : static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0 && ended) return true;
    if (waits[1].revents != 0) ended = true;
    if (waits[0].revents == 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > maxOutput) return false;
  }
}

// After the pause: the files one by one (rm -f never removes a folder, and a link goes
// itself), then the trees, then each folder only when it is empty by then (rmdir never
// follows a link either).
constexpr std::string_view kRemovalScript =
    "; f=$1; t=$2; shift 2"
    "; while [ \"$f\" -gt 0 ]; do rm -f -- \"$1\"; shift; f=$((f-1)); done"
    "; while [ \"$t\" -gt 0 ]; do rm -rf -- \"$1\"; shift; t=$((t-1)); done"
    "; for d do rmdir -- \"$d\"; done";

bool usableFolder(const std::string& path) {
  return !path.empty() && path[0] == '/' && cleanPath(path) != "/";
}

}  // namespace

int endOtherCopies(const std::string& program) {
  if (program.empty()) return 0;
  // The installed file as it stands at its name, not followed: a link there is not our
  // program, and whatever it points at (a system program, someone's tool) is never matched.
  // Processes are matched by the identity of the file they run, so a path through a linked
  // folder (~/.local/share as a link) finds them as well.
  Expected<FileFacts> installed = examine(program, Follow::No);
  if (!installed || installed->Type != FileType::Regular) return 0;

  // The first kMaxProcesses entries of /proc, of which the processes' folders are kept.
  size_t seen = 0;
  const auto wanted = [&seen](std::string_view name) { return seen++ < kMaxProcesses && isProcessId(name); };
  Expected<std::vector<FolderEntry>> procs = listFolder("/proc", wanted, kMaxProcesses);
  if (!procs) return 0;
  const int64_t self = processId();
  const long uid = static_cast<long>(::getuid());
  std::vector<int> asked;
  for (const FolderEntry& e : *procs) {
    const pid_t pid = static_cast<pid_t>(std::strtol(e.Name.c_str(), nullptr, 10));
    if (pid <= 0 || pid == self) continue;
    // The handle first: whatever is examined below, the signal can only reach the process
    // that had this id when the handle was taken. Should that one end and its id be reused
    // meanwhile, the checks see the newcomer but the signal goes nowhere.
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0) continue;
    const std::string dir = "/proc/" + e.Name;
    if (realUidOf(dir) != uid || !runs(dir, installed->Id) || pidfdSignal(pidfd, SIGTERM) != 0) {
      ::close(pidfd);
      continue;
    }
    asked.push_back(pidfd);
  }
  if (asked.empty()) return 0;

  int ended = awaitEnd(asked, kGrace);
  for (int fd : asked)
    if (fd >= 0) (void)pidfdSignal(fd, SIGKILL);
  ended += awaitEnd(asked, kAfterKill);
  for (int fd : asked)
    if (fd >= 0) ::close(fd);
  return ended;
}

Status launchDetached(const std::string& program, const std::string& workDir) {
  ChildPlan plan({program});
  plan.WorkDir = workDir;
  plan.NewSession = true;
  if (const int err = spawnDetached(plan))
    return fail(ErrorKind::FileSystem, program + ": " + systemErrorText(err), err);
  return {};
}

Status startDelayedRemoval(std::chrono::seconds delay, const DelayedRemoval& what) {
  for (const std::vector<std::string>* list : {&what.Files, &what.Trees, &what.Folders})
    for (const std::string& path : *list)
      if (!usableFolder(path))
        return fail(ErrorKind::InvalidInput, "Wird nicht entfernt, kein absoluter Pfad: „" + path + "“");
  if (what.Files.empty() && what.Trees.empty() && what.Folders.empty()) return {};
  const long long seconds = std::max<long long>(0, delay.count());
  // The counts and the paths are the shell's arguments, never part of its script.
  std::vector<std::string> args = {"/bin/sh",
                                   "-c",
                                   "sleep " + std::to_string(seconds) + std::string(kRemovalScript),
                                   "pultwacht-uninstall",
                                   std::to_string(what.Files.size()),
                                   std::to_string(what.Trees.size())};
  for (const std::vector<std::string>* list : {&what.Files, &what.Trees, &what.Folders})
    args.insert(args.end(), list->begin(), list->end());
  ChildPlan plan(std::move(args));
  plan.WorkDir = "/";
  plan.NewSession = true;
  plan.QuietOutput = true;
  if (const int err = spawnDetached(plan))
    return fail(ErrorKind::FileSystem, "/bin/sh: " + systemErrorText(err), err);
  return {};
}

int runBounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  if (argv.empty() || argv[0].empty()) return -1;
  ChildPlan plan(argv);
  plan.QuietOutput = true;
  const auto deadline = Clock::now() + limit;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) execChild(plan, -1);
  return awaitExit(pid, deadline);
}

BoundedOutput runBoundedOutput(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                               size_t maxOutput) {
  BoundedOutput result;
  if (argv.empty() || argv[0].empty()) return result;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  // Above the standard numbers, so setting up the child's 0, 1 and 2 cannot overwrite them.
  for (int& fd : fds)
    if (fd >= 0 && fd < 3) {
      const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      ::close(fd);
      fd = moved;
    }
  ChildPlan plan(argv);
  plan.QuietOutput = true;
  plan.OutputFd = fds[1];
  const auto deadline = Clock::now() + limit;
  const pid_t pid = fds[0] >= 0 && fds[1] >= 0 ? ::fork() : -1;
  if (pid == 0) execChild(plan, -1);
  if (fds[1] >= 0) ::close(fds[1]);
  if (pid < 0) {
    if (fds[0] >= 0) ::close(fds[0]);
    return result;
  }
  const int pidfd = pidfdOpen(pid);
  const bool complete = readOutput(fds[0], pidfd, deadline, maxOutput, result.Output);
  ::close(fds[0]);
  if (pidfd >= 0) ::close(pidfd);
  if (!complete) {
    ::kill(pid, SIGKILL);  // not yet reaped, so the id is still this child's
    reap(pid);
    result.Output.clear();
    return result;
  }
  result.Status = awaitExit(pid, deadline);
  return result;
}

std::string findProgram(const std::string& name, const std::string& searchPath) {
  if (name.empty() || name.find('/') != std::string::npos) return std::string();
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    const std::string dir = searchPath.substr(start, end - start);
    start = end + 1;
    // A relative entry would make the answer depend on the current folder.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = joinPath(dir, name);
    if (isRunnableFile(candidate)) return candidate;
  }
  return std::string();
}

}  // namespace pultwacht
