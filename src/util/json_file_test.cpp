#include "util/json_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "testsupport/fake_vendor.h"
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

// The parser stops at a NUL byte as if the text ended there; every reader refuses the text
// instead, wherever the NUL stands.
TEST(ParseJsonText, ANulByteAnywhereIsDamagedText) {
  struct Case {
    std::string_view text;
    size_t byte;  // where the NUL is, counted from 1
  };
  const Case cases[] = {
      {"{\"a\": 1}\0{\"b\": 2}"sv, 9},  // a value, then garbage behind a NUL
      {"{\"a\": 1}\0"sv, 9},
      {"\xEF\xBB\xBF{\"a\": 1}\0garbage"sv, 9},  // counted after the mark
      {"{\"a\": \"x\0y\"}"sv, 9},                // inside a string it is no character either
      {"\0"sv, 1},
  };
  testkit::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    const std::string description = "Ein NUL-Zeichen steht im Text (Byte " + std::to_string(c.byte) + ")";
    auto plain = parseJsonText(c.text);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().Kind, ErrorKind::InvalidInput);
    EXPECT_EQ(plain.error().Message, "Ungültiges JSON: " + description);
    auto ordered = parseOrderedJsonText(c.text);
    ASSERT_FALSE(ordered.has_value());
    EXPECT_EQ(ordered.error().Message, description);
    const std::string file = dir.file("nul.json");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    auto read = readJsonFile(file);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().Message, "Ungültiges JSON in " + file + ": " + description);
  }
  // An escaped NUL is a character of the string like any other.
  auto escaped = parseJsonText(R"({"a": "x\u0000y"})");
  ASSERT_TRUE(escaped.has_value()) << escaped.error().Message;
  EXPECT_EQ((*escaped)["a"], std::string("x\0y", 3));
}

TEST(ParseJsonText, AReaderOfOurOwnFilesRefusesTheMark) {
  auto ours = parseJsonText("\xEF\xBB\xBF{}"sv, ByteOrderMark::Refuse);
  ASSERT_FALSE(ours.has_value());
  EXPECT_EQ(ours.error().Kind, ErrorKind::InvalidInput);
  EXPECT_EQ(ours.error().Message, "Ungültiges JSON: Byte-Order-Markierung am Anfang");
  EXPECT_TRUE(parseJsonText("{}"sv, ByteOrderMark::Refuse).has_value());
  EXPECT_TRUE(parseJsonText("\xEF\xBB\xBF{}"sv).has_value()) << "other programs' files may carry one";
}

// The hostile file: a member nested 60,000 levels deep, then another member.
std::string deeplyNested(size_t levels = 60000) {
  return "{\"a\": " + std::string(levels, '[') + std::string(levels, ']') + ", \"b\": 1}";
}

// Nesting of `levels` arrays around a number.
std::string nestedArrays(int levels) {
  return std::string(static_cast<size_t>(levels), '[') + "1" + std::string(static_cast<size_t>(levels), ']');
}

TEST(JsonDepthWithin, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    int max;
    bool within;
  } cases[] = {
      {"", 0, true},
      {"1", 0, true},
      {"{}", 0, false},
      {"{}", 1, true},
      {R"({"a": [1, {"b": []}]})", 4, true},
      {R"({"a": [1, {"b": []}]})", 3, false},
      {"[][][][]", 1, true},                    // siblings do not add up
      {R"(["[[[[", "{{{{"])", 1, true},         // brackets inside strings do not count
      {R"(["\"[[[[", "\\", [[1]]])", 3, true},  // nor after an escaped quote
      {R"(["\\", [[1]]])", 2, false},           // an escaped backslash ends no string
      {"]]]][[", 2, true},                      // closing more than opened is the parser's matter
      {"]]]][[[", 2, false},
      {"[\"" + std::string(100, '['), 1, true},  // an open string hides the rest
      {nestedArrays(kMaxJsonDepth), kMaxJsonDepth, true},
      {nestedArrays(kMaxJsonDepth + 1), kMaxJsonDepth, false},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonDepthWithin(c.text, c.max), c.within) << c.text.substr(0, 40);
}

// Every reader refuses nesting past the limit as damaged text, before the parser or a copy
// of its value could recurse that deep; the limit itself still parses.
TEST(ParseJsonText, NestingDeeperThanTheLimitIsDamagedText) {
  const std::string tooDeep = "Die Daten sind tiefer als 64 Ebenen verschachtelt";
  for (const std::string& text :
       {deeplyNested(), deeplyNested(kMaxJsonDepth), nestedArrays(kMaxJsonDepth + 1),
        "\xEF\xBB\xBF" + deeplyNested(), "{\"a\": " + std::string(60000, '{')}) {
    auto plain = parseJsonText(text);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().Kind, ErrorKind::InvalidInput);
    EXPECT_EQ(plain.error().Message, "Ungültiges JSON: " + tooDeep);
    auto ordered = parseOrderedJsonText(text);
    ASSERT_FALSE(ordered.has_value());
    EXPECT_EQ(ordered.error().Kind, ErrorKind::InvalidInput);
    EXPECT_EQ(ordered.error().Message, tooDeep);
  }
  auto atLimit = parseJsonText(nestedArrays(kMaxJsonDepth));
  ASSERT_TRUE(atLimit.has_value()) << atLimit.error().Message;
  nlohmann::json copy = *atLimit;  // a copy recurses; within the limit that is harmless
  EXPECT_EQ(copy.dump(), nestedArrays(kMaxJsonDepth));
  auto orderedAtLimit = parseOrderedJsonText(deeplyNested(kMaxJsonDepth - 1));
  ASSERT_TRUE(orderedAtLimit.has_value()) << orderedAtLimit.error().Message;
  EXPECT_EQ((*orderedAtLimit)["b"], 1);

  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pw-json-deep-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string deep = (dir / "deep.json").string();
  std::ofstream(deep, std::ios::binary) << deeplyNested();
  auto read = readJsonFile(deep);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Kind, ErrorKind::InvalidInput);
  EXPECT_EQ(read.error().Message, "Ungültiges JSON in " + deep + ": " + tooDeep);
  fs::remove_all(dir);
}

// The parser's English description reaches users only in parentheses, after a German
// sentence naming the problem, line and column.
TEST(JsonErrorText, GermanSentenceWithTheParsersWordsInParentheses) {
  struct Case {
    std::string text;
    std::string german;   // the message up to the parenthesis
    std::string english;  // a part of the parser's words
  } cases[] = {
      {"", "Der Text ist leer", "unexpected end of input"},
      {" \n ", "Der Text ist leer", "unexpected end of input"},
      {"{\"a\": 1", "Der Text bricht vorzeitig ab in Zeile 1, Spalte 8", "line 1, column 8"},
      // The parser stops on the line feed after "tru" and counts it as column 0 of line 3;
      // the German names the character itself.
      {"{\n  \"a\": tru\n}", "Unbekanntes Wort in Zeile 2, Spalte 11", "invalid literal"},
      {"{\"a\": 1} x", "Nach dem Ende der Daten folgt weiterer Text in Zeile 1, Spalte 10",
       "line 1, column 10"},
      {"[1,\n2,\n-]", "Ungültige Zahl in Zeile 3, Spalte 2", "line 3, column 2"},
      {"{\"a\": \"\xFF\"}", "Ungültige Zeichenkette in Zeile 1, Spalte 8", "line 1, column 8"},
      {"{1: 2}", "Syntaxfehler in Zeile 1, Spalte 2", "line 1, column 2"},
  };
  for (const Case& c : cases) {
    auto got = parseOrderedJsonText(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    const std::string& m = got.error().Message;
    EXPECT_TRUE(m.starts_with(c.german + " (parse error")) << c.text << ": " << m;
    EXPECT_NE(m.find(c.english), std::string::npos) << c.text << ": " << m;
    EXPECT_TRUE(m.ends_with(")")) << m;
    EXPECT_EQ(m.find("[json.exception"), std::string::npos) << m;
  }

  // Errors outside parsing: the encoder's and a value of the wrong type.
  try {
    (void)nlohmann::json(std::string("\xFF")).dump();
    ADD_FAILURE() << "the encoder took invalid UTF-8";
  } catch (const nlohmann::json::exception& e) {
    EXPECT_TRUE(jsonErrorText(e).starts_with("Ein Text ist kein gültiges UTF-8 (invalid UTF-8 byte"))
        << jsonErrorText(e);
  }
  try {
    (void)nlohmann::json(42).get<std::string>();
    ADD_FAILURE() << "a number read as text";
  } catch (const nlohmann::json::exception& e) {
    EXPECT_EQ(jsonErrorText(e), "Ein Wert hat nicht die erwartete Art (type must be string, but is number)");
  }
  EXPECT_EQ(jsonErrorText(std::runtime_error("eigener Text")), "eigener Text");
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
