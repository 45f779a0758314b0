/*
 * Runs the check command against a locally written page and looks at its exit status and both
 * output streams. The fixture's usePage writes the page and points the environment at it, each
 * test then builds an App on that environment, and checkOutput collects what the command printed.
 * The tests cover JSON, the German table and a failed check.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "testsupport/app_fixture.h"
#include "testsupport/page_builder.h"
#include "testsupport/test_files.h"

namespace pultwacht {
namespace {

using testkit::TempDir;

struct Captured {
  int status;
  std::string out, err;
};

Captured checkOutput(App& app, OutputFormat format) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int status = runCheckCommand(app, format, out, err);
  // Both streams are read before they are closed, because closing a tmpfile deletes it.
  Captured c{status, testkit::writtenTo(out), testkit::writtenTo(err)};
  std::fclose(out);
  std::fclose(err);
  return c;
}

class CheckCommand : public ::testing::Test {
 protected:
  testkit::TestEnvironment t;
  // Declared after t, since members are initialised in order and this one needs t.env.
  std::unique_ptr<Config> cfg = testkit::testConfig(t.env);
  void usePage(const std::vector<std::string>& files) {
    const std::string path = t.home() + "/page.html";
    std::ofstream(path) << testkit::pageWith(files);
    t.env.TestPage = path;
    t.env.VendorUrl = "http://127.0.0.1:1";  // the test page, never the network
  }
};

TEST_F(CheckCommand, PrintsTheViewAsJson) {
  usePage({"grandMA3_stick_v2.2.1.1.zip", "grandMA3_stick_v2.1.1.2.zip"});
  App app(t.env, *cfg);
  Captured c = checkOutput(app, OutputFormat::AsJson);
  ASSERT_EQ(c.status, 0) << c.err;
  Json j = Json::parse(c.out);
  EXPECT_EQ(j["version"], "2.2.1.1");
  ASSERT_EQ(j["packages"].size(), 5u);
  EXPECT_EQ(j["packages"][0]["state"], "new");
  EXPECT_EQ(j["packages"][0]["older"], 1);
  EXPECT_EQ(j["packages"][1]["state"], "missing");
  EXPECT_EQ(j["newCount"], 1);
  EXPECT_TRUE(c.err.empty());
}

TEST_F(CheckCommand, PrintsAGermanTable) {
  usePage({"grandMA3_stick_v2.2.1.1.zip", "grandMA3_onPC_win_v2.2.1.1.zip"});
  // Records the download without creating the file, which gives "geladen, Datei fehlt". The
  // package is then not counted as new, so the last line speaks of one package.
  ASSERT_TRUE(cfg->recordDownload("onpc_win", "2.2.1.1"));
  App app(t.env, *cfg);
  Captured c = checkOutput(app, OutputFormat::AsTable);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.out.find("Aktuelle Version: 2.2.1.1"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("Zuletzt geprüft:"), std::string::npos);
  // One line per package with its state, held version and file.
  auto lineOf = [&](const std::string& name) {
    // The newline and the space around the name tie the match to the first column; the result
    // leaves out both line ends, and is empty when there is no such row.
    size_t at = c.out.find("\n" + name + " ");
    return at == std::string::npos ? std::string() : c.out.substr(at + 1, c.out.find('\n', at + 1) - at - 1);
  };
  struct Row {
    const char* name;
    std::vector<const char*> parts;
  } rows[] = {
      {"grandMA3 Software", {"neu", "–", "grandMA3_stick_v2.2.1.1.zip"}},
      {"grandMA3 onPC Software für Windows",
       {"geladen, Datei fehlt", "2.2.1.1", "grandMA3_onPC_win_v2.2.1.1.zip"}},
      {"grandMA3 Full Package", {"nicht auf der Seite"}},
  };
  for (const Row& r : rows) {
    std::string line = lineOf(r.name);
    ASSERT_FALSE(line.empty()) << r.name << "\n" << c.out;
    size_t pos = 0;
    for (const char* part : r.parts) {
      pos = line.find(part, pos);
      EXPECT_NE(pos, std::string::npos) << part << " in " << line;
    }
  }
  EXPECT_NE(c.out.find("1 Paket ist neu."), std::string::npos);
}

TEST_F(CheckCommand, FailureGoesToStandardErrorWithStatusOne) {
  usePage({"release_notes.pdf"});
  App app(t.env, *cfg);
  Captured c = checkOutput(app, OutputFormat::AsJson);
  EXPECT_EQ(c.status, 1);
  // Even with JSON asked for, a failure leaves standard output empty and arrives as plain text on
  // the other stream.
  EXPECT_TRUE(c.out.empty());
  EXPECT_EQ(
      c.err,
      "Auf der Seite wurde keine grandMA3-Version gefunden. Evtl. hat MA Lighting die Seite umgebaut.\n");
}

}  // namespace
}  // namespace pultwacht
