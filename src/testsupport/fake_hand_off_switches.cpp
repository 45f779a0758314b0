/*
 * Answers every switch through one function, answer, which logs the name and then looks it up in
 * the failures table under the same lock.
 */
#include "testsupport/fake_hand_off_switches.h"

namespace pultwacht::testkit {

bool FakeHandOffSwitches::available() const {
  MutexLock lock(mu_);
  return available_;
}

void FakeHandOffSwitches::setAvailable(bool up) {
  MutexLock lock(mu_);
  available_ = up;
}

void FakeHandOffSwitches::failCall(const std::string& call, std::string message) {
  MutexLock lock(mu_);
  failures_[call] = std::move(message);
}

std::vector<std::string> FakeHandOffSwitches::calls() const {
  MutexLock lock(mu_);
  return calls_;
}

Status FakeHandOffSwitches::answer(const std::string& call) {
  MutexLock lock(mu_);
  calls_.push_back(call);
  // Being in the table is what counts: even an empty message fails the call, and the entry stays
  // for later calls.
  auto failure = failures_.find(call);
  if (failure != failures_.end()) return fail(ErrorKind::FileSystem, failure->second);
  return {};
}

}  // namespace pultwacht::testkit
