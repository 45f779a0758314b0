// The Windows ejector: not built yet; it says so in German and changes nothing.
//
// Where it goes: the stick's volume ("E:\") is locked and dismounted first
// (FSCTL_LOCK_VOLUME, FSCTL_DISMOUNT_VOLUME on "\\.\E:"; a lock refused with
// ERROR_ACCESS_DENIED means a file is still open: kEjectBusyMessage). Its disk number
// (IOCTL_STORAGE_GET_DEVICE_NUMBER) is matched against the disks the SetupAPI lists under
// GUID_DEVINTERFACE_DISK; CM_Get_Parent on that disk's device instance gives the USB
// device, and the configuration manager's CM_Request_Device_EjectW asks Windows to
// remove it. A veto (PNP_VetoOutstandingOpen and its kind) is a refusal with the stick
// left as it was; with no veto the stick may be pulled (kEjectedMessage).
#include "stick/eject.h"

namespace pultwacht {
namespace {

class UnavailableEjector final : public StickEjector {
 public:
  Status eject(const std::string&) const override {
    return fail(ErrorKind::NotConfigured,
                "Auswerfen ist unter Windows noch nicht verfügbar. Bitte in Windows „Auswerfen“ wählen.");
  }
};

}  // namespace

std::unique_ptr<StickEjector> newSystemStickEjector(const std::string&) {
  return std::make_unique<UnavailableEjector>();
}

}  // namespace pultwacht
