/*
 * Starts the running program again with posix_spawn and ties it to the parent by two pipes. The
 * pipes carry the control flow too: closing the parent's end of Input is what waitForStdinEnd in
 * the child waits for, and the end of Output tells the parent that no more lines will come.
 * closeAndWait finishes each Process, since it closes both ends, reaps the child and deletes the
 * struct.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "testsupport/child_test.h"

namespace pultwacht::testkit {

struct ChildTest::Process {
  pid_t Pid = -1;
  int Input = -1;   // the child's standard input, our end
  int Output = -1;  // the child's standard output, our end
};

namespace child_detail {

ChildTest::Process* spawnSelf(const std::vector<std::string>& args) {
  char self[PATH_MAX];
  // readlink writes no terminating zero, so one byte stays free for it.
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return nullptr;
  self[len] = '\0';

  int in[2], out[2];
  // Close-on-exec keeps stray pipe ends out of the child. With a copy of in[1] it would hold its
  // own input open and never see the end. The dup2 actions below make descriptors without that
  // flag, so 0 and 1 survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  std::vector<std::string> all = {self};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of all, which must stay unchanged until posix_spawn
  // returns.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The child's ends are closed by now in either case; an out[1] kept here would stop readOutput
  // from ever reaching the end.
  if (failed != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return nullptr;
  }
  return new ChildTest::Process{pid, in[1], out[0]};
}

size_t readOutput(ChildTest::Process& p, char* buf, size_t size) {
  for (;;) {
    const ssize_t n = ::read(p.Output, buf, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
}

int closeAndWait(ChildTest::Process& p, bool kill) {
  // Killed before its input closes, so a waiting child is not released first.
  if (kill) ::kill(p.Pid, SIGKILL);
  ::close(p.Input);
  // What the child still says is read and dropped: it ends without blocking on a full pipe.
  char buf[512];
  while (readOutput(p, buf, sizeof buf) > 0) {
  }
  ::close(p.Output);
  int status = 0;
  // A wait broken off by a signal is repeated; otherwise status would stay 0 and read as a clean
  // exit.
  while (::waitpid(p.Pid, &status, 0) < 0 && errno == EINTR) {
  }
  delete &p;
  // A child that returned 7 gives 7, one ended by SIGKILL gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> programArgs(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void writeStdout(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may take only part: if 4 of 10 bytes went out, the next round writes 6 from offset 4.
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void waitForStdinEnd() {
  char buf[64];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

}  // namespace child_detail
}  // namespace pultwacht::testkit
