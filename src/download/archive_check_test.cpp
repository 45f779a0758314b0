#include "download/archive_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport/fake_vendor.h"
#include "testsupport/test_files.h"
#include "testsupport/zip_builder.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// Text that deflates well, and a block that does not, each large enough that a changed
// byte in its middle is far from the archive's end.
std::string text() {
  std::string s;
  for (int i = 0; s.size() < 200000; ++i) s += "Zeile " + std::to_string(i) + " der Release Notes\n";
  return s;
}
std::string noise() {
  std::string s(200000, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// An archive of a folder, a deflated and a stored entry.
void writeArchive(const std::string& path, const std::string& deflated, const std::string& stored) {
  testkit::writeZip(path, {testkit::folderItem("grandMA3/"),
                           {"grandMA3/notes.txt", deflated},
                           testkit::storedItem("grandMA3/image.bin", stored)});
}

Status checkAt(const std::string& path, const CancelToken& token = CancelToken()) {
  auto file = ReadableFile::open(path);
  if (!file) return fail(file.error());
  return checkEveryEntry(*file, token);
}

TEST(CheckEveryEntry, FindsAChangedByteInAnyEntryAndNamesIt) {
  testkit::TempDir dir;
  const std::string path = dir.file("a.zip");
  const std::string notes = text();
  const std::string image = noise();
  writeArchive(path, notes, image);
  const std::string good = testkit::readBytes(path);
  ASSERT_TRUE(checkAt(path)) << "a whole archive passes";

  // Where each entry's data sits: found by its bytes (stored) or by its local header.
  const size_t imageAt = good.find(image.substr(0, 64));
  ASSERT_NE(imageAt, std::string::npos);
  const size_t notesHeader = good.find("grandMA3/notes.txt");
  ASSERT_NE(notesHeader, std::string::npos);

  struct Case {
    const char* what;
    size_t at;
    const char* entry;   // nullptr: the archive as a whole
    const char* reason;  // libzip's reason in German; nullptr: whichever zlib or libzip finds first
  };
  const Case cases[] = {
      {"in the stored entry's data", imageAt + image.size() / 2, "grandMA3/image.bin",
       "Prüfsumme falsch, die Daten sind beschädigt (CRC error)"},
      {"in the deflated entry's data", notesHeader + 18 + 200, "grandMA3/notes.txt", nullptr},
      {"in a local header's name", notesHeader + 9, nullptr,
       "Das ZIP-Archiv ist in sich widersprüchlich (beschädigt) (Zip archive inconsistent)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    bad[c.at] = static_cast<char>(bad[c.at] ^ 0x10);
    ASSERT_TRUE(removeFile(path));
    std::ofstream(path, std::ios::binary) << bad;
    Status s = checkAt(path);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, ErrorKind::InvalidInput);
    const std::string lead =
        std::string(kDamagedZipLead) + ": " + (c.entry ? std::string(c.entry) + ": " : "");
    EXPECT_EQ(s.error().Message.rfind(lead, 0), 0u) << s.error().Message;
    if (c.reason) {
      EXPECT_EQ(s.error().Message, lead + c.reason);
    }
  }

  std::ofstream(path, std::ios::binary | std::ios::trunc) << "kein ZIP, nur Text";
  Status notZip = checkAt(path);
  ASSERT_FALSE(notZip);
  EXPECT_EQ(notZip.error().Message, std::string(kDamagedZipLead) + ": Keine ZIP-Datei (Not a zip archive)");
}

TEST(CheckEveryEntry, StopsWhenCancelled) {
  testkit::TempDir dir;
  const std::string path = dir.file("a.zip");
  writeArchive(path, text(), noise());
  CancelSource source;
  source.request_stop();
  Status s = checkAt(path, CancelToken(source.get_token()));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::Cancelled);
}

}  // namespace
}  // namespace pultwacht
