#include "testsupport/fake_vendor.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "util/cancel.h"
#include "util/http.h"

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
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return;
  }
  pid_ = pid;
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
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string FakeVendor::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string FakeVendor::get(const std::string& pathAndQuery) const {
  static std::unique_ptr<HttpClient> client = newCurlHttpClient();
  auto r = httpGetText(*client, baseUrl() + pathAndQuery, CancelToken().withTimeout(std::chrono::seconds(10)),
                       size_t{64} << 20);
  return r ? r->Body : std::string();
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    old_ = old;
  }
  if (value)
    setenv(name_.c_str(), value, 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

TempDir::TempDir() {
  std::string base;
  if (const char* home = std::getenv("HOME")) base = home;
  if (base.empty()) base = std::filesystem::temp_directory_path().string();
  std::filesystem::create_directories(base + "/tmp");
  std::string templ = base + "/tmp/pw-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace pultwacht::testkit
