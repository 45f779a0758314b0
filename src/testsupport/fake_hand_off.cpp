/*
 * Logs calls by name and answers with success unless a test has set a failure for that name. Log,
 * failures and the available flag share one mutex, so tests can change them while other threads
 * call.
 */
#include "testsupport/fake_hand_off.h"

namespace pultwacht::testkit {

std::string FakeHandOff::afterDownload(const std::string&, const std::string&,
                                       const std::optional<std::string>&) {
  MutexLock lock(mu_);
  // Does not go through answer, so the failures table has no effect here.
  calls_.push_back("afterDownload");
  return {};
}

bool FakeHandOff::available() const {
  MutexLock lock(mu_);
  return available_;
}

void FakeHandOff::setAvailable(bool up) {
  MutexLock lock(mu_);
  available_ = up;
}

void FakeHandOff::failCall(const std::string& call, std::string message) {
  MutexLock lock(mu_);
  failures_[call] = std::move(message);
}

std::vector<std::string> FakeHandOff::calls() const {
  MutexLock lock(mu_);
  return calls_;
}

Status FakeHandOff::answer(const std::string& call) {
  MutexLock lock(mu_);
  calls_.push_back(call);
  auto failure = failures_.find(call);
  if (failure != failures_.end()) return fail(ErrorKind::FileSystem, failure->second);
  return {};
}

}  // namespace pultwacht::testkit
