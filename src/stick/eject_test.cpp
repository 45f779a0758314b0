/*
 * Tests what lies between a user's wish to eject and the system's ejector: the lookup in the drive
 * list, the refusal for test folders, the command line and the page call. In most tests a
 * recording ejector stands at the end of that path; it gives a fixed answer and keeps the roots it
 * was handed. So a test can check both what the caller is told and whether an eject was asked for
 * at all. The root given by the caller is only used to find a listed stick, and the listed
 * spelling is what must reach the ejector.
 */
#include "stick/eject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "stick/stick_bindings.h"
#include "stick/stick_command.h"
#include "stick/stick_job.h"
#include "testsupport/fake_drive_lister.h"
#include "testsupport/job_fixture.h"
#include "testsupport/test_files.h"
#include "util/mutex.h"

namespace pultwacht {
namespace {

// Answers as it was told and notes where it was asked to eject.
class ScriptedEjector final : public StickEjector {
 public:
  // Without an argument the answer is success. It never changes afterwards, so eject needs the
  // lock only for roots_.
  explicit ScriptedEjector(Status answer = {}) : answer_(std::move(answer)) {}
  Status eject(const std::string& root) const override {
    MutexLock lock(mu_);
    roots_.push_back(root);
    return answer_;
  }
  // Returns a copy, so the caller holds nothing of the guarded list once the lock is released.
  std::vector<std::string> roots() const {
    MutexLock lock(mu_);
    return roots_;
  }

 private:
  const Status answer_;
  mutable Mutex mu_;
  // Mutable because eject is const. Repeats are kept, so comparing with a list of one root also
  // proves that there was only one eject.
  mutable std::vector<std::string> roots_ GUARDED_BY(mu_);
};

const Status kBusy = fail(ErrorKind::Busy, kEjectBusyMessage);

TEST(EjectStick, AsksTheSystemOnlyForAListedStickUnderItsListedRoot) {
  testkit::FakeDriveLister lister;
  lister.Drives = {Drive{"/media/anna/STICK", "STICK (sdb1)", "STICK", 1, 1}};
  // The first column is what the caller asks for. "/media/anna//STICK/." is the listed stick
  // spelled otherwise, while its parent "/media/anna" is none.
  const struct {
    const char* given;
    bool listed;
  } cases[] = {
      {"/media/anna/STICK", true},
#ifndef _WIN32
      {"/media/anna/STICK/", true}, {"/media/anna//STICK/.", true},
#endif
      {"/media/anna/OTHER", false}, {"/media/anna", false},         {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // New for each row, so the roots of an earlier row cannot count for this one.
    ScriptedEjector ejector;
    Status s = ejectStick(lister, ejector, c.given);
    if (c.listed) {
      EXPECT_TRUE(s);
      // The ejector gets the listing's spelling, whichever one was given.
      EXPECT_EQ(ejector.roots(), std::vector<std::string>{"/media/anna/STICK"});
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Kind, ErrorKind::NotFound);
      EXPECT_EQ(s.error().Message, kEjectGoneMessage);
      EXPECT_TRUE(ejector.roots().empty()) << "a stick that is gone is not asked for";
    }
  }
}

TEST(EjectStick, ARefusalComesBackAsTheSystemSaidIt) {
  testkit::FakeDriveLister lister;
  lister.Drives = {Drive{"/media/anna/STICK", "STICK (sdb1)", "STICK", 1, 1}};
  // The stick is listed, so the refusal can only come from the ejector; kind and text must pass
  // through ejectStick unchanged.
  ScriptedEjector ejector(kBusy);
  Status s = ejectStick(lister, ejector, "/media/anna/STICK");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::Busy);
  EXPECT_EQ(s.error().Message, kEjectBusyMessage);
}

TEST(NewStickEjector, TestFoldersAreNeverEjectedAndNoServiceIsNoEject) {
  const std::string folder = "/media/anna/STICK";
  // The folder and the second argument are the same as in the call below; only the list of test
  // folders differs, and it alone decides which refusal comes back.
  Status test = newStickEjector({folder}, "")->eject(folder);
  ASSERT_FALSE(test);
  EXPECT_EQ(test.error().Kind, ErrorKind::InvalidInput);
  EXPECT_EQ(test.error().Message, kEjectTestFolderMessage);

  // The real drives, but no bus to ask (Linux), or a folder that is no drive's root
  // (Windows): refused, nothing done.
  Status none = newStickEjector({}, "")->eject(folder);
  ASSERT_FALSE(none);
#ifdef _WIN32
  EXPECT_EQ(none.error().Kind, ErrorKind::InvalidInput);
  EXPECT_EQ(none.error().Message, notEjectableMessage(folder));
#else
  EXPECT_EQ(none.error().Kind, ErrorKind::NotConfigured);
#endif
}

// The command line and the page call around a real stick job onto a test folder.
class StickEject : public testkit::JobFixture {
 protected:
  // The folder has to exist before a test uses the listing: a root whose folder is missing counts
  // as a stick that is gone.
  void SetUp() override {
    JobFixture::SetUp();
    std::filesystem::create_directories(stickRoot);
  }
  // The root as the drive listing spells it (Windows: its own separators).
  std::string listedRoot() const { return drives->listSticks().at(0).Root; }

  // Must stay declared before `drives`, whose initialiser reads it; members are initialised in the
  // order of their declaration.
  const std::string stickRoot = t.home() + "/media/STICK";
  std::unique_ptr<DriveLister> drives = newDriveLister({stickRoot});
};

TEST_F(StickEject, TheCommandLineEjectsAfterASuccessfulJob) {
  ScriptedEjector ejects;
  ScriptedEjector busy(kBusy);
  const std::unique_ptr<StickEjector> testFolder = newStickEjector({stickRoot}, "");
  // The ejectors are only pointed to and must outlive the loop. In each row the job itself
  // succeeds, so a status of 1 comes from the eject alone.
  const struct {
    const char* name;
    const StickEjector* ejector;
    int status;
    std::string err;
  } cases[] = {
      {"ejected", &ejects, 0, ""},
      {"a file is open", &busy, 1, std::string(kEjectBusyMessage) + "\n"},
      {"a test folder", testFolder.get(), 1, std::string(kEjectTestFolderMessage) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    EXPECT_EQ(runToStickCommand(app, *drives, stickRoot, out, err, ProgressStyle::Lines, c.ejector),
              c.status);
    const std::string said = testkit::writtenTo(out);
    EXPECT_EQ(testkit::writtenTo(err), c.err);
    std::fclose(out);
    std::fclose(err);
    // Both lines are searched for as one text: the eject must be announced directly after the
    // success of the unpacking.
    EXPECT_NE(said.find(" ist auf STICK (Testordner) entpackt.\nWerfe den Stick aus …\n"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("„Auswerfen“ wählen"), std::string::npos) << "no hint to eject by hand: " << said;
    // One comparison for both directions: with status 0 the output must end in the success
    // message, with any other status it must not.
    EXPECT_EQ(said.ends_with(std::string(kEjectedMessage) + "\n"), c.status == 0) << said;
    EXPECT_FALSE(std::filesystem::is_empty(stickRoot)) << "the software stays on the stick";
  }
  // Checked after the loop: one eject each, under the listed root, although the command was given
  // stickRoot.
  EXPECT_EQ(ejects.roots(), std::vector<std::string>{listedRoot()});
  EXPECT_EQ(busy.roots(), std::vector<std::string>{listedRoot()});
}

TEST_F(StickEject, AFailedJobEjectsNothing) {
  // The fault on the archive makes the job fail. The ejector would have succeeded, so the 1 below
  // can only stem from the job.
  fault("grandMA3_stick_v2.2.1.1.zip", "kind=status&arg=404");
  ScriptedEjector ejector;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  EXPECT_EQ(runToStickCommand(app, *drives, stickRoot, out, err, ProgressStyle::Lines, &ejector), 1);
  EXPECT_EQ(testkit::writtenTo(out).find("Werfe"), std::string::npos) << testkit::writtenTo(out);
  std::fclose(out);
  std::fclose(err);
  EXPECT_TRUE(ejector.roots().empty());
}

TEST_F(StickEject, ThePageCallEjectsOnlyWhileNoJobRuns) {
  Bindings table;
  ScriptedEjector ejects;
  ScriptedEjector busy(kBusy);
  addEjectBinding(app, *drives, ejects, table);
  ASSERT_EQ(table.at("goEjectStick").Arity, 1u);

  // While a job runs (it may be writing to this stick): refused, nothing asked.
  ASSERT_TRUE(app.jobs().start("x", [](const CancelToken& token) {
    while (!token.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  // The job started above runs until it is cancelled, so it is certain to be still running during
  // this call.
  Expected<Json> whileBusy = callAndWait(table.at("goEjectStick"), Json::array({stickRoot}));
  ASSERT_FALSE(whileBusy);
  EXPECT_EQ(whileBusy.error().Message, kStickBusyMessage);
  // The order matters: the job ends only when cancelled, so wait() on its own would never return,
  // and the next call needs the job gone.
  app.jobs().cancel();
  app.jobs().wait();
  EXPECT_TRUE(ejects.roots().empty());

  Expected<Json> ejected = callAndWait(table.at("goEjectStick"), Json::array({stickRoot}));
  ASSERT_TRUE(ejected) << ejected.error().Message;
  EXPECT_EQ(*ejected, Json(kEjectedMessage));
  EXPECT_EQ(ejects.roots(), std::vector<std::string>{listedRoot()});

  // A binding belongs to the ejector it was added with, so the refusing one gets a table of its
  // own and `ejects` counts only the calls through `table`.
  Bindings refusing;
  addEjectBinding(app, *drives, busy, refusing);
  Expected<Json> open = callAndWait(refusing.at("goEjectStick"), Json::array({stickRoot}));
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().Message, kEjectBusyMessage);

  // Without its folder the stick drops out of the listing, so the same call that worked before now
  // reports it as gone.
  std::filesystem::remove_all(stickRoot);
  Expected<Json> gone = callAndWait(table.at("goEjectStick"), Json::array({stickRoot}));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message, kEjectGoneMessage);

  Expected<Json> wrong = callAndWait(table.at("goEjectStick"), Json::array({1}));
  EXPECT_FALSE(wrong) << "a root must be a text";
  // Four calls went through `table`: during a job, accepted, stick gone, wrong type. Only the
  // accepted one may have reached the ejector.
  EXPECT_EQ(ejects.roots().size(), 1u);
}

}  // namespace
}  // namespace pultwacht
