#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "stick/drives_linux.h"
#include "stick/mountinfo_linux.h"
#include "util/files.h"

namespace pultwacht {
namespace {

constexpr size_t kMaxSwapsBytes = size_t{1} << 20;
// sysfs attributes we read hold a number or two.
constexpr size_t kMaxAttributeBytes = 64;
// Entries read from one folder (by-label, a device's slaves).
constexpr size_t kMaxFolderEntries = 4096;
// Device-mapper stacks (LVM on LUKS on a partition) are two or three deep.
constexpr int kMaxStackDepth = 8;

// The mount points of the system itself. The disk below any of them is never offered,
// whatever bus it hangs on: a computer started from a USB disk must not have its own disk
// proposed as the target.
constexpr std::array<std::string_view, 7> kSystemMountPoints = {"/",     "/boot", "/boot/efi", "/efi",
                                                                "/home", "/usr",  "/var"};

constexpr std::string_view kTestStickSuffix = " (Testordner)";

// The whole file when it holds at most `limit` bytes; nothing when it cannot be read or is
// longer.
std::optional<std::string> readBounded(const std::string& path, size_t limit) {
  Expected<std::string> data = readSystemFile(path, limit);
  if (!data) return std::nullopt;
  return std::move(*data);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The target of `path` with all links followed; empty when something on the way is missing.
std::string resolved(const std::string& path) {
  return realPath(path).value_or(std::string());
}

// The names in a folder, sorted, at most kMaxFolderEntries of them (the first the listing
// gives); none when it cannot be read.
std::vector<std::string> folderNames(const std::string& dir) {
  size_t taken = 0;
  const auto firstOnes = [&taken](std::string_view) { return taken++ < kMaxFolderEntries; };
  Expected<std::vector<FolderEntry>> entries = listFolder(dir, firstOnes, kMaxFolderEntries);
  std::vector<std::string> names;
  if (!entries) return names;
  for (FolderEntry& e : *entries) names.push_back(std::move(e.Name));
  std::sort(names.begin(), names.end());
  return names;
}

// The elements of an absolute path: "/sys/devices/x" is {"sys", "devices", "x"}.
std::vector<std::string_view> elementsOf(std::string_view path) {
  std::vector<std::string_view> elements;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) elements.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return elements;
}

// A kernel device name as it may stand below /sys/class/block: one path element.
bool isDeviceName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string_view lastElement(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes characters that are unsafe in a file name as "\xHH" ("MEIN\x20STICK").
std::string decodeUdevName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hexValue(name[i + 2]) >= 0 &&
        hexValue(name[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hexValue(name[i + 2]) * 16 + hexValue(name[i + 3])));
      i += 3;
      continue;
    }
    out.push_back(name[i]);
  }
  return out;
}

void fillSpace(Drive& d) {
  Expected<FolderSpace> space = spaceOf(d.Root);
  if (!space) return;
  d.Size = space->Total;
  d.Free = space->Available;
}

// A block device as sysfs shows it.
struct BlockDevice {
  std::string Dir;   // its folder, links resolved: /sys/devices/.../block/sdb/sdb1
  std::string Name;  // the kernel's name: "sdb1"
  std::string Disk;  // the folder of the disk it is on; Dir itself for a whole disk
};

// One listing's view of sysfs.
class Sysfs {
 public:
  explicit Sysfs(const SystemRoots& roots) : roots_(roots), classBlock_(resolved(roots.SysBlock)) {}

  // The device behind a mounted file system: by its device number, else (btrfs and others
  // show an anonymous number) by the name in its /dev source.
  std::optional<BlockDevice> deviceOf(const MountEntry& m) const {
    if (m.Major != 0) {
      if (auto dev =
              deviceAt(roots_.SysDevBlock + "/" + std::to_string(m.Major) + ":" + std::to_string(m.Minor)))
        return dev;
    }
    return deviceOfPath(m.Source);
  }

  // The device of a /dev path ("/dev/sdb1"), by its name.
  std::optional<BlockDevice> deviceOfPath(std::string_view devPath) const {
    if (!devPath.starts_with("/dev/")) return std::nullopt;
    const std::string_view name = lastElement(devPath);
    if (!isDeviceName(name)) return std::nullopt;
    return deviceAt(roots_.SysBlock + "/" + std::string(name));
  }

  // Adds the disks that `dev` lives on: its own, and through a device-mapper stack the
  // disks of the partitions below it.
  void addDisksOf(const BlockDevice& dev, std::set<std::string>& disks, int depth = 0) const {
    disks.insert(dev.Disk);
    if (depth >= kMaxStackDepth) return;
    for (const std::string& slave : folderNames(dev.Dir + "/slaves"))
      if (auto below = deviceAt(dev.Dir + "/slaves/" + slave)) addDisksOf(*below, disks, depth + 1);
  }

  bool isRemovable(const std::string& diskDir) const {
    const auto flag = readBounded(diskDir + "/removable", kMaxAttributeBytes);
    if (flag && trimmed(*flag) == "1") return true;
    return hangsOffRemovableBus(diskDir);
  }

 private:
  std::optional<BlockDevice> deviceAt(const std::string& link) const {
    BlockDevice dev;
    dev.Dir = resolved(link);
    if (dev.Dir.empty()) return std::nullopt;
    dev.Name = std::string(lastElement(dev.Dir));
    if (!isDeviceName(dev.Name)) return std::nullopt;
    // A partition's folder sits in its disk's folder.
    if (pathExists(dev.Dir + "/partition")) {
      dev.Disk = folderOf(dev.Dir);
    } else {
      dev.Disk = dev.Dir;
    }
    return dev;
  }

  // USB sticks and card readers often say removable 0; the bus tells. Only the path below
  // the folder it shares with SysBlock (/sys) counts, never where sysfs itself lives.
  bool hangsOffRemovableBus(const std::string& diskDir) const {
    const std::vector<std::string_view> disk = elementsOf(diskDir);
    const std::vector<std::string_view> base = elementsOf(classBlock_);
    auto d = disk.begin();
    for (auto b = base.begin(); d != disk.end() && b != base.end() && *d == *b; ++b) ++d;
    for (; d != disk.end(); ++d)
      if (d->starts_with("usb") || d->starts_with("mmc")) return true;
    return false;
  }

  const SystemRoots& roots_;
  std::string classBlock_;
};

// Device name ("sdb1") to file-system label, from udev's by-label links; where two links
// name the same device, the first in byte order wins.
std::map<std::string, std::string> readLabels(const std::string& dir) {
  std::map<std::string, std::string> labels;
  for (const std::string& link : folderNames(dir)) {
    Expected<std::string> target = linkText(dir + "/" + link);
    if (!target) continue;
    const std::string device = fileNameOf(*target);
    std::string label = decodeUdevName(link);
    if (!isDeviceName(device) || label.find('\0') != std::string::npos) continue;
    labels.emplace(device, std::move(label));
  }
  return labels;
}

class SystemDriveLister final : public DriveLister {
 public:
  explicit SystemDriveLister(SystemRoots roots) : roots_(std::move(roots)) {}

  std::vector<Drive> listSticks() const override {
    const auto table = readBounded(roots_.MountInfo, kMaxMountInfoText);
    if (!table) return {};
    std::vector<MountEntry> mounts = parseMountInfo(*table);
    const Sysfs sys(roots_);

    // Everything that holds the system: its file systems, with all the mounts of each
    // (a btrfs "/" is mounted from a subvolume, so the root field is not checked here),
    // and the active swap partitions.
    std::set<std::string> systemDisks;
    for (const MountEntry& m : mounts) {
      if (std::find(kSystemMountPoints.begin(), kSystemMountPoints.end(), m.MountPoint) ==
          kSystemMountPoints.end())
        continue;
      if (auto dev = sys.deviceOf(m)) sys.addDisksOf(*dev, systemDisks);
    }
    if (const auto swaps = readBounded(roots_.Swaps, kMaxSwapsBytes)) {
      for (const std::string& path : parseSwapPartitions(*swaps))
        if (auto dev = sys.deviceOfPath(path)) sys.addDisksOf(*dev, systemDisks);
    }

    // The first mount point in byte order stands for a file system mounted more than once.
    std::stable_sort(mounts.begin(), mounts.end(),
                     [](const MountEntry& a, const MountEntry& b) { return a.MountPoint < b.MountPoint; });
    const std::map<std::string, std::string> labels = readLabels(roots_.DevByLabel);
    std::set<std::string> seen;
    std::vector<Drive> drives;
    for (const MountEntry& m : mounts) {
      // A bind mount of a folder shows the folder as its root; the stick is its whole file
      // system. Pseudo file systems have no /dev source.
      if (m.Root != "/" || !m.Source.starts_with("/dev/")) continue;
      const auto dev = sys.deviceOf(m);
      if (!dev || systemDisks.contains(dev->Disk) || !sys.isRemovable(dev->Disk)) continue;
      if (!seen.insert(dev->Dir).second) continue;
      Drive d;
      d.Root = m.MountPoint;
      if (auto it = labels.find(dev->Name); it != labels.end()) d.Label = it->second;
      d.Name = d.Label.empty() ? dev->Name : d.Label + " (" + dev->Name + ")";
      d.FileSystem = m.FsType;
      fillSpace(d);
      drives.push_back(std::move(d));
    }
    return drives;
  }

 private:
  const SystemRoots roots_;
};

// The type of the file system that holds `folder`: the mount table's entry with the
// folder's device number. Empty when the folder cannot be examined or no entry matches.
std::string fileSystemOf(const std::string& folder, const std::vector<MountEntry>& mounts) {
  Expected<FileFacts> facts = examine(folder, Follow::Yes);
  if (!facts || facts->Type == FileType::Missing) return {};
  const DeviceNumbers device = deviceNumbersOf(facts->Id.Device);
  for (const MountEntry& m : mounts)
    if (m.Major == device.Major && m.Minor == device.Minor) return m.FsType;
  return {};
}

class TestStickLister final : public DriveLister {
 public:
  TestStickLister(const std::vector<std::string>& folders, std::string mountInfo)
      : mountInfo_(std::move(mountInfo)) {
    for (const std::string& f : folders) {
      if (f.empty()) continue;
      std::string root = cleanPath(f);
      if (std::find(roots_.begin(), roots_.end(), root) == roots_.end()) roots_.push_back(std::move(root));
    }
  }

  std::vector<Drive> listSticks() const override {
    std::vector<Drive> drives;
    const auto table = readBounded(mountInfo_, kMaxMountInfoText);
    const std::vector<MountEntry> mounts = table ? parseMountInfo(*table) : std::vector<MountEntry>{};
    for (const std::string& root : roots_) {
      Expected<FileFacts> facts = examine(root, Follow::Yes);
      if (!facts || facts->Type != FileType::Folder) continue;
      Drive d;
      d.Root = root;
      d.Label = root == "/" ? root : std::string(lastElement(root));
      d.Name = d.Label + std::string(kTestStickSuffix);
      d.FileSystem = fileSystemOf(root, mounts);
      fillSpace(d);
      drives.push_back(std::move(d));
    }
    return drives;
  }

 private:
  std::string mountInfo_;
  std::vector<std::string> roots_;
};

}  // namespace

bool sameStickRoot(const std::string& a, const std::string& b) {
  return cleanPath(a) == cleanPath(b);
}

std::unique_ptr<DriveLister> newSystemDriveLister(SystemRoots roots) {
  return std::make_unique<SystemDriveLister>(std::move(roots));
}

std::unique_ptr<DriveLister> newDriveLister(const std::vector<std::string>& testSticks) {
  if (testSticks.empty()) return newSystemDriveLister();
  return std::make_unique<TestStickLister>(testSticks, SystemRoots{}.MountInfo);
}

}  // namespace pultwacht
