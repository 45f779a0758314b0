#include "util/progress.h"

namespace pultwacht {

void ProgressThrottle::add(int64_t bytes) {
  done_ += bytes;
  const Clock::time_point t = now_();
  if (reported_ && t - last_ <= kProgressInterval) return;
  reported_ = true;
  last_ = t;
  if (fn_) fn_(done_, total_);
}

}  // namespace pultwacht
