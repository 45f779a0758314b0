/*
 * Turns the three outcomes of claimStick into a lock that owns the claim, a Busy refusal, or an
 * error naming the folder.
 */
#include "stick/stick_lock.h"

#include "util/file_system.h"

namespace pultwacht {

Expected<StickLock> StickLock::acquire(const std::string& root) {
  Expected<std::unique_ptr<StickClaim>> claim = claimStick(root);
  if (!claim) {
    const int err = claim.error().Code;
    return fail(Error{errorKindFor(err),
                      "Stick-Ordner kann nicht geöffnet werden: " + root + ": " + systemErrorText(err), err});
  }
  // Success with a null pointer means the folder opened but its claim is already held elsewhere.
  if (!*claim) return fail(ErrorKind::Busy, kStickInUseMessage);
  return StickLock(std::move(*claim));
}

}  // namespace pultwacht
