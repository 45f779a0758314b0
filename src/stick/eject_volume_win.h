// Ejecting a stick on Windows, step by step, over a small face of the system's calls (as
// leveldb's Env): eject_win.cpp gives the real ones (the volume's control codes, SetupAPI,
// the configuration manager), tests a stand-in with answers of their own.
//
// One eject of the stick at "E:\": the volume "\\.\E:" is opened and its disk found first
// (IOCTL_STORAGE_GET_DEVICE_NUMBER; the disk among the system's disks by that number; from
// the disk up, the first parent the configuration manager calls removable), so a drive that
// cannot be ejected is left entirely alone. Then what the system still holds for the volume
// is written out, the volume locked and dismounted, and its handle closed: an open handle of
// our own would veto the eject. Last, the removable device is asked to go
// (CM_Request_Device_EjectW), a few times when something vetoes it, as Windows' own tools
// do. A step that fails unlocks and closes the volume: the stick stays as it was, and
// Windows mounts it again on its next use.
//
// Every step runs on a thread of its own and is waited for at most its time limit; a step
// that overruns ends the eject with "Windows antwortet nicht" and nothing after it is
// started (the step itself finishes or hangs on its own thread, owning what it uses).
//
// Threading: an ejector holds only what it was built with; eject() may run on any thread,
// also several at once, as far as the calls allow (the real ones do; a test's stand-in
// says what it allows). Windows only.
#pragma once

#include <windows.h>
// The configuration manager's types (DEVINST, CONFIGRET, PNP_VETO_TYPE), the device types.
#include <cfgmgr32.h>
#include <winioctl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "stick/eject.h"

namespace pultwacht {

// Where a volume lies: the disk's number among the disks of its type
// (STORAGE_DEVICE_NUMBER).
struct DiskNumber {
  DWORD DeviceType = 0;  // FILE_DEVICE_DISK for a stick
  DWORD Number = 0;
};

// What the configuration manager says about one device node.
struct DeviceNodeFacts {
  ULONG Status = 0;        // DN_* bits (CM_Get_DevNode_Status)
  ULONG Capabilities = 0;  // CM_DEVCAP_* bits
};

// The configuration manager's answer to an eject request.
struct EjectReply {
  CONFIGRET Result = CR_FAILURE;
  PNP_VETO_TYPE Veto = PNP_VetoTypeUnknown;
  std::wstring VetoName;  // a device instance, a program's path or a service; may be empty
};

// One opened volume. Closing it (the destructor) also gives up a lock it holds. Each call
// returns ERROR_SUCCESS or the system's error code.
class EjectVolume {
 public:
  virtual ~EjectVolume() = default;
  virtual DWORD diskNumber(DiskNumber* out) = 0;
  virtual DWORD flush() = 0;
  virtual DWORD lock() = 0;
  virtual DWORD dismount() = 0;
  virtual DWORD unlock() = 0;
};

class EjectCalls {
 public:
  virtual ~EjectCalls() = default;
  // Opens the volume of drive `letter` ('A' to 'Z'), as "\\.\E:", for reading and writing,
  // shared with other readers and writers.
  virtual DWORD openVolume(wchar_t letter, std::unique_ptr<EjectVolume>* out) = 0;
  // The device node of the disk with this number; ERROR_NOT_FOUND when no disk has it.
  virtual DWORD findDisk(const DiskNumber& disk, DEVINST* out) = 0;
  virtual CONFIGRET parentOf(DEVINST node, DEVINST* out) = 0;
  virtual CONFIGRET factsOf(DEVINST node, DeviceNodeFacts* out) = 0;
  virtual EjectReply requestEject(DEVINST node) = 0;
};

struct EjectLimits {
  // Writing out what the system holds may take minutes after a large copy to a slow stick.
  std::chrono::milliseconds Flush = std::chrono::minutes(5);
  // Every other step: opening, asking for the disk and its device, locking, dismounting,
  // one eject request (Windows asks the programs that hold the device first).
  std::chrono::milliseconds Step = std::chrono::seconds(60);
  int EjectTries = 3;
  std::chrono::milliseconds BetweenTries = std::chrono::milliseconds(500);
};

// The ejector over `calls` (shared with the threads of steps that overran).
std::unique_ptr<StickEjector> newVolumeStickEjector(std::shared_ptr<EjectCalls> calls,
                                                    EjectLimits limits = {});

}  // namespace pultwacht
