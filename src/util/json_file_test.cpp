#include "util/json_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "testsupport/in_child.h"

namespace pultwacht {
namespace {

using namespace std::string_view_literals;

TEST(StripBom, DropsOnlyACompleteLeadingMark) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF{}", "{}"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},  // only one mark is skipped
      {"\xEF\xBB", "\xEF\xBB"},
      {"{}\xEF\xBB\xBF", "{}\xEF\xBB\xBF"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(stripBom(in), out);
}

TEST(ParseJsonText, AcceptsJsonWithOrWithoutMark) {
  for (std::string_view text : {R"({"a": [1, "ä"]})"sv, "\xEF\xBB\xBF{\"a\": [1, \"\xC3\xA4\"]}"sv}) {
    auto got = parseJsonText(text);
    ASSERT_TRUE(got.has_value()) << got.error().Message;
    EXPECT_EQ((*got)["a"][0], 1);
    EXPECT_EQ((*got)["a"][1], "\xC3\xA4");
  }
}

TEST(ParseJsonText, ReportsBrokenTextAsInvalidInput) {
  const std::string_view cases[] = {
      ""sv,
      "\xEF\xBB\xBF"sv,       // the mark alone is empty text
      "{\"a\": 1"sv,          // cut off
      "{\"a\": 1} x"sv,       // trailing garbage
      "{\"a\": \"\xFF\"}"sv,  // invalid UTF-8 in a string
  };
  for (std::string_view text : cases) {
    auto got = parseJsonText(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().Kind, ErrorKind::InvalidInput);
    EXPECT_TRUE(got.error().Message.starts_with("Ungültiges JSON: ")) << got.error().Message;
    // The parser's description follows, without nlohmann's "[json.exception...]" id.
    EXPECT_NE(got.error().Message.find("parse error"), std::string::npos) << got.error().Message;
    EXPECT_EQ(got.error().Message.find("[json.exception"), std::string::npos) << got.error().Message;
  }
}

TEST(ParseJsonText, SkipsOnlyOneMark) {
  auto got = parseJsonText("\xEF\xBB\xBF\xEF\xBB\xBF{}"sv);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Kind, ErrorKind::InvalidInput);
  EXPECT_TRUE(got.error().Message.starts_with("Ungültiges JSON: ")) << got.error().Message;
}

TEST(ReadJsonFile, ReadsParsesAndNamesThePathOnErrors) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pw-json-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string good = (dir / "good.json").string();
  const std::string bad = (dir / "bad.json").string();
  std::ofstream(good, std::ios::binary) << "\xEF\xBB\xBF{\"download_dir\": \"/x\"}";
  std::ofstream(bad, std::ios::binary) << "{";

  auto ok = readJsonFile(good);
  ASSERT_TRUE(ok.has_value()) << ok.error().Message;
  EXPECT_EQ((*ok)["download_dir"], "/x");

  auto broken = readJsonFile(bad);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().Kind, ErrorKind::InvalidInput);
  EXPECT_TRUE(broken.error().Message.starts_with("Ungültiges JSON in " + bad + ": "))
      << broken.error().Message;

  auto missing = readJsonFile((dir / "missing.json").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Kind, ErrorKind::NotFound);

  fs::remove_all(dir);
}

// The same reader as readFile: a FIFO is refused at once, a link only when asked to follow
// it, a file over the limit is not read; the mark is skipped for what is read.
TEST(ReadJsonFile, GoesThroughTheBoundedRegularFileReader) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pw-json-bounded-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string good = (dir / "good.json").string();
  std::ofstream(good, std::ios::binary) << "\xEF\xBB\xBF{\"a\": 1}";
  fs::create_symlink("good.json", dir / "link.json");
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  std::ofstream((dir / "huge.json").string(), std::ios::binary)
      << "[" << std::string(kReadFileLimit, ' ') << "]";
  struct Case {
    std::string Name;
    Links How;
    std::string Want;  // "a=<value>" or the errno
  };
  const Case cases[] = {
      {"good.json", Links::Refuse, "a=1"},
      {"link.json", Links::Follow, "a=1"},
      {"link.json", Links::Refuse, std::to_string(ELOOP)},
      {"fifo.json", Links::Follow, std::to_string(EINVAL)},
      {"huge.json", Links::Refuse, std::to_string(EFBIG)},
  };
  for (const Case& c : cases) {
    const std::string got = testkit::inChild(
        [&] {
          auto r = readJsonFile((dir / c.Name).string(), c.How);
          if (r) return "a=" + r->value("a", nlohmann::json()).dump();
          if (r.error().Kind != ErrorKind::FileSystem)
            return "kind " + std::to_string(static_cast<int>(r.error().Kind));
          return std::to_string(r.error().Code);
        },
        10);
    EXPECT_EQ(got, c.Want) << c.Name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pultwacht
