// Test support: runs the fake vendor site (python3 tools/fake-vendor/fake_vendor.py) as a
// child process on a free loopback port.
//
// One instance per test fixture; not shared between threads. The process is killed and
// reaped when the object goes away, so a failing test never leaves a server behind.
#pragma once

#include <string>
#include <vector>

namespace pultwacht::testkit {

class FakeVendor {
 public:
  // Extra arguments go to the server (--size NAME=BYTES, --catalog FILE, ...).
  explicit FakeVendor(std::vector<std::string> args = {});
  ~FakeVendor();
  FakeVendor(const FakeVendor&) = delete;
  FakeVendor& operator=(const FakeVendor&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string baseUrl() const;
  // Fetches a path on the server (control endpoints); returns the body, empty on failure.
  std::string get(const std::string& pathAndQuery) const;

 private:
  int pid_ = -1;
  int port_ = 0;
};

// Sets an environment variable for the lifetime of the object, restoring the old value.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);  // nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// A fresh empty folder under the build tree's test area, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace pultwacht::testkit
