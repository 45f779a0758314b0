// The Windows ejector's real calls (eject_volume_win.h says the steps): the volume's control
// codes on "\\.\E:" (winioctl.h), the disks through SetupAPI, their devices through the
// configuration manager (cfgmgr32).
#include <windows.h>
// After windows.h, which they build on.
#include <cfgmgr32.h>
#include <setupapi.h>
#include <winioctl.h>

#include <memory>
#include <string>
#include <vector>

#include "stick/eject.h"
#include "stick/eject_volume_win.h"
#include "util/file_system_device_win.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

// A list of disks no machine has more of; the rest is not looked at.
constexpr DWORD kMaxDisks = 1024;
// Room for a veto name: a path, as the configuration manager documents.
constexpr ULONG kVetoNameUnits = MAX_PATH;

DWORD lastErrorOr(BOOL ok) {
  return ok ? ERROR_SUCCESS : ::GetLastError();
}

// A control code without input or output.
DWORD control(HANDLE h, DWORD code) {
  DWORD returned = 0;
  return lastErrorOr(::DeviceIoControl(h, code, nullptr, 0, nullptr, 0, &returned, nullptr));
}

// The disk number of an opened volume or disk.
DWORD numberOf(HANDLE h, DiskNumber* out) {
  STORAGE_DEVICE_NUMBER number = {};
  DWORD returned = 0;
  if (!::DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof(number), &returned,
                         nullptr))
    return ::GetLastError();
  if (returned < sizeof(number)) return ERROR_INVALID_DATA;
  *out = DiskNumber{number.DeviceType, number.DeviceNumber};
  return ERROR_SUCCESS;
}

class SystemVolume final : public EjectVolume {
 public:
  explicit SystemVolume(UniqueHandle h) : h_(std::move(h)) {}

  DWORD diskNumber(DiskNumber* out) override {
    QuietErrors quiet;
    return numberOf(h_.get(), out);
  }
  DWORD flush() override {
    QuietErrors quiet;
    return flushDevice(h_.get());
  }
  DWORD lock() override { return control(h_.get(), FSCTL_LOCK_VOLUME); }
  DWORD dismount() override { return control(h_.get(), FSCTL_DISMOUNT_VOLUME); }
  DWORD unlock() override { return control(h_.get(), FSCTL_UNLOCK_VOLUME); }

 private:
  UniqueHandle h_;
};

// The device list of the present disks, destroyed on every way out.
class DiskList {
 public:
  DiskList()
      : set_(::SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr,
                                    DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {}
  ~DiskList() {
    if (valid()) ::SetupDiDestroyDeviceInfoList(set_);
  }
  DiskList(const DiskList&) = delete;
  DiskList& operator=(const DiskList&) = delete;

  bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// The path of the disk interface `index` and its device node; ERROR_NO_MORE_ITEMS past the
// list's end.
DWORD diskAt(const DiskList& disks, DWORD index, std::wstring* path, DEVINST* node) {
  SP_DEVICE_INTERFACE_DATA face = {};
  face.cbSize = sizeof(face);
  if (!::SetupDiEnumDeviceInterfaces(disks.get(), nullptr, &GUID_DEVINTERFACE_DISK, index, &face))
    return ::GetLastError();
  DWORD size = 0;
  (void)::SetupDiGetDeviceInterfaceDetailW(disks.get(), &face, nullptr, 0, &size, nullptr);
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || size > 64 * 1024) return ERROR_INVALID_DATA;
  // The detail's buffer, aligned for its structure.
  std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  SP_DEVINFO_DATA info = {};
  info.cbSize = sizeof(info);
  if (!::SetupDiGetDeviceInterfaceDetailW(disks.get(), &face, detail, size, nullptr, &info))
    return ::GetLastError();
  const size_t units = (size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
  const std::wstring_view text(detail->DevicePath, units);
  *path = std::wstring(text.substr(0, text.find(L'\0')));
  *node = info.DevInst;
  return ERROR_SUCCESS;
}

class SystemEjectCalls final : public EjectCalls {
 public:
  DWORD openVolume(wchar_t letter, std::unique_ptr<EjectVolume>* out) override {
    QuietErrors quiet;
    const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', letter, L':', L'\0'};
    UniqueHandle h = openDeviceForControl(path, GENERIC_READ | GENERIC_WRITE);
    if (!h) return ::GetLastError();
    *out = std::make_unique<SystemVolume>(std::move(h));
    return ERROR_SUCCESS;
  }

  DWORD findDisk(const DiskNumber& disk, DEVINST* out) override {
    QuietErrors quiet;
    DiskList disks;
    if (!disks.valid()) return ::GetLastError();
    for (DWORD i = 0; i < kMaxDisks; ++i) {
      std::wstring path;
      DEVINST node = 0;
      const DWORD code = diskAt(disks, i, &path, &node);
      if (code == ERROR_NO_MORE_ITEMS) break;
      if (code != ERROR_SUCCESS) continue;
      UniqueHandle h = openDeviceForControl(path.c_str(), 0);
      DiskNumber number;
      if (!h || numberOf(h.get(), &number) != ERROR_SUCCESS) continue;
      if (number.DeviceType == disk.DeviceType && number.Number == disk.Number) {
        *out = node;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_NOT_FOUND;
  }

  CONFIGRET parentOf(DEVINST node, DEVINST* out) override { return ::CM_Get_Parent(out, node, 0); }

  CONFIGRET factsOf(DEVINST node, DeviceNodeFacts* out) override {
    ULONG status = 0;
    ULONG problem = 0;
    if (CONFIGRET r = ::CM_Get_DevNode_Status(&status, &problem, node, 0); r != CR_SUCCESS) return r;
    ULONG capabilities = 0;
    ULONG size = sizeof(capabilities);
    // A node without the property has no capabilities worth noting.
    if (::CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_CAPABILITIES, nullptr, &capabilities, &size, 0) !=
        CR_SUCCESS)
      capabilities = 0;
    *out = DeviceNodeFacts{status, capabilities};
    return CR_SUCCESS;
  }

  EjectReply requestEject(DEVINST node) override {
    QuietErrors quiet;
    // With a place for the veto Windows shows no dialog of its own: the answer is ours to
    // tell.
    PNP_VETO_TYPE veto = PNP_VetoTypeUnknown;
    wchar_t name[kVetoNameUnits + 1] = {};
    const CONFIGRET r = ::CM_Request_Device_EjectW(node, &veto, name, kVetoNameUnits, 0);
    return EjectReply{r, veto, std::wstring(name, wcsnlen(name, kVetoNameUnits))};
  }
};

}  // namespace

std::unique_ptr<StickEjector> newSystemStickEjector(const std::string&) {
  return newVolumeStickEjector(std::make_shared<SystemEjectCalls>());
}

}  // namespace pultwacht
