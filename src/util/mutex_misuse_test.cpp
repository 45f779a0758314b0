// Compiled, never linked, by the clang build's ThreadAnnotations tests (src/util/CMakeLists):
// once as written, which must compile without a warning, and once per MISUSE_ case, each of
// which breaks the locking rules one way and must be refused with the compiler's message. A
// case that compiles would mean the annotations of util/mutex.h check nothing.
#include "util/mutex.h"

namespace pultwacht {

class Counter {
 public:
  void add() {
#if defined(MISUSE_UnlockedWrite)
    ++count_;
#elif defined(MISUSE_CallWithoutLock)
    addLocked();
#elif defined(MISUSE_LockTwice)
    MutexLock lock(mu_);
    MutexLock again(mu_);
    addLocked();
#else
    MutexLock lock(mu_);
    addLocked();
#endif
    changed_.notifyAll();
  }

  int get() const {
#if defined(MISUSE_UnlockedRead)
    return count_;
#else
    MutexLock lock(mu_);
    return count_;
#endif
  }

  void waitFor(int n) {
#if defined(MISUSE_WaitWithoutLock)
    changed_.wait(mu_);
    (void)n;
#else
    MutexLock lock(mu_);
    while (count_ < n) changed_.wait(mu_);
#endif
  }

 private:
  void addLocked() REQUIRES(mu_) {
    ++count_;
  }

  mutable Mutex mu_;
  CondVar changed_;
  int count_ GUARDED_BY(mu_) = 0;
};

int use() {
  Counter c;
  c.add();
  c.waitFor(1);
  return c.get();
}

}  // namespace pultwacht
