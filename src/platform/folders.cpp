// The parts of folders.h that are the same on every system.
#include "platform/folders.h"

#include "util/files.h"

namespace pultwacht {

std::string Folders::webviewDataDir() const {
  if (Data.empty()) return std::string();
  return joinPath(joinPath(Data, "Pultwacht"), "WebView");
}

bool samePath(const std::string& a, const std::string& b) {
  return cleanPath(a) == cleanPath(b);
}

}  // namespace pultwacht
