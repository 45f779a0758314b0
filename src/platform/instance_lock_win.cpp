#include <windows.h>

#include "platform/instance_lock.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {

std::string instanceLockName(const Folders&) {
  return "Local\\PultwachtApp";
}

InstanceLock acquireInstanceLock(const std::string& name) {
  const std::wstring wide = widen(name);
  if (wide.empty()) return InstanceLock::Unavailable;
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, wide.c_str()));
  if (!mutex) return InstanceLock::Unavailable;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return InstanceLock::HeldElsewhere;
  // Never closed: the mutex lives as long as this process, and Windows drops it at the end.
  mutex.release();
  return InstanceLock::Acquired;
}

}  // namespace pultwacht
