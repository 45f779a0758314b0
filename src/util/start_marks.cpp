/*
 * Prints timing marks once a process-wide switch is on. A set of names already printed, guarded by
 * its mutex, keeps each mark to one line.
 */
#include "util/start_marks.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "util/mutex.h"

namespace pultwacht {
namespace {

std::atomic<bool> enabled{false};

struct Printed {
  Mutex Mu;
  std::set<std::string> Names GUARDED_BY(Mu);
};

Printed& printed() {
  static Printed p;
  return p;
}

}  // namespace

void enableStartMarks() {
  enabled.store(true);
}

bool startMarksEnabled() {
  return enabled.load();
}

void startMark(const char* name) {
  if (!enabled.load()) return;
  // Read before the lock, so waiting for another thread does not shift the time.
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  Printed& p = printed();
  MutexLock lock(p.Mu);
  if (!p.Names.insert(name).second) return;
  std::fprintf(stderr, "pultwacht-mark %s %.6f\n", name, now);
  std::fflush(stderr);
}

}  // namespace pultwacht
