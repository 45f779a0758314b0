#include <windows.h>

#include "platform/instance_lock.h"
#include "util/wide_text.h"

namespace pultwacht {

std::string instanceLockName(const Folders&) {
  return "Local\\PultwachtApp";
}

InstanceLock acquireInstanceLock(const std::string& name) {
  const std::wstring wide = widen(name);
  if (wide.empty()) return InstanceLock::Unavailable;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
  if (!mutex) return InstanceLock::Unavailable;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return InstanceLock::HeldElsewhere;
  }
  // Never closed: the mutex lives as long as this process, and Windows drops it at the end.
  return InstanceLock::Acquired;
}

}  // namespace pultwacht
