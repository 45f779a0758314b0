// Test support for the install tests: processes a test starts itself (to be ended, replaced
// or left alone by the code under test), and bounded waiting for what happens out of sight.
//
// A Child belongs to the test's own thread. It kills and reaps its process when it goes, so
// a failing test leaves nothing running.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pultwacht::testkit {

class Child {
 public:
  // Starts argv (argv[0] a path). `stdoutTo`, when given, receives the child's output.
  explicit Child(std::vector<std::string> argv, int stdoutTo = -1) {
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutTo >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutTo, 1);
    if (::posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Adopts a process this test forked itself.
  static Child adopt(pid_t pid) { return Child(pid); }

  Child(Child&& other) noexcept : pid_(other.pid_), status_(other.status_) { other.pid_ = -1; }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // Still running (neither ended nor a zombie yet collected).
  bool running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) status_ = status;
    return done == 0;
  }

  // Waits for the end; the wait status. The caller makes sure it ends (a signal, a short run).
  int wait() {
    if (status_) return *status_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    status_ = status;
    return status;
  }

  // Ends it now (the test is done with it) and returns the wait status.
  int kill() {
    if (running()) ::kill(pid_, SIGKILL);
    return wait();
  }

 private:
  explicit Child(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Waits until `done` holds, looking every 20 ms, at most `limit`. Returns whether it held.
// For effects that come from another process; the limit is a safety net, not a measure.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A copy of a system program under another name, executable.
inline void copyProgram(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                       std::filesystem::perms::group_exec |
                                       std::filesystem::perms::others_read |
                                       std::filesystem::perms::others_exec);
}

// The executable a process runs, as the system names it.
inline std::string exeOf(pid_t pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// The command lines of the running processes with an argument that contains `text` (a path
// unique to the test), to see what a detached process was started with and when it is gone.
inline std::vector<std::vector<std::string>> commandLinesMentioning(const std::string& text) {
  std::vector<std::vector<std::string>> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string raw = readAll("/proc/" + name + "/cmdline");
    std::vector<std::string> argv;
    bool mentions = false;
    for (size_t start = 0; start < raw.size();) {
      size_t end0 = raw.find('\0', start);
      if (end0 == std::string::npos) end0 = raw.size();
      argv.push_back(raw.substr(start, end0 - start));
      mentions = mentions || argv.back().find(text) != std::string::npos;
      start = end0 + 1;
    }
    if (mentions) found.push_back(argv);
  }
  return found;
}

}  // namespace pultwacht::testkit
