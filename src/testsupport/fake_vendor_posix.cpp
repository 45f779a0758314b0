#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "testsupport/fake_vendor.h"

namespace pultwacht::testkit {

FakeVendor::FakeVendor(std::vector<std::string> args) {
  // The site is a Python script (tools/fake-vendor/fake_vendor.py); test_main.cpp points
  // PULTWACHT_FAKE_VENDOR at it.
  const char* script = std::getenv("PULTWACHT_FAKE_VENDOR");
  if (!script || !*script) return;
  // Debian's own interpreter when there is one: a version manager's "python3" shim on the
  // PATH costs far more to start than the site itself, and every fixture starts a site.
  const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<std::string> command = {python, script, "--port", "0"};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // The site goes with the test program, also when a sanitizer ends that at once: a site
    // left behind keeps the test's output pipe open, and ctest would wait for it forever.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(out[1], STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return;
  }
  handle_ = pid;
  // The first line is "PORT <n>"; nothing else ever comes on standard output.
  FILE* f = fdopen(out[0], "r");
  char line[128] = {0};
  if (f && fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "PORT ", 5) == 0) port_ = std::atoi(line + 5);
  }
  if (f)
    fclose(f);
  else
    close(out[0]);
}

FakeVendor::~FakeVendor() {
  if (handle_ > 0) {
    const auto pid = static_cast<pid_t>(handle_);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

std::string FakeVendor::unavailable() {
  return "";
}

}  // namespace pultwacht::testkit
