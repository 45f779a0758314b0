#include "testsupport/child_test.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace pultwacht::testkit {
namespace {

constexpr std::string_view kChildSwitch = "--pultwacht-child=";
constexpr std::string_view kLimitSwitch = "--pultwacht-child-seconds=";

std::map<std::string, ChildMain>& registry() {
  static std::map<std::string, ChildMain> children;
  return children;
}

}  // namespace

bool registerChild(const char* name, ChildMain body) {
  registry()[name] = body;
  return true;
}

void childSays(const std::string& line) {
  child_detail::writeStdout(line + "\n");
}

void childWaitForParent() {
  child_detail::waitForStdinEnd();
}

int runChildIfAsked(int argc, char** argv) {
  if (argc < 3) return -1;
  const std::string_view name = argv[1];
  const std::string_view limit = argv[2];
  // Both switches are ASCII, so the code page of argv does not matter for them.
  if (!name.starts_with(kChildSwitch) || !limit.starts_with(kLimitSwitch)) return -1;
  auto it = registry().find(std::string(name.substr(kChildSwitch.size())));
  if (it == registry().end()) return kChildUnknown;
  const int seconds = std::atoi(std::string(limit.substr(kLimitSwitch.size())).c_str());
  // The watchdog: a child that blocks ends itself, and the parent reads the end of its output.
  std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds > 0 ? seconds : 60));
    std::_Exit(kChildTimedOut);
  }).detach();
  std::vector<std::string> args = child_detail::programArgs(argc, argv);
  args.erase(args.begin(), args.begin() + std::min<size_t>(2, args.size()));
  const int code = it->second(args);
  // The watchdog thread is still asleep: leave without waiting for it.
  std::fflush(stdout);
  std::_Exit(code);
}

void ChildTest::ProcessEnd::operator()(Process* p) const {
  child_detail::closeAndWait(*p, /*kill=*/true);
}

ChildTest::ChildTest(const std::string& name, const std::vector<std::string>& args, int seconds) {
  std::vector<std::string> all = {std::string(kChildSwitch) + name,
                                  std::string(kLimitSwitch) + std::to_string(seconds)};
  all.insert(all.end(), args.begin(), args.end());
  process_.reset(child_detail::spawnSelf(all));
}

ChildTest::~ChildTest() = default;

bool ChildTest::started() const {
  return process_ != nullptr;
}

std::string ChildTest::readLine() {
  if (!process_) return "";
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (ended_) {
      std::string rest;
      rest.swap(pending_);
      return rest;
    }
    char buf[512];
    const size_t n = child_detail::readOutput(*process_, buf, sizeof buf);
    if (n == 0)
      ended_ = true;
    else
      pending_.append(buf, n);
    // A child that talks without end is a fault of the test; keep the buffer bounded.
    if (pending_.size() > (1u << 20)) ended_ = true;
  }
}

int ChildTest::finish() {
  if (!process_) return -1;
  Process* p = process_.release();
  return child_detail::closeAndWait(*p, /*kill=*/false);
}

}  // namespace pultwacht::testkit
