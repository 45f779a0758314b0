/*
 * Runs the ejector against scripted answers and compares three things: the outcome, the message
 * for the user and the exact order of system calls. FakeCalls holds the answers and one log; the
 * FakeVolume it opens writes to the same log, so a volume's closing shows up in sequence with the
 * eject requests. Answers have to be set before eject() starts, because the steps read them from
 * other threads. A call can also be made to hang, and must then be let go before the ejector is
 * destroyed. The last test leaves the fake aside and asks the running Windows.
 */
#include "stick/eject_volume_win.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stick/eject.h"
#include "util/mutex.h"

namespace pultwacht {
namespace {

// The device tree of the stand-in: the disk (10) below the stick's USB device (20), below a
// hub (30), below the root (40).
constexpr DEVINST kDisk = 10;
constexpr DEVINST kUsbDevice = 20;
constexpr DEVINST kHub = 30;
constexpr DEVINST kRoot = 40;

// The handles show up in the log in decimal, so "eject 20" means the USB device was asked to go.
// No node may have the handle 0, as a Parent of 0 ends the walk upwards.
struct Node {
  DEVINST Parent = 0;  // 0: the top
  DeviceNodeFacts Facts;
};

// The system's calls as a table of answers. Notes every call in order ("open E", "flush",
// "eject 20", "close" when the volume's handle goes). A call named in HangIn waits until
// letGo(): a call that never answers. Safe from any thread.
class FakeCalls final : public EjectCalls, public std::enable_shared_from_this<FakeCalls> {
 public:
  // Each code is returned by the call it belongs to after that call has been logged, so a failing
  // call is still the last entry before the cleanup.
  DWORD Open = ERROR_SUCCESS;
  DWORD Number = ERROR_SUCCESS;
  // The number reaches the log through findDisk(), hence "find 1" in the expected logs.
  DiskNumber Disk{FILE_DEVICE_DISK, 1};
  DWORD Find = ERROR_SUCCESS;
  DWORD Flush = ERROR_SUCCESS;
  DWORD Lock = ERROR_SUCCESS;
  DWORD Dismount = ERROR_SUCCESS;
  // Disk, USB device and hub are all removable here, so "eject 20" proves that the nearest
  // removable parent wins over both the disk below and the hub above. The disk carries only the
  // status bit and the USB device only the capability bit, so either one has to be enough.
  std::map<DEVINST, Node> Nodes = {
      {kDisk, {kUsbDevice, {DN_REMOVABLE, 0}}},
      {kUsbDevice, {kHub, {0, CM_DEVCAP_REMOVABLE}}},
      {kHub, {kRoot, {DN_REMOVABLE, CM_DEVCAP_REMOVABLE}}},
      {kRoot, {0, {}}},
  };
  // One reply per eject request; the last one again for any further request.
  std::vector<EjectReply> Replies = {{CR_SUCCESS, PNP_VetoTypeUnknown, L""}};
  std::string HangIn;

  // Hands out a copy made under the lock, since a step that overran may still be writing to the
  // log.
  std::vector<std::string> calls() const {
    MutexLock lock(mu_);
    return log_;
  }
  // The flag stays set, so a later call with the hanging name no longer waits.
  void letGo() {
    MutexLock lock(mu_);
    free_ = true;
    wake_.notifyAll();
  }
  // The entry is written before the wait, so a hanging call is in the log. Waiting gives up mu_,
  // which lets calls() and the cleanup steps go on meanwhile.
  void note(const std::string& call) {
    MutexLock lock(mu_);
    log_.push_back(call);
    while (call == HangIn && !free_) wake_.wait(mu_);
  }

  DWORD openVolume(wchar_t letter, std::unique_ptr<EjectVolume>* out) override;
  DWORD findDisk(const DiskNumber& disk, DEVINST* out) override {
    note("find " + std::to_string(disk.Number));
    if (Find == ERROR_SUCCESS) *out = kDisk;
    return Find;
  }
  // The walk up the tree is not logged: expected logs go from "find 1" straight to "flush" or
  // "close".
  CONFIGRET parentOf(DEVINST node, DEVINST* out) override {
    auto it = Nodes.find(node);
    if (it == Nodes.end()) return CR_NO_SUCH_DEVNODE;
    if (it->second.Parent == 0) return CR_NO_SUCH_DEVNODE;
    *out = it->second.Parent;
    return CR_SUCCESS;
  }
  CONFIGRET factsOf(DEVINST node, DeviceNodeFacts* out) override {
    auto it = Nodes.find(node);
    if (it == Nodes.end()) return CR_NO_SUCH_DEVNODE;
    *out = it->second.Facts;
    return CR_SUCCESS;
  }
  EjectReply requestEject(DEVINST node) override {
    note("eject " + std::to_string(node));
    MutexLock lock(mu_);
    // With one reply, requests 0, 1 and 2 all read index 0; with two, the second request and any
    // later one read index 1. Replies must not be empty, or at() throws. The lock is taken only
    // after note() has returned, because note() takes it too.
    return Replies.at(std::min(requests_++, Replies.size() - 1));
  }

 private:
  mutable Mutex mu_;
  CondVar wake_;
  std::vector<std::string> log_ GUARDED_BY(mu_);
  bool free_ GUARDED_BY(mu_) = false;
  size_t requests_ GUARDED_BY(mu_) = 0;
};

// "close" is logged when the last owner lets go of the volume, which a step still hanging in one
// of its calls delays.
class FakeVolume final : public EjectVolume {
 public:
  explicit FakeVolume(std::shared_ptr<FakeCalls> calls) : calls_(std::move(calls)) {}
  ~FakeVolume() override { calls_->note("close"); }
  DWORD diskNumber(DiskNumber* out) override {
    // The disk is filled in even when Number is an error, so the case of a volume on no disk is
    // decided by the code alone: its type still says disk.
    calls_->note("number");
    *out = calls_->Disk;
    return calls_->Number;
  }
  DWORD flush() override { return answer("flush", calls_->Flush); }
  DWORD lock() override { return answer("lock", calls_->Lock); }
  DWORD dismount() override { return answer("dismount", calls_->Dismount); }
  DWORD unlock() override { return answer("unlock", ERROR_SUCCESS); }

 private:
  DWORD answer(const std::string& call, DWORD code) {
    calls_->note(call);
    return code;
  }
  // Shared, so that the log outlives a volume that is closed late on a step's thread.
  std::shared_ptr<FakeCalls> calls_;
};

// Defined down here because it needs the complete FakeVolume. shared_from_this() requires that a
// shared_ptr already owns the FakeCalls, so the tests create it with make_shared.
DWORD FakeCalls::openVolume(wchar_t letter, std::unique_ptr<EjectVolume>* out) {
  note(std::string("open ") + static_cast<char>(letter));
  if (Open == ERROR_SUCCESS) *out = std::make_unique<FakeVolume>(shared_from_this());
  return Open;
}

using Log = std::vector<std::string>;
const Log kUpToTheDevice = {"open E", "number", "find 1"};
// There is no "unlock" on the way to success: closing the volume gives up the lock. "close" has to
// come before any eject request, as an open handle would veto it.
const Log kOffline = {"open E", "number", "find 1", "flush", "lock", "dismount", "close"};

Log plus(Log log, const Log& more) {
  log.insert(log.end(), more.begin(), more.end());
  return log;
}

// Sets the result and the veto type together, as for a refused request; a type left unknown would
// still count as vetoed because of the result.
EjectReply veto(PNP_VETO_TYPE type, std::wstring name = L"") {
  return {CR_REMOVE_VETOED, type, std::move(name)};
}

// Without pauses between the tries: the tests wait for nothing.
EjectLimits quickLimits() {
  // Keeps the default of three tries, which is why a lasting veto gives three "eject 20" entries.
  EjectLimits limits;
  limits.BetweenTries = std::chrono::milliseconds(0);
  return limits;
}

// The same code can mean different things by step: access denied is Refused when opening, but Busy
// when locking or dismounting. "unlock" appears only where the lock had been taken, so a refused
// lock goes straight to "close".
TEST(VolumeEjector, EachAnswerOfTheSystemEndsAsItShould) {
  const std::string notEjectable = notEjectableMessage("E:\\");
  auto usedBy = [](const std::string& program) {
    return "Der Stick wird noch benutzt: „" + program +
           "“ hat eine Datei darauf geöffnet. Bitte das Programm schließen und dann noch einmal auswerfen.";
  };
  // kind and message are compared only when ejected is false; the log is compared in every case.
  const struct {
    const char* name;
    std::function<void(FakeCalls&)> setup;
    bool ejected;
    ErrorKind kind;
    std::string message;
    Log log;
  } cases[] = {
      {"ejected", [](FakeCalls&) {}, true, {}, "", plus(kOffline, {"eject 20"})},
      {"ejected at the second try",
       [](FakeCalls& f) {
         f.Replies = {veto(PNP_VetoOutstandingOpen), {CR_SUCCESS, PNP_VetoTypeUnknown, L""}};
       },
       true,
       {},
       "",
       plus(kOffline, {"eject 20", "eject 20"})},
      {"vetoed by a program with a file open",
       [](FakeCalls& f) {
         // Only the part after the last backslash is shown, and only if it ends in ".exe" in upper
         // or lower case. The device name two cases below ends in "0000", so the user gets the
         // general busy message instead.
         f.Replies = {
             veto(PNP_VetoOutstandingOpen, L"\\Device\\HarddiskVolume3\\Windows\\System32\\notepad.exe")};
       },
       false, ErrorKind::Busy, usedBy("notepad.exe"), plus(kOffline, {"eject 20", "eject 20", "eject 20"})},
      {"vetoed by an application",
       [](FakeCalls& f) { f.Replies = {veto(PNP_VetoWindowsApp, L"C:\\x\\NOTEPAD.EXE")}; }, false,
       ErrorKind::Busy, usedBy("NOTEPAD.EXE"), plus(kOffline, {"eject 20", "eject 20", "eject 20"})},
      {"vetoed by an open file of a device",
       [](FakeCalls& f) { f.Replies = {veto(PNP_VetoOutstandingOpen, L"STORAGE\\Volume\\{53f5630d}#0000")}; },
       false, ErrorKind::Busy, kEjectBusyMessage, plus(kOffline, {"eject 20", "eject 20", "eject 20"})},
      {"vetoed by a driver", [](FakeCalls& f) { f.Replies = {veto(PNP_VetoDriver, L"usbstor")}; }, false,
       ErrorKind::Generic, ejectFailedMessage("Windows lehnt ab, Grund 7"),
       plus(kOffline, {"eject 20", "eject 20", "eject 20"})},
      {"vetoed for want of rights", [](FakeCalls& f) { f.Replies = {veto(PNP_VetoInsufficientRights)}; },
       false, ErrorKind::Refused, kEjectNotAllowedMessage, plus(kOffline, {"eject 20"})},
      {"the device gone before the eject",
       [](FakeCalls& f) {
         // Without a veto there is nothing to wait for, so the request is not repeated and the log
         // has a single "eject 20".
         f.Replies = {{CR_NO_SUCH_DEVINST, PNP_VetoTypeUnknown, L""}};
       },
       false, ErrorKind::NotFound, kEjectGoneMessage, plus(kOffline, {"eject 20"})},
      {"the drive letter gone",
       [](FakeCalls& f) { f.Open = ERROR_FILE_NOT_FOUND; },
       false,
       ErrorKind::NotFound,
       kEjectGoneMessage,
       {"open E"}},
      {"the medium gone", [](FakeCalls& f) { f.Flush = ERROR_NOT_READY; }, false, ErrorKind::NotFound,
       kEjectGoneMessage, plus(kUpToTheDevice, {"flush", "close"})},
      {"the lock refused", [](FakeCalls& f) { f.Lock = ERROR_ACCESS_DENIED; }, false, ErrorKind::Busy,
       kEjectBusyMessage, plus(kUpToTheDevice, {"flush", "lock", "close"})},
      {"the lock held by another", [](FakeCalls& f) { f.Lock = ERROR_SHARING_VIOLATION; }, false,
       ErrorKind::Busy, kEjectBusyMessage, plus(kUpToTheDevice, {"flush", "lock", "close"})},
      {"the dismount refused", [](FakeCalls& f) { f.Dismount = ERROR_ACCESS_DENIED; }, false, ErrorKind::Busy,
       kEjectBusyMessage, plus(kUpToTheDevice, {"flush", "lock", "dismount", "unlock", "close"})},
      {"the volume in use",
       [](FakeCalls& f) { f.Open = ERROR_SHARING_VIOLATION; },
       false,
       ErrorKind::Busy,
       kEjectBusyMessage,
       {"open E"}},
      {"no right to open the volume",
       [](FakeCalls& f) { f.Open = ERROR_ACCESS_DENIED; },
       false,
       ErrorKind::Refused,
       kEjectNotAllowedMessage,
       {"open E"}},
      {"nothing removable above the disk",
       [](FakeCalls& f) {
         // The walk goes 20, 30, 40, finds no parent above 40 and then asks the disk itself, which
         // is not removable either. The volume is closed without a flush or a lock.
         for (auto& [id, node] : f.Nodes) node.Facts = {};
       },
       false, ErrorKind::InvalidInput, notEjectable, plus(kUpToTheDevice, {"close"})},
      {"only the disk itself removable",
       [](FakeCalls& f) {
         // The disk keeps its status bit and is reached as the fallback once no parent qualifies.
         for (auto& [id, node] : f.Nodes)
           if (id != kDisk) node.Facts = {};
       },
       true,
       {},
       "",
       plus(kOffline, {"eject 10"})},
      {"no disk with the volume's number", [](FakeCalls& f) { f.Find = ERROR_NOT_FOUND; }, false,
       ErrorKind::InvalidInput, notEjectable, plus(kUpToTheDevice, {"close"})},
      {"a volume on no disk",
       [](FakeCalls& f) { f.Number = ERROR_INVALID_FUNCTION; },
       false,
       ErrorKind::InvalidInput,
       notEjectable,
       {"open E", "number", "close"}},
      {"a volume on an optical drive",
       [](FakeCalls& f) { f.Disk.DeviceType = FILE_DEVICE_CD_ROM; },
       false,
       ErrorKind::InvalidInput,
       notEjectable,
       {"open E", "number", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto calls = std::make_shared<FakeCalls>();
    c.setup(*calls);
    // The ejector is a temporary, destroyed at the end of this statement; that joins the steps'
    // threads, so the log read next is complete.
    Status s = newVolumeStickEjector(calls, quickLimits())->eject("E:\\");
    EXPECT_EQ(calls->calls(), c.log);
    if (c.ejected) {
      EXPECT_TRUE(s) << s.error().Message;
      continue;
    }
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, c.kind);
    EXPECT_EQ(s.error().Message, c.message);
  }
}

// After a hanging dismount the lock is still given up, by a step of its own, so "unlock" follows.
// "close" is missing after flush and dismount because the hanging step still holds the volume.
TEST(VolumeEjector, ACallThatNeverAnswersEndsTheEjectThere) {
  EjectLimits limits = quickLimits();
  // Long enough for every call that answers, however busy the machine.
  limits.Flush = limits.Step = std::chrono::seconds(1);
  const struct {
    const char* hangIn;
    Log log;
  } cases[] = {
      {"open E", {"open E"}},
      {"flush", plus(kUpToTheDevice, {"flush"})},
      {"dismount", plus(kUpToTheDevice, {"flush", "lock", "dismount", "unlock"})},
      {"eject 20", plus(kOffline, {"eject 20"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hangIn);
    auto calls = std::make_shared<FakeCalls>();
    calls->HangIn = c.hangIn;
    std::unique_ptr<StickEjector> ejector = newVolumeStickEjector(calls, limits);
    Status s = ejector->eject("E:\\");
    // Copied before letGo(), since the released step may then drop the volume and add a "close".
    // The checks wait until the ejector is gone: an ASSERT that returned earlier would leave its
    // destructor joining a thread that never ends.
    const Log seen = calls->calls();
    calls->letGo();
    ejector.reset();  // joins the step's thread, which ends now that the call answers
    ASSERT_FALSE(s) << "an eject without an answer is no success";
    EXPECT_EQ(s.error().Message, ejectNoAnswerMessage("Windows"));
    EXPECT_EQ(seen, c.log) << "nothing after the call that hangs";
  }
}

// The empty log shows that a wrong path is turned down before any system call. "1:\" fails on the
// digit and "EE:\" on its length of four.
TEST(VolumeEjector, OnlyADriveRootIsEjected) {
  for (const char* root : {"", "E:\\grandMA3", "\\\\server\\share\\", "1:\\", "EE:\\", "/media/anna/STICK"}) {
    SCOPED_TRACE(root);
    auto calls = std::make_shared<FakeCalls>();
    Status s = newVolumeStickEjector(calls, quickLimits())->eject(root);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, ErrorKind::InvalidInput);
    EXPECT_EQ(s.error().Message, notEjectableMessage(root));
    EXPECT_TRUE(calls->calls().empty());
  }
  auto calls = std::make_shared<FakeCalls>();
  // A root without a backslash and in lower case is accepted, and the letter is passed on in upper
  // case.
  EXPECT_TRUE(newVolumeStickEjector(calls, quickLimits())->eject("f:"));
  EXPECT_EQ(calls->calls().at(0), "open F");
}

// The real calls: a drive letter nobody uses is a stick that is gone, asked without a hang.
TEST(SystemStickEjector, AFreeDriveLetterIsAStickThatIsGone) {
  const DWORD used = ::GetLogicalDrives();
  char letter = 0;
  // Bit 0 stands for A, so Z is bit 25. The search runs down from Z, stops at the first free
  // letter and leaves out A to C.
  for (char l = 'Z'; l >= 'D' && !letter; --l)
    if (!(used & (1u << (l - 'A')))) letter = l;
  ASSERT_NE(letter, 0) << "every letter in use";
  Status s = newSystemStickEjector("")->eject(std::string(1, letter) + ":\\");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::NotFound) << s.error().Message;
  EXPECT_EQ(s.error().Message, kEjectGoneMessage);
}

}  // namespace
}  // namespace pultwacht
