#include "stick/drive_letters.h"

#include <algorithm>

namespace pultwacht {
namespace {

constexpr std::string_view kTestStickSuffix = " (Testordner)";

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

class LetterDriveLister final : public DriveLister {
 public:
  LetterDriveLister(std::shared_ptr<const VolumeCalls> calls, std::vector<std::string> testFolders)
      : calls_(std::move(calls)), testFolders_(std::move(testFolders)) {}

  std::vector<Drive> listSticks() const override {
    if (!testFolders_.empty()) return listTestFolders(testFolders_, *calls_);
    return listLetterDrives(*calls_);
  }

 private:
  const std::shared_ptr<const VolumeCalls> calls_;
  const std::vector<std::string> testFolders_;
};

}  // namespace

std::string cleanWindowsPath(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '/', '\\');

  std::string prefix;
  size_t pos = 0;
  size_t kept = 0;  // elements a ".." may not remove: a share's server and name
  bool rooted = false;
  if (p.starts_with("\\\\")) {
    prefix = "\\\\";
    pos = 2;
    kept = 2;
    rooted = true;
  } else if (p.size() >= 2 && isAsciiLetter(p[0]) && p[1] == ':') {
    prefix = p.substr(0, 2);
    pos = 2;
    if (p.size() > 2 && p[2] == '\\') {
      prefix += '\\';
      rooted = true;
    }
  } else if (p.starts_with("\\")) {
    prefix = "\\";
    rooted = true;
  }

  std::vector<std::string_view> elements;
  const std::string_view rest = std::string_view(p).substr(pos);
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view element = rest.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (elements.size() > kept && elements.back() != "..") {
        elements.pop_back();
        continue;
      }
      // Above a root there is nothing: the ".." goes. Relative, it stays.
      if (rooted) continue;
    }
    elements.push_back(element);
  }

  std::string out = prefix;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += '\\';
    out += elements[i];
  }
  return out.empty() ? "." : out;
}

std::vector<Drive> listLetterDrives(const VolumeCalls& calls) {
  std::string systemDrive = calls.systemDrive();
  std::transform(systemDrive.begin(), systemDrive.end(), systemDrive.begin(), upper);
  const uint32_t letters = calls.logicalDrives();
  std::vector<Drive> drives;
  for (int bit = 0; bit < 26; ++bit) {
    if ((letters & (uint32_t{1} << bit)) == 0) continue;
    const std::string name = std::string(1, static_cast<char>('A' + bit)) + ":";
    const std::string root = name + "\\";
    // A computer started from a removable drive must not have its own drive proposed.
    if (name == systemDrive) continue;
    if (calls.driveType(root) != kRemovableDriveType) continue;
    const std::optional<VolumeInfo> volume = calls.volumeInfo(root);
    if (!volume) continue;  // no medium, or nothing the system can read on it
    Drive d;
    d.Root = root;
    d.Label = volume->Label;
    d.Name = d.Label.empty() ? name : d.Label + " (" + name + ")";
    d.FileSystem = volume->FileSystem;
    if (const std::optional<VolumeSpace> space = calls.space(root)) {
      d.Size = space->Total;
      d.Free = space->FreeForCaller;
    }
    drives.push_back(std::move(d));
  }
  return drives;
}

std::vector<Drive> listTestFolders(const std::vector<std::string>& folders, const VolumeCalls& calls) {
  std::vector<std::string> roots;
  for (const std::string& f : folders) {
    if (f.empty()) continue;
    std::string root = cleanWindowsPath(f);
    const auto same = [&root](const std::string& known) {
      return std::equal(known.begin(), known.end(), root.begin(), root.end(),
                        [](char a, char b) { return upper(a) == upper(b); });
    };
    if (std::none_of(roots.begin(), roots.end(), same)) roots.push_back(std::move(root));
  }
  std::vector<Drive> drives;
  for (const std::string& root : roots) {
    if (!calls.isFolder(root)) continue;
    Drive d;
    d.Root = root;
    const size_t sep = root.find_last_of('\\');
    d.Label = sep == std::string::npos || sep + 1 == root.size() ? root : root.substr(sep + 1);
    d.Name = d.Label + std::string(kTestStickSuffix);
    if (const std::optional<VolumeInfo> volume = calls.volumeInfo(root)) d.FileSystem = volume->FileSystem;
    if (const std::optional<VolumeSpace> space = calls.space(root)) {
      d.Size = space->Total;
      d.Free = space->FreeForCaller;
    }
    drives.push_back(std::move(d));
  }
  return drives;
}

std::unique_ptr<DriveLister> newLetterDriveLister(std::shared_ptr<const VolumeCalls> calls,
                                                  std::vector<std::string> testFolders) {
  return std::make_unique<LetterDriveLister>(std::move(calls), std::move(testFolders));
}

}  // namespace pultwacht
