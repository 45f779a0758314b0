#include "download/archive_check.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport/fake_vendor.h"
#include "testsupport/test_files.h"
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

// Writes an archive of a deflated and a stored entry; returns where each entry's data
// begins, from the local headers.
void writeArchive(const std::string& path, const std::string& deflated, const std::string& stored) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr) << "libzip error " << err;
  ASSERT_GE(zip_dir_add(za, "grandMA3/", ZIP_FL_ENC_RAW), 0);
  const struct {
    const char* name;
    const std::string& data;
    zip_int32_t method;
  } entries[] = {{"grandMA3/notes.txt", deflated, ZIP_CM_DEFLATE},
                 {"grandMA3/image.bin", stored, ZIP_CM_STORE}};
  for (const auto& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    ASSERT_NE(src, nullptr);
    const zip_int64_t idx = zip_file_add(za, e.name, src, ZIP_FL_ENC_RAW);
    ASSERT_GE(idx, 0) << zip_strerror(za);
    ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), e.method, 0), 0);
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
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
    const char* entry;  // nullptr: the archive as a whole
  };
  const Case cases[] = {
      {"in the stored entry's data", imageAt + image.size() / 2, "grandMA3/image.bin"},
      {"in the deflated entry's data", notesHeader + 18 + 200, "grandMA3/notes.txt"},
      {"in a local header's name", notesHeader + 9, nullptr},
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
  }

  std::ofstream(path, std::ios::binary | std::ios::trunc) << "kein ZIP, nur Text";
  Status notZip = checkAt(path);
  ASSERT_FALSE(notZip);
  EXPECT_EQ(notZip.error().Message.rfind(std::string(kDamagedZipLead) + ": ", 0), 0u);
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
