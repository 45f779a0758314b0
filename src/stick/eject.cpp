#include "stick/eject.h"

#include <string_view>

#include "stick/stick_job.h"

namespace pultwacht {
namespace {

static_assert(std::string_view(kEjectGoneMessage) == kStickGoneMessage, "one wording for a pulled stick");

// Folders standing in for sticks (PULTWACHT_TEST_STICKS) are no devices: there is nothing
// to unmount, and asking the system to unmount whatever holds them could take away a real
// file system.
class TestFolderEjector final : public StickEjector {
 public:
  Status eject(const std::string&) const override {
    return fail(ErrorKind::InvalidInput, kEjectTestFolderMessage);
  }
};

}  // namespace

std::unique_ptr<StickEjector> newStickEjector(const std::vector<std::string>& testSticks,
                                              const std::string& busAddress) {
  if (!testSticks.empty()) return std::make_unique<TestFolderEjector>();
  return newSystemStickEjector(busAddress);
}

Status ejectStick(const DriveLister& drives, const StickEjector& ejector, const std::string& root) {
  // The listed root, not the caller's spelling: the system knows the mount point as the
  // mount table writes it.
  std::optional<Drive> stick = findStick(drives, root);
  if (!stick) return fail(ErrorKind::NotFound, kEjectGoneMessage);
  return ejector.eject(stick->Root);
}

}  // namespace pultwacht
