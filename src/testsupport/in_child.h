// Test support: runs part of a test in a forked child process, for what needs a process of
// its own (per-process locks, resource limits, a second writer) or may block (opening a
// FIFO). The child reports a text through a pipe and is killed by an alarm after a time
// limit, so a fault that blocks fails the test instead of hanging it.
//
// Call only from the test's own thread while no other thread of the test runs: fork copies
// the calling thread alone. The body runs in the child, so it reports instead of asserting.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace pultwacht::testkit {

// Starts `body` in a child; returns its process id, and the read end of its report pipe in
// `reportFd`. Collect it with finishChild.
inline pid_t startChild(const std::function<std::string()>& body, int& reportFd, unsigned seconds = 30) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(seconds);
    const std::string report = body();
    size_t done = 0;
    while (done < report.size()) {
      ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  reportFd = fds[0];
  return pid;
}

// The child's report, or "<...>" naming how it failed to finish (a signal: 14 is the alarm).
inline std::string finishChild(pid_t pid, int reportFd) {
  if (pid < 0) return "<fork failed>";
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(reportFd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    report.append(buf, static_cast<size_t>(n));
  }
  ::close(reportFd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "<killed by signal " + std::to_string(WTERMSIG(status)) + ">";
  return report;
}

inline std::string inChild(const std::function<std::string()>& body, unsigned seconds = 30) {
  int fd = -1;
  const pid_t pid = startChild(body, fd, seconds);
  return finishChild(pid, fd);
}

}  // namespace pultwacht::testkit
