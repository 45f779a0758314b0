/*
 * Texts made by execLine and desktopEntryText are read back with the test kit's parseExec and
 * parseEntryFile and must give the arguments that went in. Some exact strings are pinned too,
 * since a writer and a reader that share a wrong escaping would still pass a round trip. The last
 * two tests start other processes: the validator on whole entries, and a script at each awkward
 * path. Some tests pick from kHomes by index, so its order matters.
 */
#include "install/desktop_entry.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "install/test_desktop_files.h"
#include "testsupport/fake_vendor.h"

// POSIX leaves this declaration to the program. Both posix_spawn calls pass it on, so the children
// get the test's own environment.
extern char** environ;

namespace pultwacht {
namespace {

namespace fs = std::filesystem;
using testkit::parseEntryFile;
using testkit::parseExec;

// Home folders as people name them, and as an attacker would like them to be read.
const std::vector<std::string> kHomes = {
    "Max Mustermann",
    "O'Brien",
    "Der \"Chef\"",
    "$HOME und $(id)",
    "`whoami`",
    "back\\slash",
    "zwei\\\\Rückstriche",
    "endet mit\\",
    "100% sicher %f %u %%",
    "Jürgen Größe ✓ 日本",
    "a b'c\"d$e`f\\g%h;i|j&k<l>m*n?o#p(q)r~s",
    "--uninstall",
    "  Blanks  am Rand  ",
};

std::string programIn(const std::string& home) {
  return "/home/" + home + "/.local/share/Pultwacht/bin/pultwacht";
}

TEST(ExecLine, EveryHomeIsReadBackAsTheSameArguments) {
  for (const std::string& home : kHomes) {
    SCOPED_TRACE(home);
    // The third case puts the home in a later argument, where quoting depends on the content. The
    // empty string needs quotes or it would vanish on splitting; 50% stays unquoted but is written
    // 50%%.
    const std::vector<std::vector<std::string>> cases = {
        {programIn(home)},
        {programIn(home), "--autostart"},
        {programIn(home), home, "", "50%", "a=b"},
    };
    for (const auto& argv : cases) {
      Expected<std::string> line = execLine(argv);
      ASSERT_TRUE(line) << line.error().Message;
      // The value stays on its own line of the file.
      EXPECT_EQ(line->find('\n'), std::string::npos);
      auto back = parseExec(*line);
      ASSERT_TRUE(back.has_value()) << *line;
      EXPECT_EQ(*back, argv) << *line;
    }
  }
}

TEST(ExecLine, TheProgramIsAlwaysQuotedAndPlainSwitchesStayPlain) {
  Expected<std::string> line = execLine({"/opt/pultwacht", "--autostart"});
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "\"/opt/pultwacht\" --autostart");
  // A literal backslash inside quotes takes four in the file, a dollar sign \\$.
  line = execLine({"/a\\b$c"});
  ASSERT_TRUE(line);
  // Two layers: quoted turns /a\b$c into /a\\b\$c, then valueEscaped doubles each backslash, so
  // two become four and the one before the dollar sign becomes two.
  EXPECT_EQ(*line, "\"/a\\\\\\\\b\\\\$c\"");
  line = execLine({"/100%"});
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "\"/100%%\"");
}

TEST(ExecLine, ControlCharactersCannotBeCarriedAndAreRefused) {
  // Two literals are split because a hex escape takes all hex digits that follow: \x01b would be
  // the single character 0x1B. Tab is refused although kReserved lists it, as the control check
  // comes before quoting.
  const std::vector<std::string> paths = {
      "/home/a\nb/pultwacht",
      "/home/a\rb/pultwacht",
      "/home/a\tb/pultwacht",
      std::string("/home/a\x01"
                  "b/pultwacht"),
      "/home/a\x7f"
      "b/pultwacht",
  };
  for (const std::string& path : paths) {
    Expected<std::string> line = execLine({path});
    ASSERT_FALSE(line) << *line;
    EXPECT_EQ(line.error().Kind, ErrorKind::InvalidInput);
    // A missing program is InvalidInput too; this word in the message tells the two refusals
    // apart.
    EXPECT_NE(line.error().Message.find("Steuerzeichen"), std::string::npos);
    Expected<std::string> inArgument = execLine({"/ok", path});
    EXPECT_FALSE(inArgument);
    EXPECT_FALSE(desktopEntryText(EntryKind::Autostart, path));
  }
  // An empty list and an empty program name are both refused; an empty later argument is accepted,
  // as the round trip above shows.
  EXPECT_FALSE(execLine({}));
  EXPECT_FALSE(execLine({""}));
}

struct KindCase {
  EntryKind Kind;
  std::vector<std::string> MainArgs;  // after the program
  bool Menu;                          // listed in menus, with the uninstall action
};

TEST(DesktopEntryText, EachKindStartsTheProgramAsADesktopReadsIt) {
  const std::vector<KindCase> cases = {
      {EntryKind::Menu, {}, true},
      {EntryKind::Desktop, {}, true},
      {EntryKind::Autostart, {"--autostart"}, false},
  };
  // Entry 10, counted from zero, holds all of kReserved except tab and line feed, plus a percent
  // sign. An entry inserted before it would silently weaken this test.
  const std::string program = programIn(kHomes[10]);
  for (const KindCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Kind));
    Expected<std::string> text = desktopEntryText(c.Kind, program);
    ASSERT_TRUE(text) << text.error().Message;
    EXPECT_EQ(text->back(), '\n');
    auto groups = parseEntryFile(*text);
    ASSERT_TRUE(groups.has_value()) << *text;
    // Checked with count first, because [] would add a missing group and distort the size checks
    // below.
    ASSERT_TRUE(groups->count("Desktop Entry"));
    auto& entry = (*groups)["Desktop Entry"];
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], "Pultwacht");
    EXPECT_FALSE(entry["Comment"].empty());
    EXPECT_EQ(entry["Icon"], "pultwacht");
    EXPECT_EQ(entry["Terminal"], "false");
    std::vector<std::string> wanted = {program};
    wanted.insert(wanted.end(), c.MainArgs.begin(), c.MainArgs.end());
    // An Exec that cannot be parsed becomes an empty list, which cannot equal wanted, as that
    // holds at least the program.
    EXPECT_EQ(parseExec(entry["Exec"]).value_or(std::vector<std::string>{}), wanted);
    if (c.Menu) {
      EXPECT_EQ(entry["Categories"], "Utility;");
      EXPECT_EQ(entry["StartupNotify"], "true");
      EXPECT_EQ(entry["Actions"], "uninstall;");
      EXPECT_EQ(entry.count("NoDisplay"), 0u);
      ASSERT_TRUE(groups->count("Desktop Action uninstall"));
      auto& action = (*groups)["Desktop Action uninstall"];
      EXPECT_EQ(action["Name"], "Pultwacht deinstallieren");
      EXPECT_EQ(parseExec(action["Exec"]).value_or(std::vector<std::string>{}),
                (std::vector<std::string>{program, "--uninstall"}));
      EXPECT_EQ(groups->size(), 2u);
    } else {
      EXPECT_EQ(entry["X-GNOME-Autostart-enabled"], "true");
      EXPECT_EQ(entry["NoDisplay"], "true");
      EXPECT_EQ(entry.count("Actions"), 0u);
      EXPECT_EQ(groups->size(), 1u);
    }
  }
}

// The program `name` in an absolute folder of PATH, if there is one.
std::optional<std::string> onSearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry in PATH means the current folder; it and relative ones are skipped, so the
    // result is an absolute path.
    if (dir.empty() || dir.front() != '/') continue;
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The validator the distributions ship, where it is installed: every kind of entry, for a
// plain and an awkward home, passes it without an error (an unknown Version is one).
TEST(DesktopEntryText, EveryEntryPassesDesktopFileValidate) {
  const std::optional<std::string> validator = onSearchPath("desktop-file-validate");
  if (!validator) GTEST_SKIP() << "desktop-file-validate is not installed (Debian: desktop-file-utils)";
  testkit::TempDir tmp;
  for (const std::string& home : {kHomes[0], kHomes[10]}) {
    for (EntryKind kind : {EntryKind::Menu, EntryKind::Desktop, EntryKind::Autostart}) {
      SCOPED_TRACE(home + " / " + std::to_string(static_cast<int>(kind)));
      Expected<std::string> text = desktopEntryText(kind, programIn(home));
      ASSERT_TRUE(text) << text.error().Message;
      // The validator wants the name the entry is installed under.
      const std::string file = tmp.file("pultwacht.desktop");
      // The unnamed stream is destroyed at the end of this statement, which closes the file before
      // the validator reads it.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << *text;
      std::vector<std::string> args = {*validator, file};
      std::vector<char*> argv;
      // argv points into the strings of args, so args must stay unchanged until the spawn.
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = -1;
      ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << *text;
    }
  }
}

// The proof that counts: the arguments read back from the file, handed to the system as a
// desktop would hand them, start the file at the awkward path and give it exactly these
// arguments.
TEST(ExecLine, TheArgumentsReadBackStartTheRightFile) {
  testkit::TempDir tmp;
  const std::string report = tmp.file("report");
  int n = 0;
  for (const std::string& home : kHomes) {
    SCOPED_TRACE(home);
    const std::string folder = tmp.file("h" + std::to_string(++n)) + "/" + home + "/bin";
    fs::create_directories(folder);
    const std::string program = folder + "/pultwacht";
    {
      // The block closes the script before it is started: Linux refuses to execute a file that is
      // still open for writing.
      std::ofstream script(program, std::ios::binary);
      // The report path has no quote of its own (TempDir picks plain names).
      script << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << report << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    std::error_code ec;
    // Without this, a script that wrote nothing could pass on the report of the previous home.
    fs::remove(report, ec);

    Expected<std::string> line = execLine({program, "--autostart"});
    ASSERT_TRUE(line) << line.error().Message;
    auto argv = parseExec(*line);
    ASSERT_TRUE(argv.has_value()) << *line;

    std::vector<char*> cargv;
    for (std::string& a : *argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = -1;
    // No shell lies between, so cargv[0] is used literally as the path, with no expansion or PATH
    // search.
    ASSERT_EQ(::posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(report, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    // The script prints $0 and each argument on its own line, so a path split at a blank or an
    // extra argument would show as additional lines.
    EXPECT_EQ(got.str(), program + "\n--autostart\n");
  }
}

}  // namespace
}  // namespace pultwacht
