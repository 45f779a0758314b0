// The parts of folders.h that are the same on every system.
#include "platform/folders.h"

#include "util/files.h"

namespace pultwacht {

std::string Folders::webviewDataDir() const {
  if (Data.empty()) return std::string();
  return joinPath(joinPath(Data, "Pultwacht"), kWebViewFolder);
}

}  // namespace pultwacht
