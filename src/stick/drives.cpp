/*
 * Turns a Drive into JSON and finds a drive by its root in a fresh listing.
 */
#include "stick/drives.h"

namespace pultwacht {

Json toJson(const Drive& drive) {
  Json j = Json::object();
  j["root"] = drive.Root;
  j["name"] = drive.Name;
  j["label"] = drive.Label;
  j["size"] = drive.Size;
  j["free"] = drive.Free;
  return j;
}

std::optional<Drive> findStick(const DriveLister& lister, const std::string& root) {
  if (root.empty()) return std::nullopt;
  // The listing is a temporary that lives until the loop ends, so the match can be moved out.
  for (Drive& d : lister.listSticks())
    if (sameStickRoot(d.Root, root)) return std::move(d);
  return std::nullopt;
}

}  // namespace pultwacht
