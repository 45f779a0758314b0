#include "stick/stick_system.h"

#include "util/file_system.h"

namespace pultwacht {
namespace {

// The lock on the root folder's own handle (flock): no file is written for it, and every
// process of every session that opens the folder meets it.
class FolderClaim final : public StickClaim {
 public:
  explicit FolderClaim(Folder folder) : folder_(std::move(folder)) {}

 private:
  Folder folder_;
};

}  // namespace

Expected<std::unique_ptr<StickClaim>> claimStick(const std::string& root) {
  Expected<Folder> folder = Folder::open(root, Follow::Yes);
  if (!folder) return fail(folder.error());
  Expected<bool> locked = folder->lock(File::Wait::No);
  if (!locked) return fail(locked.error());
  if (!*locked) return std::unique_ptr<StickClaim>();
  return std::unique_ptr<StickClaim>(std::make_unique<FolderClaim>(std::move(*folder)));
}

FlushWay stickFlushWay() {
  return FlushWay::WholeFileSystem;
}

}  // namespace pultwacht
