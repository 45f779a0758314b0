/*
 * Changes one environment variable or makes one fresh folder for as long as an object lives, and
 * undoes it in the destructor; overlapping changes to the same variable must therefore end in
 * reverse order.
 */
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "testsupport/fake_vendor.h"

namespace pultwacht::testkit {

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    // Copied at once, since the setenv below may invalidate the pointer getenv returned.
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
