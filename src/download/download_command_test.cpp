/*
 * Drives the download command end to end against a fake vendor site and checks the exit status,
 * the printed text and the files left in the download folder. Two plain tests pin the wording of
 * the progress and resume lines, and the fixture's run() starts the command and captures both of
 * its streams. Faults set on the site before a run decide how a transfer goes wrong, and a reset
 * between runs lets the next one take another course.
 */
#include "download/download_command.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <sstream>
#include <thread>

#include "download/download_events.h"
#include "download/jobs.h"
#include "testsupport/job_fixture.h"
#include "testsupport/test_files.h"
#include "util/files.h"

namespace pultwacht {
namespace {

TEST(RenderProgress, BarsLinesAndUnknownLengths) {
  struct Case {
    int64_t done, total;
    ProgressStyle style;
    const char* text;
  };
  const int64_t MiB = 1024 * 1024;
  // The bar has 30 cells, so 5 of 10 MiB fills 15 of them. Percentages are cut, not rounded: 0,5
  // of 4,0 MiB is 12.5 and prints as 12. A total of -1 means the length is unknown, and both
  // styles then show only the amount loaded.
  const Case cases[] = {
      {0, 10 * MiB, ProgressStyle::Bar, "  [------------------------------]   0 %  0,0 MiB von 10,0 MiB"},
      {5 * MiB, 10 * MiB, ProgressStyle::Bar,
       "  [###############---------------]  50 %  5,0 MiB von 10,0 MiB"},
      {10 * MiB, 10 * MiB, ProgressStyle::Bar,
       "  [##############################] 100 %  10,0 MiB von 10,0 MiB"},
      {MiB / 2, 4 * MiB, ProgressStyle::Lines, "  0,5 MiB von 4,0 MiB (12 %)"},
      {3 * MiB, -1, ProgressStyle::Bar, "  3,0 MiB geladen"},
      {3 * MiB, -1, ProgressStyle::Lines, "  3,0 MiB geladen"},
  };
  for (const Case& c : cases) EXPECT_EQ(renderProgress(c.done, c.total, c.style), c.text);
}

TEST(ResumeLine, SaysWhereTheDownloadContinuesInMiBOrGiB) {
  const int64_t MiB = 1024 * 1024;
  const int64_t GiB = 1024 * MiB;
  struct Case {
    int64_t from, total;
    const char* text;
  };
  // The unit is chosen from the exact byte count and the rounding comes afterwards. One byte below
  // 1 GiB therefore stays in MiB and rounds up to 1024,0. 100000 bytes are about 0.095 MiB and
  // print as 0,1, and 307200 bytes are about 0.293 MiB and print as 0,3.
  const Case cases[] = {
      {900 * MiB, GiB, "  Wird fortgesetzt ab 900,0 MiB von 1,0 GiB …"},
      {3 * GiB / 2, 2 * GiB, "  Wird fortgesetzt ab 1,5 GiB von 2,0 GiB …"},
      {100000, 300 * 1024, "  Wird fortgesetzt ab 0,1 MiB von 0,3 MiB …"},
      {GiB - 1, GiB, "  Wird fortgesetzt ab 1024,0 MiB von 1,0 GiB …"},
  };
  for (const Case& c : cases) EXPECT_EQ(resumeLine(c.from, c.total), c.text);
}

class DownloadCommand : public testkit::JobFixture {
 protected:
  // Both streams go to temporary files, and the style is passed in so that the output does not
  // depend on where the tests run. Each call replaces the texts of the one before.
  int run(const std::vector<std::string>& keys) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int code = runDownloadCommand(app, keys, out, err, ProgressStyle::Lines);
    stdoutText = testkit::writtenTo(out);
    stderrText = testkit::writtenTo(err);
    std::fclose(out);
    std::fclose(err);
    return code;
  }
  std::string stdoutText, stderrText;
};

TEST_F(DownloadCommand, WithoutKeysFetchesEveryNewPackageThenNothingMore) {
  ASSERT_EQ(run({}), 0) << stderrText;
  // Four packages are at the newest version on the fake page.
  EXPECT_NE(stdoutText.find("[1/4] grandMA3 Software\n"), std::string::npos) << stdoutText;
  EXPECT_NE(stdoutText.find("[4/4] grandMA3 onPC Software für macOS\n"), std::string::npos) << stdoutText;
  EXPECT_NE(stdoutText.find("0,3 MiB von 0,3 MiB (100 %)"), std::string::npos) << stdoutText;
  EXPECT_TRUE(stderrText.empty()) << stderrText;
  EXPECT_TRUE(pathExists(joinPath(downloads(), "grandMA3_onPC_mac_v2.2.1.1.zip")));

  // The first run recorded the new versions, so no package counts as new any more and the whole
  // output is this one line.
  ASSERT_EQ(run({}), 0) << stderrText;
  EXPECT_EQ(stdoutText, "Sie sind auf dem aktuellen Stand.\n");
}

TEST_F(DownloadCommand, FailuresExitWithOneAndTheGermanMessage) {
  struct Case {
    std::vector<std::string> keys;
    const char* fault;  // on the stick archive, or nullptr
    std::string message;
  };
  const Case cases[] = {
      {{"xyz"}, nullptr, "Unbekanntes Paket: xyz\n"},
      {{"viz_key"},
       nullptr,
       "grandMA3 Software für viz-key und net duct: Version 2.2.1.1 steht nicht auf der Download-Seite.\n"},
      {{"software"}, "kind=small", "grandMA3 Software: Datei ist zu klein\n"},
  };
  for (const Case& c : cases) {
    // Clears the fault of the previous case, which would otherwise still apply to the same
    // archive.
    vendor.get("/_fault?reset=1");
    if (c.fault) fault("grandMA3_stick_v2.2.1.1.zip", c.fault);
    EXPECT_EQ(run(c.keys), 1) << c.message;
    EXPECT_EQ(stderrText, c.message);
  }
}

TEST_F(DownloadCommand, ACutDownloadContinuesOnTheNextRunAndSaysWhereItGoesOn) {
  const std::string name = "grandMA3_stick_v2.2.1.1.zip";
  // The direct address cuts its body once after 100000 bytes, and the forced endpoint drops the
  // connection. Both are needed: with a working second address the first run would simply succeed
  // and leave no part file to continue.
  fault(name, "where=direct&kind=truncate&arg=100000&times=1");
  fault(name, "where=forced&kind=drop");
  EXPECT_EQ(run({"software"}), 1);
  EXPECT_EQ(stderrText.rfind("grandMA3 Software: ", 0), 0u) << stderrText;
  EXPECT_TRUE(pathExists(joinPath(downloads(), name + ".part")));
  EXPECT_FALSE(pathExists(joinPath(downloads(), name)));

  vendor.get("/_fault?reset=1");
  ASSERT_EQ(run({"software"}), 0) << stderrText;
  // The resume line must follow the file's heading directly. The 100000 bytes kept from the first
  // run appear as 0,1 MiB.
  EXPECT_NE(stdoutText.find("[1/1] grandMA3 Software\n  Wird fortgesetzt ab 0,1 MiB von 0,3 MiB …\n"),
            std::string::npos)
      << stdoutText;
  EXPECT_NE(stdoutText.find("0,3 MiB von 0,3 MiB (100 %)"), std::string::npos) << stdoutText;
  EXPECT_EQ(readFile(joinPath(downloads(), name))->size(), 300u * 1024u);
  EXPECT_FALSE(pathExists(joinPath(downloads(), name + ".part")));
  EXPECT_FALSE(pathExists(joinPath(downloads(), name + ".part.json")));
}

// The rest of a cut download comes as a chunked body that never ends: the command stops it
// at the file's end, removes the part and its note, and names that cause beside the
// forced endpoint's answer.
TEST_F(DownloadCommand, ARestThatNeverEndsIsStoppedAtTheFilesEndAndNamed) {
  const std::string name = "grandMA3_stick_v2.2.1.1.zip";
  fault(name, "where=direct&kind=truncate&arg=100000&times=1");
  fault(name, "where=forced&kind=drop");
  EXPECT_EQ(run({"software"}), 1);
  // An ASSERT, because without the note there is nothing to continue and the second run would test
  // something else.
  ASSERT_TRUE(pathExists(joinPath(downloads(), name + ".part.json")));

  vendor.get("/_fault?reset=1");
  fault(name, "where=direct&kind=endless");
  fault(name, "where=forced&kind=status&arg=404");
  EXPECT_EQ(run({"software"}), 1);
  EXPECT_EQ(stderrText,
            "grandMA3 Software: Server antwortet mit Fehler 404 (zuvor: Der Server sendet mehr Daten als "
            "angekündigt (mehr als 0,3 MiB, 307200 Bytes))\n");
  EXPECT_NE(stdoutText.find("Wird fortgesetzt ab 0,1 MiB von 0,3 MiB"), std::string::npos) << stdoutText;
  // The count never passes the file's 0,3 MiB.
  std::istringstream lines(stdoutText);
  for (std::string line; std::getline(lines, line);) {
    // Picks out the progress lines by the bracket before the percentage. The resume line also
    // contains " MiB von 0,3 MiB" but has no bracket there, so it is skipped.
    if (line.find(" MiB von 0,3 MiB (") == std::string::npos) continue;
    // Keeps the text before the first unit: "  0,2 MiB von 0,3 MiB (66 %)" becomes "  0,2", with
    // the indent that the comparison below expects.
    const std::string done = line.substr(0, line.find(" MiB"));
    EXPECT_TRUE(done == "  0,1" || done == "  0,2" || done == "  0,3") << line;
  }
  EXPECT_FALSE(pathExists(joinPath(downloads(), name + ".part")));
  EXPECT_FALSE(pathExists(joinPath(downloads(), name + ".part.json")));
  EXPECT_FALSE(pathExists(joinPath(downloads(), name)));
}

TEST_F(DownloadCommand, AVersionThatCannotBeRecordedIsNoSuccess) {
  // A folder where the settings file belongs: every save of the record fails.
  ASSERT_TRUE(removeFile(cfg->place().Path));
  ASSERT_TRUE(makeDirs(cfg->place().Path + "/blocker"));
  // The archive does arrive and the closing line is printed, yet the status is 1 because the
  // version could not be recorded.
  EXPECT_EQ(run({"software"}), 1);
  EXPECT_NE(stdoutText.find("Fertig. Gespeichert in"), std::string::npos) << stdoutText;
  EXPECT_EQ(stderrText.rfind("Warnung: Die geladene Version konnte nicht vermerkt werden: ", 0), 0u)
      << stderrText;
  EXPECT_TRUE(pathExists(joinPath(downloads(), "grandMA3_stick_v2.2.1.1.zip")));
  // The entry still holds for this run.
  EXPECT_EQ(downloaded().at("software"), "2.2.1.1");
}

#ifndef _WIN32  // SIGINT to itself; Windows' Ctrl-C has its own test in platform
TEST_F(DownloadCommand, CtrlCCancelsLikeAbbrechenAndLeavesNoPartFile) {
  // The transfer stops after its first bytes, so the job is still running when the signal comes.
  fault("grandMA3_stick_v2.2.1.1.zip", "kind=stall&arg=1000");
  std::thread interrupter([this] {
    // The watch is in place before the job starts, so the first report means it listens.
    if (!log.waitFor("onProgress", "software").is_null()) ::kill(::getpid(), SIGINT);
  });
  const int code = run({"software"});
  interrupter.join();
  // 128 plus the number of SIGINT, which is 2: the usual shell status for a program ended by
  // Ctrl-C.
  EXPECT_EQ(code, 130);
  EXPECT_EQ(stderrText, std::string(kJobCancelledMessage) + "\n");
  EXPECT_FALSE(pathExists(joinPath(downloads(), "grandMA3_stick_v2.2.1.1.zip.part")));
  EXPECT_FALSE(pathExists(joinPath(downloads(), "grandMA3_stick_v2.2.1.1.zip.part.json")));
  EXPECT_FALSE(pathExists(joinPath(downloads(), "grandMA3_stick_v2.2.1.1.zip")));
}

#endif

TEST_F(DownloadCommand, AFailedCheckExitsWithOne) {
  // A local port where no server is expected, so the check itself fails and no job is started.
  t.env.VendorUrl = "http://127.0.0.1:1";
  EXPECT_EQ(run({"software"}), 1);
  EXPECT_EQ(stderrText, "malighting.com ist nicht erreichbar. Bitte Internetverbindung prüfen.\n");
}

}  // namespace
}  // namespace pultwacht
