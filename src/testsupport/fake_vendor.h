// Test support: runs the fake vendor site (python3 tools/fake-vendor/fake_vendor.py) on a
// free loopback port. On Linux it is a child process of the test (fake_vendor_posix.cpp).
// A Windows test program under Wine cannot start a Linux program, so there the test runner
// starts tools/fake-vendor/broker.py beforehand and names it in
// PULTWACHT_FAKE_VENDOR_BROKER=127.0.0.1:PORT; the broker starts and stops a site for each
// FakeVendor (fake_vendor_win.cpp). Without a broker the site cannot run, and
// PULTWACHT_REQUIRE_FAKE_VENDOR skips the test with the reason.
//
// One instance per test fixture; not shared between threads. The site is stopped when the
// object goes away, so a failing test never leaves a server behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// In a test body or SetUp: skips the test when this system cannot run the site at all (a
// Windows test without the broker), fails it when the site did not start.
#define PULTWACHT_REQUIRE_FAKE_VENDOR(vendor)                                                  \
  do {                                                                                         \
    if (const std::string why = ::pultwacht::testkit::FakeVendor::unavailable(); !why.empty()) \
      GTEST_SKIP() << why;                                                                     \
    ASSERT_TRUE((vendor).running()) << "fake vendor site did not start";                       \
  } while (0)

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

  // Why no site can run on this system as the tests were started, or "" when one can.
  static std::string unavailable();

 private:
  intptr_t handle_ = -1;  // Linux: the site's process id; Windows: the socket to the broker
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
  std::string file(const std::string& name) const { return path_ + kSeparator + name; }

#ifdef _WIN32
  static constexpr char kSeparator = '\\';
#else
  static constexpr char kSeparator = '/';
#endif

 private:
  std::string path_;
};

}  // namespace pultwacht::testkit
