/*
 * Checks the Windows drive-letter listing, the test-folder listing and the cleaning of stick roots
 * against volumes held in memory. The listing tests fill a FakeVolumes, hand it to the code under
 * test and compare the returned drives in content and order. The fake's queries share one lookup
 * from path to letter and log themselves in Asked, so a check on Asked belongs after the listing
 * it judges.
 */
#include "stick/drive_letters.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace pultwacht {
namespace {

// The drives as text, for a failure's message.
std::string show(const std::vector<Drive>& drives) {
  std::string out;
  // The file system is appended by hand because toJson leaves it out; two drives differing only
  // there would otherwise print alike.
  for (const Drive& d : drives) out += toJsonText(toJson(d)) + " fs=" + d.FileSystem + "\n";
  return out;
}

// A computer's drives as the volume calls report them; each call is counted, so a test can
// tell which drives were asked about at all.
class FakeVolumes : public VolumeCalls {
 public:
  struct Letter {
    unsigned Type = kRemovableDriveType;
    // nullopt here or in Space plays a query that fails, such as a card reader without a card.
    std::optional<VolumeInfo> Volume = VolumeInfo{};
    std::optional<VolumeSpace> Space = VolumeSpace{};
  };
  std::map<char, Letter> Letters;  // by capital letter
  std::string SystemDrive = "C:";
  std::map<std::string, std::string> FolderVolumes;  // test folder -> root of its letter
  // Mutable because the query methods are const. An entry is the kind of call, a blank and the
  // path exactly as passed, such as "volume D:\".
  mutable std::multiset<std::string> Asked;

  uint32_t logicalDrives() const override {
    uint32_t mask = 0;
    // Bit 0 is A, so 'C' sets bit 2 (value 4). Keys must be capitals: 'a' would shift by 32, past
    // the mask's width.
    for (const auto& [letter, _] : Letters) mask |= uint32_t{1} << (letter - 'A');
    return mask;
  }
  unsigned driveType(const std::string& root) const override {
    Asked.insert("type " + root);
    const Letter* l = find(root);
    return l ? l->Type : 0;
  }
  std::optional<VolumeInfo> volumeInfo(const std::string& path) const override {
    Asked.insert("volume " + path);
    const Letter* l = find(path);
    return l ? l->Volume : std::nullopt;
  }
  std::optional<VolumeSpace> space(const std::string& path) const override {
    Asked.insert("space " + path);
    const Letter* l = find(path);
    return l ? l->Space : std::nullopt;
  }
  std::string systemDrive() const override { return SystemDrive; }
  // Only exact keys of FolderVolumes count as folders, so even a drive's root must be entered
  // there to serve as a test folder.
  bool isFolder(const std::string& path) const override { return FolderVolumes.contains(path); }

 private:
  // A test folder is first swapped for its letter's root, then only the form "X:\" is accepted:
  // "D:\t\b" becomes "D:\" and finds 'D', while "D:" or "e:\" finds nothing. The pointer leads
  // into Letters and is valid until that entry is erased.
  const Letter* find(const std::string& path) const {
    std::string root = path;
    if (auto it = FolderVolumes.find(path); it != FolderVolumes.end()) root = it->second;
    if (root.size() != 3 || root[1] != ':' || root[2] != '\\') return nullptr;
    auto it = Letters.find(root[0]);
    return it == Letters.end() ? nullptr : &it->second;
  }
};

constexpr int64_t kGiB = int64_t{1} << 30;

TEST(LetterDrives, ListsTheRemovableDrivesWithAReadableVolumeFromAToZ) {
  FakeVolumes v;
  v.Letters['C'] = {3, VolumeInfo{"System", "NTFS"}, VolumeSpace{500 * kGiB, 100 * kGiB}};
  v.Letters['Z'] = {kRemovableDriveType, VolumeInfo{"LETZTER", "exFAT"}, VolumeSpace{64 * kGiB, 60 * kGiB}};
  v.Letters['E'] = {kRemovableDriveType, VolumeInfo{"STICK", "FAT32"}, VolumeSpace{16 * kGiB, 15 * kGiB}};
  v.Letters['F'] = {kRemovableDriveType, VolumeInfo{"", "FAT32"}, VolumeSpace{8 * kGiB, 1234}};
  // A full drive, with 0 bytes free, is still listed.
  v.Letters['A'] = {kRemovableDriveType, VolumeInfo{"DISKETTE", "FAT"}, VolumeSpace{1474560, 0}};
  v.Letters['D'] = {5, VolumeInfo{"DVD", "UDF"}, VolumeSpace{}};                    // optical
  v.Letters['G'] = {3, VolumeInfo{"USB-PLATTE", "NTFS"}, VolumeSpace{kGiB, kGiB}};  // USB disk, fixed
  v.Letters['H'] = {4, VolumeInfo{"NETZ", "NTFS"}, VolumeSpace{kGiB, kGiB}};        // network
  v.Letters['R'] = {6, VolumeInfo{"RAM", "NTFS"}, VolumeSpace{kGiB, kGiB}};         // RAM disk
  v.Letters['U'] = {0, VolumeInfo{"?", "FAT32"}, VolumeSpace{kGiB, kGiB}};          // unknown type
  v.Letters['K'] = {kRemovableDriveType, std::nullopt, std::nullopt};               // reader, no card

  const std::vector<Drive> want = {
      {"A:\\", "DISKETTE (A:)", "DISKETTE", 1474560, 0, "FAT"},
      {"E:\\", "STICK (E:)", "STICK", 16 * kGiB, 15 * kGiB, "FAT32"},
      {"F:\\", "F:", "", 8 * kGiB, 1234, "FAT32"},
      {"Z:\\", "LETZTER (Z:)", "LETZTER", 64 * kGiB, 60 * kGiB, "exFAT"},
  };
  const std::vector<Drive> got = listLetterDrives(v);
  EXPECT_EQ(got, want) << show(got);
  // A drive of another type is not asked for its volume: an empty optical drive may spin up.
  EXPECT_EQ(v.Asked.count("volume D:\\"), 0u);
  // K is removable but its volume query fails, so it must be dropped before its space is asked
  // for.
  EXPECT_EQ(v.Asked.count("space K:\\"), 0u);
}

TEST(LetterDrives, NeverOffersTheDriveOfTheWindowsFolder) {
  FakeVolumes v;
  // C is marked removable here, so its type cannot keep it out; only the comparison with the
  // system drive can.
  v.Letters['C'] = {kRemovableDriveType, VolumeInfo{"WINDOWS", "NTFS"}, VolumeSpace{kGiB, kGiB}};
  v.Letters['E'] = {kRemovableDriveType, VolumeInfo{"STICK", "FAT32"}, VolumeSpace{kGiB, kGiB}};
  for (const char* system : {"C:", "c:"}) {
    v.SystemDrive = system;
    const std::vector<Drive> got = listLetterDrives(v);
    ASSERT_EQ(got.size(), 1u) << system;
    EXPECT_EQ(got[0].Root, "E:\\");
  }
  // Without a known Windows folder every removable drive counts.
  v.SystemDrive = "";
  EXPECT_EQ(listLetterDrives(v).size(), 2u);
  // The exclusion follows the reported system drive, not the letter C: now E is held back and C is
  // offered.
  v.SystemDrive = "E:";
  const std::vector<Drive> got = listLetterDrives(v);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Root, "C:\\");
}

TEST(LetterDrives, SizesTheSystemCannotTellAreZero) {
  FakeVolumes v;
  // A failed space query keeps the drive with zeros, whereas a failed volume query drops it.
  v.Letters['E'] = {kRemovableDriveType, VolumeInfo{"STICK", "FAT32"}, std::nullopt};
  const std::vector<Drive> want = {{"E:\\", "STICK (E:)", "STICK", 0, 0, "FAT32"}};
  EXPECT_EQ(listLetterDrives(v), want);
}

TEST(LetterDrives, NoRemovableDriveGivesAnEmptyList) {
  FakeVolumes v;
  EXPECT_TRUE(listLetterDrives(v).empty());
  v.Letters['C'] = {3, VolumeInfo{"System", "NTFS"}, VolumeSpace{kGiB, kGiB}};
  EXPECT_TRUE(listLetterDrives(v).empty());
}

TEST(LetterDrives, AListerListsAfreshAndTakesTheTestFoldersInstead) {
  // Shared, so that changes the test makes after building a lister show up in that lister's next
  // call.
  auto v = std::make_shared<FakeVolumes>();
  v->Letters['E'] = {kRemovableDriveType, VolumeInfo{"STICK", "FAT32"}, VolumeSpace{kGiB, 5}};
  const auto drives = newLetterDriveLister(v, {});
  ASSERT_EQ(drives->listSticks().size(), 1u);
  v->Letters.erase('E');  // pulled
  EXPECT_TRUE(drives->listSticks().empty());

  // Type 3 would bar D from the letter listing; a test folder on it is accepted all the same and
  // takes its sizes and file system.
  v->Letters['D'] = {3, VolumeInfo{"DATEN", "NTFS"}, VolumeSpace{100 * kGiB, 7 * kGiB}};
  v->FolderVolumes["D:\\Tests\\Stick A"] = "D:\\";
  // The fake knows this folder only with backslashes and no trailing one, so it is found only if
  // the lister cleans the path before asking.
  const auto folders = newLetterDriveLister(v, {"D:/Tests/Stick A/"});
  const std::vector<Drive> want = {
      {"D:\\Tests\\Stick A", "Stick A (Testordner)", "Stick A", 100 * kGiB, 7 * kGiB, "NTFS"}};
  const std::vector<Drive> got = folders->listSticks();
  EXPECT_EQ(got, want) << show(got);
}

// "--to-stick E:" names the stick in drive E: its root, not the folder Windows keeps as the
// drive's current one.
TEST(StickRoots, ABareDriveIsTheDrivesRoot) {
  // Letter case is kept, so "e:" gives "e:\". In "E:x\.." the two elements cancel and leave a bare
  // drive, which becomes the root; "E:x" stays relative to the drive's current folder, and "1:" is
  // no drive letter.
  const std::pair<const char*, const char*> cases[] = {
      {"E:", "E:\\"},      {"e:", "e:\\"},
      {"E:\\", "E:\\"},    {"E:/", "E:\\"},
      {"E:.", "E:\\"},     {"E:x", "E:x"},
      {"E:x\\..", "E:\\"}, {"E:\\Daten", "E:\\Daten"},
      {"1:", "1:"},        {"\\\\srv\\share", "\\\\srv\\share"},
  };
  for (const auto& [root, clean] : cases) EXPECT_EQ(cleanStickRoot(root), clean) << root;
}

TEST(TestFolders, PresentTheFoldersInTheGivenOrderEachOnce) {
  FakeVolumes v;
  v.Letters['D'] = {3, VolumeInfo{"DATEN", "NTFS"}, VolumeSpace{100 * kGiB, 7 * kGiB}};
  v.Letters['E'] = {kRemovableDriveType, VolumeInfo{"STICK", "exFAT"}, VolumeSpace{16 * kGiB, 2 * kGiB}};
  v.FolderVolumes = {{"D:\\t\\b", "D:\\"}, {"E:\\", "E:\\"}, {"D:\\t\\Jürgen Groß", "D:\\"}};
  // Nine entries yield three drives. The empty one and "fehlt" drop out; "D:\t\.\b" and "d:\T\B"
  // repeat the first folder, "E:/." and "e:\" repeat "E:\", and the spelling given first is the
  // one kept.
  const std::vector<std::string> folders = {"D:\\t\\b\\",  "D:\\t\\fehlt", "",     "D:/t//x/../Jürgen Groß",
                                            "D:\\t\\.\\b", "E:\\",         "E:/.", "e:\\",
                                            "d:\\T\\B"};
  const std::vector<Drive> want = {
      {"D:\\t\\b", "b (Testordner)", "b", 100 * kGiB, 7 * kGiB, "NTFS"},
      {"D:\\t\\Jürgen Groß", "Jürgen Groß (Testordner)", "Jürgen Groß", 100 * kGiB, 7 * kGiB, "NTFS"},
      {"E:\\", "E:\\ (Testordner)", "E:\\", 16 * kGiB, 2 * kGiB, "exFAT"},
  };
  const std::vector<Drive> got = listTestFolders(folders, v);
  EXPECT_EQ(got, want) << show(got);
}

}  // namespace
}  // namespace pultwacht
