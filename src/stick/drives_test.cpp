#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "stick/drives.h"
#include "stick/drives_linux.h"
#include "stick/mountinfo_linux.h"
#include "testsupport/fake_drive_lister.h"
#include "testsupport/fake_vendor.h"
#include "testsupport/test_paths.h"
#include "util/atomic_write.h"
#include "util/files.h"

namespace pultwacht {

// Failures show drives and mount entries as text instead of bytes.
void PrintTo(const Drive& d, std::ostream* os) {
  *os << toJsonText(toJson(d));
}

void PrintTo(const MountEntry& e, std::ostream* os) {
  *os << e.Major << ":" << e.Minor << " root=\"" << e.Root << "\" at=\"" << e.MountPoint << "\" " << e.FsType
      << " from=\"" << e.Source << "\"";
}

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testkit::TempDir;

const std::string kLayouts = PULTWACHT_DRIVES_TESTDATA;

std::string readFixture(const std::string& path) {
  auto text = readFile(path);
  EXPECT_TRUE(text.has_value()) << path;
  return text.value_or("");
}

void writeText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(makeDirs(fs::path(path).parent_path().string()));
  ASSERT_TRUE(writeFileAtomic(path, text, Access::Readable)) << path;
}

void makeLink(const std::string& target, const std::string& link) {
  ASSERT_TRUE(makeDirs(fs::path(link).parent_path().string()));
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  ASSERT_FALSE(ec) << link << ": " << ec.message();
}

// A captured layout (testdata/drives/<name>, see the README there) made into a sysfs tree
// and by-label links below a temporary folder. That folder's name starts with "usb" on
// purpose: whether a disk hangs off a USB bus must be judged only below sysfs.
class Layout {
 public:
  explicit Layout(const std::string& name) : data_(kLayouts + "/" + name), base_(tmp_.path() + "/usb-host") {}

  // Call through ASSERT_NO_FATAL_FAILURE.
  void build() {
    const std::string sys = base_ + "/sys";
    std::map<std::string, std::string> pathOf;  // device name -> folder below sys
    std::vector<std::pair<std::string, std::string>> slaves;
    std::istringstream lines(readFixture(data_ + "/sysfs"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string majMin, path, flag;
      if (!(fields >> majMin >> path)) continue;
      const std::string name = fs::path(path).filename().string();
      const std::string dir = sys + "/" + path;
      bool partition = false;
      std::string removable = "0";
      while (fields >> flag) {
        if (flag == "partition") partition = true;
        if (flag.starts_with("removable=")) removable = flag.substr(10);
        if (flag.starts_with("slaves=")) {
          std::istringstream names(flag.substr(7));
          for (std::string s; std::getline(names, s, ',');) slaves.emplace_back(name, s);
        }
      }
      ASSERT_NO_FATAL_FAILURE(writeText(dir + "/dev", majMin + "\n"));
      if (partition) {
        ASSERT_NO_FATAL_FAILURE(writeText(dir + "/partition", "1\n"));
      } else {
        ASSERT_NO_FATAL_FAILURE(writeText(dir + "/removable", removable + "\n"));
      }
      ASSERT_NO_FATAL_FAILURE(makeLink("../../" + path, sys + "/class/block/" + name));
      ASSERT_NO_FATAL_FAILURE(makeLink("../../" + path, sys + "/dev/block/" + majMin));
      pathOf[name] = path;
    }
    for (const auto& [upper, lower] : slaves) {
      ASSERT_TRUE(pathOf.contains(upper) && pathOf.contains(lower)) << upper << " on " << lower;
      // From <sys>/<upper path>/slaves back up to <sys>, then down to the lower device.
      std::string up = "../";
      const fs::path upperPath(pathOf[upper]);
      for (auto n = std::distance(upperPath.begin(), upperPath.end()); n > 0; --n) up += "../";
      ASSERT_NO_FATAL_FAILURE(makeLink(up + pathOf[lower], sys + "/" + pathOf[upper] + "/slaves/" + lower));
    }
    std::istringstream labels(readFixture(data_ + "/by-label"));
    for (std::string line; std::getline(labels, line);) {
      std::istringstream fields(line);
      std::string link, target;
      if (!(fields >> link >> target)) continue;
      ASSERT_NO_FATAL_FAILURE(makeLink(target, base_ + "/dev/disk/by-label/" + link));
    }
  }

  SystemRoots roots() const {
    SystemRoots r;
    r.MountInfo = data_ + "/mountinfo";
    r.SysBlock = base_ + "/sys/class/block";
    r.SysDevBlock = base_ + "/sys/dev/block";
    r.DevByLabel = base_ + "/dev/disk/by-label";
    r.Swaps = data_ + "/swaps";
    return r;
  }

  // The layout's mount table, for tests that change it.
  std::string mountInfo() const { return readFixture(data_ + "/mountinfo"); }
  std::string scratch(const std::string& name) const { return tmp_.file(name); }

 private:
  TempDir tmp_;
  std::string data_;
  std::string base_;
};

Drive drive(std::string root, std::string name, std::string label, std::string fileSystem = "vfat") {
  return Drive{std::move(root), std::move(name), std::move(label), 0, 0, std::move(fileSystem)};
}

// A file system's size and the bytes an ordinary user may write (f_bavail, below f_bfree
// wherever blocks are kept back for root).
struct Space {
  int64_t Size = 0;
  int64_t Available = 0;
};

Space spaceOf(const std::string& path) {
  struct statvfs st {};
  EXPECT_EQ(::statvfs(path.c_str(), &st), 0) << path;
  return Space{static_cast<int64_t>(st.f_blocks * st.f_frsize),
               static_cast<int64_t>(st.f_bavail * st.f_frsize)};
}

// Others write to the same disk while the test runs, so the free space is checked against
// readings taken before and after the listing, with a margin far below the reserve that
// parts f_bavail from f_bfree on the usual file systems.
void expectSpace(const Drive& d, const Space& before, const Space& after) {
  constexpr int64_t kMargin = int64_t{256} << 20;
  EXPECT_GT(d.Size, 0) << d.Root;
  EXPECT_EQ(d.Size, before.Size) << d.Root;
  EXPECT_GE(d.Free, std::min(before.Available, after.Available) - kMargin) << d.Root;
  EXPECT_LE(d.Free, std::max(before.Available, after.Available) + kMargin) << d.Root;
}

std::string describe(const std::vector<Drive>& drives) {
  std::string out;
  for (const Drive& d : drives) out += toJsonText(toJson(d)) + "\n";
  return out.empty() ? "(none)\n" : out;
}

TEST(SystemDriveLister, ListsTheSticksOfCapturedLayouts) {
  struct Case {
    const char* layout;
    std::vector<Drive> want;  // the mount points do not exist here, so no sizes
  };
  const Case cases[] = {
      // A USB stick that says removable 0 is known by its bus; an unpartitioned stick is
      // named after its disk. The internal NVMe disks (one with "/", one with data), the
      // snap loop devices and a stick pulled while still mounted (sdd1) are not offered.
      {"laptop-usb-stick",
       {drive("/media/anna/ROH", "sdc", "", "exfat"), drive("/media/anna/STICK", "STICK (sdb1)", "STICK")}},
      // An SD card on the MMC bus, and a cartridge drive on SATA that says removable 1; the
      // second SATA disk says 0 and stays out.
      {"sd-card",
       {drive("/media/bernd/3A1F-0C2B", "mmcblk0p1", ""),
        drive("/media/bernd/RDX", "RDX (sdb1)", "RDX", "ext4")}},
      // Started from a USB disk: "/" is a btrfs subvolume with an anonymous device number,
      // traced to sda by its source; the other partition of that disk stays out. A btrfs
      // stick is found the same way.
      {"usb-root-btrfs",
       {drive("/run/media/carla/SICHERUNG", "SICHERUNG (sdc1)", "SICHERUNG", "btrfs"),
        drive("/run/media/carla/STICK", "STICK (sdb1)", "STICK")}},
      // Started from a USB disk with LVM on LUKS: "/" is dm-1 on dm-0 on sda2, so sda3 stays out.
      {"usb-root-lvm", {drive("/media/dora/STICK", "STICK (sdb1)", "STICK")}},
      // The active swap partition keeps its USB disk out.
      {"swap-on-usb", {drive("/media/anna/STICK", "STICK (sdc1)", "STICK")}},
      // A bind mount of one of the stick's folders sorts first but is not the stick.
      {"bind-mount", {drive("/media/anna/STICK", "STICK (sdb1)", "STICK")}},
      // Mounted twice: once, at the first mount point in byte order, not in table order.
      {"mounted-twice", {drive("/media/anna/ZWEI", "ZWEI (sdb1)", "ZWEI")}},
      // Blanks come escaped in the mount table (\040) and in udev's link names (\x20).
      {"blank", {drive("/media/anna/MEIN STICK", "MEIN STICK (sdb1)", "MEIN STICK")}},
  };
  for (const Case& c : cases) {
    Layout layout(c.layout);
    ASSERT_NO_FATAL_FAILURE(layout.build()) << c.layout;
    const std::vector<Drive> got = newSystemDriveLister(layout.roots())->listSticks();
    EXPECT_EQ(got, c.want) << c.layout;
  }
}

TEST(SystemDriveLister, ReportsTheSizeOfTheMountedFileSystem) {
  Layout layout("laptop-usb-stick");
  ASSERT_NO_FATAL_FAILURE(layout.build());
  const std::string stick = layout.scratch("MEIN STICK");
  ASSERT_TRUE(makeDirs(stick));
  std::string escaped = stick;
  for (size_t at; (at = escaped.find(' ')) != std::string::npos;) escaped.replace(at, 1, "\\040");
  SystemRoots roots = layout.roots();
  roots.MountInfo = layout.scratch("mountinfo");
  ASSERT_NO_FATAL_FAILURE(
      writeText(roots.MountInfo, "28 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n610 26 8:17 / " + escaped +
                                     " rw,nosuid - vfat /dev/sdb1 rw\n"));

  const Space before = spaceOf(stick);
  const std::vector<Drive> got = newSystemDriveLister(roots)->listSticks();
  const Space after = spaceOf(stick);
  ASSERT_EQ(got.size(), 1u) << describe(got);
  EXPECT_EQ(got[0].Root, stick);
  EXPECT_EQ(got[0].Name, "STICK (sdb1)");
  expectSpace(got[0], before, after);
}

TEST(SystemDriveLister, SkipsGarbageAndOverlongLinesOfTheMountTable) {
  Layout layout("laptop-usb-stick");
  ASSERT_NO_FATAL_FAILURE(layout.build());
  SystemRoots roots = layout.roots();
  roots.MountInfo = layout.scratch("mountinfo");
  // A line past the length limit that would otherwise be the stick's first mount point.
  const std::string overlong =
      "611 26 8:17 / /media/anna/" + std::string(kMaxMountInfoLine, 'A') + " rw,nosuid - vfat /dev/sdb1 rw\n";
  const std::string garbage =
      "\xff\xfe\x00\x01 8:17 - -\n"s + std::string(100000, ' ') + "\n\n-\n612 26 8:17\n";
  std::string table = overlong + garbage + layout.mountInfo();
  // The table ends in the middle of the unpartitioned stick's line, without a newline.
  const std::string cutAfter = "/media/anna/RO";
  table = table.substr(0, table.find(cutAfter) + cutAfter.size());
  ASSERT_NO_FATAL_FAILURE(writeText(roots.MountInfo, table));

  EXPECT_EQ(newSystemDriveLister(roots)->listSticks(),
            std::vector<Drive>{drive("/media/anna/STICK", "STICK (sdb1)", "STICK")});
}

TEST(SystemDriveLister, ReadsNoTableLongerThanTheLimit) {
  Layout layout("laptop-usb-stick");
  ASSERT_NO_FATAL_FAILURE(layout.build());
  SystemRoots roots = layout.roots();
  roots.MountInfo = layout.scratch("mountinfo");
  const std::string table = layout.mountInfo();
  const std::vector<Drive> whole = newSystemDriveLister(layout.roots())->listSticks();
  ASSERT_FALSE(whole.empty());
  // Mounts of a container host: well-formed lines nobody lists.
  std::string padding;
  const std::string noise = "900 26 0:99 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw," +
                            std::string(1000, 'o') + "\n";
  while (padding.size() + noise.size() <= kMaxMountInfoText - table.size()) padding += noise;
  padding.append(kMaxMountInfoText - table.size() - padding.size(), '\n');

  ASSERT_NO_FATAL_FAILURE(writeText(roots.MountInfo, padding + table));
  EXPECT_EQ(newSystemDriveLister(roots)->listSticks(), whole) << "a table of exactly the limit is read";

  ASSERT_NO_FATAL_FAILURE(writeText(roots.MountInfo, padding + "\n" + table));
  EXPECT_EQ(newSystemDriveLister(roots)->listSticks(), std::vector<Drive>{});
}

TEST(SystemDriveLister, OffersNothingWithoutAMountTable) {
  Layout layout("laptop-usb-stick");
  ASSERT_NO_FATAL_FAILURE(layout.build());
  SystemRoots roots = layout.roots();
  roots.MountInfo = layout.scratch("missing");
  EXPECT_EQ(newSystemDriveLister(roots)->listSticks(), std::vector<Drive>{});
}

TEST(MountInfo, ParsesLines) {
  const std::string head = "1 2 8:1 / ", tail = " rw - vfat /dev/sdb1 rw";
  const std::string longest = "/" + std::string(kMaxMountInfoLine - head.size() - tail.size() - 1, 'a');
  const std::string atLimit = head + longest + tail;
  ASSERT_EQ(atLimit.size(), kMaxMountInfoLine);
  struct Case {
    std::string line;
    bool ok;
    MountEntry want;
  };
  const Case cases[] = {
      {"610 26 8:17 / /media/anna/STICK rw,nosuid shared:560 master:3 - vfat /dev/sdb1 rw,uid=1000",
       true,
       {8, 17, "/", "/media/anna/STICK", "vfat", "/dev/sdb1"}},
      {"36 35 98:0 /mnt1 /mnt2 rw,noatime - ext3 /dev/root rw,errors=continue",
       true,
       {98, 0, "/mnt1", "/mnt2", "ext3", "/dev/root"}},
      // Blank, tab, newline and backslash come as octal escapes, in every path field.
      {R"(1 2 8:1 /a\134b /media/x\040y\011z\012w rw - fuse\040x /dev/sd\040b rw)",
       true,
       {8, 1, "/a\\b", "/media/x y\tz\nw", "fuse x", "/dev/sd b"}},
      // What is no escape stays as it is.
      {R"(1 2 8:1 / /m/\9x\40\400\ rw - vfat /dev/sdb1 rw)",
       true,
       {8, 1, "/", R"(/m/\9x\40\400\)", "vfat", "/dev/sdb1"}},
      // A source given as "" leaves an empty field; kernels may add fields after the options.
      {"5 1 0:50 / /x rw - tmpfs  rw extra", true, {0, 50, "/", "/x", "tmpfs", ""}},
      {"1 2 4294967295:4294967295 / /x rw - a b c", true, {4294967295u, 4294967295u, "/", "/x", "a", "b"}},
      {atLimit, true, {8, 1, "/", longest, "vfat", "/dev/sdb1"}},
      {atLimit + "x", false, {}},
      {"1 2 4294967296:0 / /x rw - a b c", false, {}},
      {"1 2 8 / /x rw - a b c", false, {}},
      {"1 2 8:x / /x rw - a b c", false, {}},
      {"1 2 :1 / /x rw - a b c", false, {}},
      {"a 2 8:1 / /x rw - a b c", false, {}},
      {"-1 2 8:1 / /x rw - a b c", false, {}},
      {"1 2 8:1 / /x rw a b c", false, {}},               // no separator
      {"1 2 8:1 / /x rw - vfat", false, {}},              // no source
      {"1 2 8:1 / x rw - vfat /dev/sdb1 rw", false, {}},  // relative mount point
      {R"(1 2 8:1 / /x\000y rw - vfat /dev/sdb1 rw)", false, {}},
      {"1 2 8:1 / /x\0y rw - vfat /dev/sdb1 rw"s, false, {}},
      {"1 2 8:1 / /x rw - vfat /dev/sdb1 rw\n3 4 8:2 / /y rw - vfat /dev/sdb2 rw", false, {}},
      {"", false, {}},
      {"  ", false, {}},
  };
  for (const Case& c : cases) {
    MountEntry got;
    const std::string shown = c.line.substr(0, 100);
    ASSERT_EQ(parseMountInfoLine(c.line, got), c.ok) << shown;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << shown;
    }
  }
}

TEST(MountInfo, ReadsEveryWellFormedLineOfATable) {
  const std::vector<MountEntry> got = parseMountInfo(
      "22 28 0:21 / /sys rw - sysfs sysfs rw\n"
      "broken\n"
      "\n"
      "610 26 8:17 / /media/anna/STICK rw - vfat /dev/sdb1 rw\n"
      "611 26 8:33 / /media/anna/B rw - vfat /dev/sdc1 rw");
  const std::vector<MountEntry> want = {{0, 21, "/", "/sys", "sysfs", "sysfs"},
                                        {8, 17, "/", "/media/anna/STICK", "vfat", "/dev/sdb1"},
                                        {8, 33, "/", "/media/anna/B", "vfat", "/dev/sdc1"}};
  EXPECT_EQ(got, want);
}

TEST(Swaps, ListsTheActivePartitions) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n", {}},
      {"Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
       "/dev/sdb2                               partition\t16777212\t0\t\t-2\n"
       "/swapfile                               file\t\t2097148\t\t0\t\t-3\n"
       "/dev/mapper/cryptswap                   partition\t8388604\t\t0\t\t-4\n",
       {"/dev/sdb2", "/dev/mapper/cryptswap"}},
      {R"(/dev/disk/by-label/MEIN\040SWAP partition 1 0 -2)", {"/dev/disk/by-label/MEIN SWAP"}},
      {"partition partition 1 0 -2\n/dev/sdb2\n\xff\xfe partition\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSwapPartitions(c.text), c.want) << c.text;
}

TEST(FindStick, MatchesTheRootExactlyAfterCleaning) {
  testkit::FakeDriveLister lister;
  lister.Drives = {Drive{"/media/a/STICK", "STICK (sdb1)", "STICK", 8, 4},
                   Drive{"/media/a/MEIN STICK", "MEIN STICK (sdc1)", "MEIN STICK", 16, 2}};
  struct Case {
    const char* root;
    const char* found;  // nullptr: none
  };
  const Case cases[] = {
      {"/media/a/STICK", "STICK (sdb1)"},
      {"/media/a/STICK/", "STICK (sdb1)"},
      {"/media/a//STICK", "STICK (sdb1)"},
      {"/media/a/x/../STICK/.", "STICK (sdb1)"},
      {"/media/a/MEIN STICK/", "MEIN STICK (sdc1)"},
      {"/media/a/stick", nullptr},  // Linux names are case-sensitive
      {"/media/a/STICK2", nullptr},
      {"/media/a/STICK/Daten", nullptr},
      {"/media/a", nullptr},
      {"media/a/STICK", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<Drive> got = findStick(lister, c.root);
    if (!c.found) {
      EXPECT_FALSE(got.has_value()) << c.root;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.root;
    EXPECT_EQ(got->Name, c.found) << c.root;
  }
  EXPECT_EQ(findStick(lister, "/media/a/STICK"), lister.Drives[0]);
}

TEST(FindStick, ListsAfreshOnEveryCall) {
  testkit::FakeDriveLister lister;
  EXPECT_FALSE(findStick(lister, "/media/a/STICK"));
  lister.Drives = {Drive{"/media/a/STICK", "STICK (sdb1)", "STICK", 8, 4}};
  EXPECT_TRUE(findStick(lister, "/media/a/STICK"));
  lister.Drives.clear();
  EXPECT_FALSE(findStick(lister, "/media/a/STICK"));
}

TEST(TestSticks, PresentTheFoldersInTheGivenOrder) {
  TempDir tmp;
  ASSERT_TRUE(makeDirs(tmp.file("b")));
  ASSERT_TRUE(makeDirs(tmp.file("MEIN STICK")));
  ASSERT_NO_FATAL_FAILURE(writeText(tmp.file("datei"), "keine Ordner"));
  const auto lister = newDriveLister({tmp.file("b") + "/", tmp.file("fehlt"), tmp.file("datei"),
                                      tmp.path() + "//x/../MEIN STICK", "", tmp.file("b")});

  const Space before = spaceOf(tmp.path());
  const std::vector<Drive> got = lister->listSticks();
  const Space after = spaceOf(tmp.path());
  ASSERT_EQ(got.size(), 2u) << describe(got);
  EXPECT_EQ(got[0].Root, tmp.file("b"));
  EXPECT_EQ(got[0].Label, "b");
  EXPECT_EQ(got[0].Name, "b (Testordner)");
  EXPECT_EQ(got[1].Root, tmp.file("MEIN STICK"));
  EXPECT_EQ(got[1].Label, "MEIN STICK");
  EXPECT_EQ(got[1].Name, "MEIN STICK (Testordner)");
  for (const Drive& d : got) expectSpace(d, before, after);
  EXPECT_EQ(findStick(*lister, tmp.file("MEIN STICK") + "/"), got[1]);

  // The type of the file system the folders live on, for FAT's limits: the name the mount
  // table gives the file system the kernel reports for the folder.
  struct statfs st {};
  ASSERT_EQ(::statfs(tmp.path().c_str(), &st), 0);
  const std::map<long, std::string> known = {
      {EXT4_SUPER_MAGIC, "ext4"}, {TMPFS_MAGIC, "tmpfs"},      {BTRFS_SUPER_MAGIC, "btrfs"},
      {XFS_SUPER_MAGIC, "xfs"},   {MSDOS_SUPER_MAGIC, "vfat"}, {OVERLAYFS_SUPER_MAGIC, "overlay"}};
  for (const Drive& d : got) {
    EXPECT_FALSE(d.FileSystem.empty()) << d.Root;
    if (auto it = known.find(static_cast<long>(st.f_type)); it != known.end()) {
      EXPECT_EQ(d.FileSystem, it->second) << d.Root;
    }
  }
}

TEST(TestSticks, FollowFoldersThatComeAndGo) {
  TempDir tmp;
  const auto lister = newDriveLister({tmp.file("spaeter")});
  EXPECT_TRUE(lister->listSticks().empty());
  ASSERT_TRUE(makeDirs(tmp.file("spaeter")));
  const std::vector<Drive> got = lister->listSticks();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Root, tmp.file("spaeter"));
  std::error_code ec;
  fs::remove(tmp.file("spaeter"), ec);
  ASSERT_FALSE(ec);
  EXPECT_TRUE(lister->listSticks().empty());
}

TEST(TestSticks, TheRootFolderKeepsItsNameAsLabel) {
  const std::vector<Drive> got = newDriveLister({"//"})->listSticks();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Root, "/");
  EXPECT_EQ(got[0].Label, "/");
  EXPECT_EQ(got[0].Name, "/ (Testordner)");
}

TEST(DriveJson, HasTheMembersInOrder) {
  const Drive d{"/media/a/MEIN STICK", "MEIN STICK (sdb1)", "MEIN STICK", int64_t{64} << 30, 1234};
  const std::string want =
      "{\"root\":\"/media/a/MEIN STICK\",\"name\":\"MEIN STICK (sdb1)\",\"label\":\"MEIN STICK\","
      "\"size\":68719476736,\"free\":1234}";
  EXPECT_EQ(toJsonText(toJson(d)), want);
}

}  // namespace
}  // namespace pultwacht
