// The udisks2 ejector against a stand-in of udisks2 (tools/fake-udisks/fake_udisks.py) on
// a private bus of this test's own: a dbus-daemon listening in a fresh folder, so the
// system bus is never asked.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stick/eject.h"
#include "stick/eject_linux.h"
#include "testsupport/test_paths.h"
#include "util/json.h"

namespace pultwacht {
namespace {

// Prefixes of the object paths in the expected calls. kUnmount and kPowerOff append a name from
// the scenario and are compared as exact text, so "sdb1" has to come out as "Unmount
// /org/freedesktop/UDisks2/block_devices/sdb1".
constexpr const char* kBlocks = "/org/freedesktop/UDisks2/block_devices/";
constexpr const char* kDrives = "/org/freedesktop/UDisks2/drives/";

// A child process whose standard output the test reads, killed and reaped when it goes.
// `quiet`: its standard error goes nowhere (dbus-daemon's notes about its file limit).
class Child {
 public:
  // argv[0] must be a full path, since execv does not search PATH. When the pipe or the fork
  // fails, pid_ stays at or becomes -1; nothing is thrown, and firstLine then gives "".
  explicit Child(std::vector<std::string> argv, bool quiet = false) {
    int out[2];
    // Close-on-exec keeps the pipe out of the programs started here and later. The copy dup2 puts
    // on standard output does not carry the flag, so it is the one end the child's program keeps.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    // execv wants writable pointers ended by a null. They point into argv, which is taken by value
    // and so lives through the constructor, and they are gathered before the fork, so that the
    // child allocates nothing between fork and exec.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      // If /dev/null cannot be opened, the child keeps the test's standard error: noisier, but no
      // reason to stop.
      if (quiet) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
      }
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has given up its write end, so a child that exits without a line, as after a
    // failed execv, ends the stream and firstLine returns at once instead of waiting out its
    // minute.
    out_ = out[0];
  }
  // The test for pid_ > 0 matters: kill with -1 would signal every process this user may signal.
  // SIGKILL cannot be caught, so the waitpid after it does not hang on a child that ignores
  // signals.
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Two copies would kill the same process and close the same descriptor twice, by then perhaps
  // one that belongs to something else.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The first line it writes, without its line feed; "" when it wrote none within a
  // generous minute (a guard against a hang, not a measure of speed).
  std::string firstLine() {
    std::string line;
    char c = 0;
    // Reads byte by byte, so nothing behind the line feed is taken from the pipe. The wait starts
    // anew with each byte.
    while (pid_ > 0 && out_ >= 0) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 60'000) <= 0 || ::read(out_, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    // After a timeout, an error or the end of the stream, c still holds the last byte read, so an
    // unfinished line is dropped: "REA" and then an exit gives "", not "REA".
    return c == '\n' ? line : std::string();
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A private bus with the stand-in on it, serving `scenario`.
class PrivateUdisks {
 public:
  // Failures are not reported here: they leave address_ empty or ready_ false, and each test has
  // to assert on that. Without the service ready_ stays false although the bus runs, so such a
  // test asks address() instead.
  explicit PrivateUdisks(const Json& scenario, bool withService = true) {
    char dir[] = "/tmp/pultwacht-bus-XXXXXX";  // short: a socket path has at most 107 bytes
    // mkdtemp writes the final name over the X's in dir itself, so dir must be a writable array
    // and is copied to dir_ only afterwards.
    if (!::mkdtemp(dir)) return;
    dir_ = dir;
    std::ofstream(dir_ + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << dir_
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    std::ofstream(dir_ + "/scenario.json") << scenario.dump();
    // --nofork keeps the bus in the process whose id Child holds, so killing that process ends the
    // bus. --print-address=1 sends the address to standard output, which is Child's pipe.
    bus_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork",
                                 "--nopidfile", "--print-address=1"},
        /*quiet=*/true);
    // With unix:dir= the daemon picks the socket's name itself, so the address is known only from
    // what it prints.
    address_ = bus_->firstLine();
    if (address_.empty() || !withService) return;
    service_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/python3", PULTWACHT_FAKE_UDISKS_PATH, "--address", address_,
                                 "--scenario", dir_ + "/scenario.json", "--log", log()});
    ready_ = service_->firstLine() == "READY";
  }
  ~PrivateUdisks() {
    service_.reset();
    bus_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  const std::string& address() const { return address_; }
  bool ready() const { return ready_; }
  std::string log() const { return dir_ + "/calls.log"; }
  // The methods called, each as "Method /object/path".
  std::vector<std::string> calls() const {
    // Cuts each log line at its second space, so "Unmount /a/b more" becomes "Unmount /a/b". A
    // line without a second space is kept whole, since find then gives npos. A log that does not
    // exist gives an empty list.
    std::vector<std::string> out;
    std::ifstream in(log());
    for (std::string line; std::getline(in, line);)
      out.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
    return out;
  }

 private:
  std::string dir_;
  std::unique_ptr<Child> bus_;
  std::unique_ptr<Child> service_;
  std::string address_;
  bool ready_ = false;
};

// One block device of a scenario. An empty `drive` leaves the key out altogether; otherwise it
// must be the name of a drive in the same scenario.
Json block(const std::string& name, std::vector<std::string> mountPoints, const std::string& drive) {
  Json b{{"name", name}, {"mountPoints", mountPoints}};
  if (!drive.empty()) b["drive"] = drive;
  return b;
}

// One eject from start to end: what the bus offers, which root is asked for, the answer and the
// calls it may cause.
struct Case {
  const char* name;
  Json blocks;
  Json drives;
  std::string root;
  // The eject's answer: Generic with "" means success.
  ErrorKind kind;
  // Compared word for word. When it is empty, `kind` is not looked at.
  std::string message;
  std::vector<std::string> calls;  // after GetManagedObjects
};

// The Ö takes two bytes in UTF-8, seven bytes for the six letters of GRÖSSE, so the path also has
// to survive JSON and the bus as more than plain ASCII.
const std::string kRoot = "/media/anna/GRÖSSE";
const std::string kUnmount = std::string("Unmount ") + kBlocks + "sdb1";
const std::string kPowerOff = std::string("PowerOff ") + kDrives + "Stick_1";

// Returns the whole list of drives, ready for a scenario, whereas block() returns a single entry
// that the caller wraps. The name is fixed and has to agree with kPowerOff and with the drive
// named in block().
Json drive(bool canPowerOff, const char* powerOffError = nullptr) {
  Json d{{"name", "Stick_1"}, {"canPowerOff", canPowerOff}};
  if (powerOffError) d["powerOffError"] = powerOffError;
  return Json::array({d});
}

// Takes its block by value, so the error lands in a copy and the `stick` shared by the rows stays
// without one.
Json withError(Json b, const char* error) {
  b["unmountError"] = error;
  return Json::array({b});
}

TEST(UdisksEjector, AgainstTheStandIn) {
  const Json stick = block("sdb1", {kRoot}, "Stick_1");
  const Json noDrives = Json::array();
  // Power-off is expected only after a successful unmount, when the drive can do it and none of
  // its other partitions is mounted: with sdb2 still in use the calls end at Unmount. Roots match
  // as whole paths: "GRÖSSE//" finds the mount point "GRÖSSE", while "GRÖSSE2" is not found for
  // it, and then nothing but the listing is called.
  const Case cases[] = {
      {"unmounted, then powered off",
       Json::array({stick}),
       drive(true),
       kRoot,
       ErrorKind::Generic,
       "",
       {kUnmount, kPowerOff}},
      {"the root spelled otherwise, among other mount points",
       Json::array({block("sdb1", {"/mnt/elsewhere", kRoot}, "Stick_1"), block("sda1", {"/"}, "")}),
       drive(true),
       kRoot + "//",
       ErrorKind::Generic,
       "",
       {kUnmount, kPowerOff}},
      {"a drive that cannot power off",
       Json::array({stick}),
       drive(false),
       kRoot,
       ErrorKind::Generic,
       "",
       {kUnmount}},
      {"a power-off that fails after the unmount",
       Json::array({stick}),
       drive(true, "org.freedesktop.UDisks2.Error.Failed"),
       kRoot,
       ErrorKind::Generic,
       "",
       {kUnmount, kPowerOff}},
      {"another partition of the drive still mounted",
       Json::array({stick, block("sdb2", {"/media/anna/ZWEI"}, "Stick_1")}),
       drive(true),
       kRoot,
       ErrorKind::Generic,
       "",
       {kUnmount}},
      {"a block device without a drive",
       Json::array({block("sdb1", {kRoot}, "")}),
       noDrives,
       kRoot,
       ErrorKind::Generic,
       "",
       {kUnmount}},
      {"a file still open",
       withError(stick, "org.freedesktop.UDisks2.Error.DeviceBusy"),
       drive(true),
       kRoot,
       ErrorKind::Busy,
       kEjectBusyMessage,
       {kUnmount}},
      {"gone meanwhile",
       withError(stick, "org.freedesktop.DBus.Error.UnknownObject"),
       drive(true),
       kRoot,
       ErrorKind::NotFound,
       kEjectGoneMessage,
       {kUnmount}},
      {"unmounted by someone else meanwhile",
       withError(stick, "org.freedesktop.UDisks2.Error.NotMounted"),
       drive(true),
       kRoot,
       ErrorKind::NotFound,
       kEjectGoneMessage,
       {kUnmount}},
      {"not allowed",
       withError(stick, "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"),
       drive(true),
       kRoot,
       ErrorKind::Refused,
       "Das System erlaubt nicht, diesen Stick auszuwerfen.",
       {kUnmount}},
      {"another error, named",
       withError(stick, "org.freedesktop.UDisks2.Error.Failed"),
       drive(true),
       kRoot,
       ErrorKind::Generic,
       "Der Stick konnte nicht ausgeworfen werden (org.freedesktop.UDisks2.Error.Failed).",
       {kUnmount}},
      {"a folder that is no mount point",
       Json::array({stick}),
       drive(true),
       kRoot + "/grandMA3",
       ErrorKind::InvalidInput,
       "Unter " + kRoot + "/grandMA3 ist kein Stick eingehängt, den das System auswerfen kann.",
       {}},
      {"a mount point that only starts like the root",
       Json::array({block("sdb1", {kRoot + "2"}, "Stick_1")}),
       drive(true),
       kRoot,
       ErrorKind::InvalidInput,
       "Unter " + kRoot + " ist kein Stick eingehängt, den das System auswerfen kann.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateUdisks udisks(Json{{"blocks", c.blocks}, {"drives", c.drives}});
    ASSERT_TRUE(udisks.ready()) << "the private bus or the stand-in did not start (dbus, python3-gi)";
    Status s = newSystemStickEjector(udisks.address())->eject(c.root);
    if (c.message.empty()) {
      EXPECT_TRUE(s) << s.error().Message;
    } else {
      // ASSERT, because error() is read next; a failure here leaves the whole test, not just this
      // row.
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Kind, c.kind);
      EXPECT_EQ(s.error().Message, c.message);
    }
    // Each row starts with one listing, even where nothing is ejected. The full list is compared
    // in order, so an extra call or a power-off ahead of the unmount fails too.
    std::vector<std::string> expected{"GetManagedObjects /org/freedesktop/UDisks2"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(udisks.calls(), expected);
  }
}

// A udisks2 that never answers holds the eject only as long as the step's limit (here made
// short; a minute for the unmount, half a minute for the power-off otherwise): a silent
// unmount fails with nothing ejected, a silent power-off comes after the unmount and so
// is no failure.
TEST(UdisksEjector, AServiceThatNeverAnswersIsGivenUpAfterTheStepsLimit) {
  // Connect and List keep their defaults, since both steps are meant to succeed. The short limits
  // also hold for the unmount that is answered in the second row.
  UdisksLimits limits;
  limits.Unmount = std::chrono::milliseconds(300);
  limits.PowerOff = std::chrono::milliseconds(300);
  Json hangingUnmount = block("sdb1", {kRoot}, "Stick_1");
  hangingUnmount["unmountHangs"] = true;
  Json hangingPowerOff = drive(true);
  hangingPowerOff[0]["powerOffHangs"] = true;
  // The call that hangs is still among the expected ones: it was sent, only its answer is missing.
  const Case cases[] = {
      {"the unmount",
       Json::array({hangingUnmount}),
       drive(true),
       kRoot,
       ErrorKind::Generic,
       "udisks2 antwortet nicht; der Stick wurde nicht ausgeworfen.",
       {kUnmount}},
      {"the power-off",
       Json::array({block("sdb1", {kRoot}, "Stick_1")}),
       hangingPowerOff,
       kRoot,
       ErrorKind::Generic,
       "",
       {kUnmount, kPowerOff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateUdisks udisks(Json{{"blocks", c.blocks}, {"drives", c.drives}});
    ASSERT_TRUE(udisks.ready());
    Status s = newUdisksEjector(udisks.address(), limits)->eject(c.root);
    if (c.message.empty()) {
      EXPECT_TRUE(s) << s.error().Message;
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Kind, c.kind);
      EXPECT_EQ(s.error().Message, c.message);
    }
    std::vector<std::string> expected{"GetManagedObjects /org/freedesktop/UDisks2"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(udisks.calls(), expected);
  }
}

// Twice in a row on one stick: the second finds nothing mounted there any more, as after a
// real unmount, and changes nothing.
TEST(UdisksEjector, AStickEjectedOnceIsNotFoundAgain) {
  // The drive cannot power off, which keeps the first eject to a listing and an unmount. The
  // second eject lists anew instead of remembering, finds no mount point and stops there:
  // InvalidInput, unlike the NotFound of a stick that vanishes between listing and unmount.
  PrivateUdisks udisks(
      Json{{"blocks", Json::array({block("sdb1", {kRoot}, "Stick_1")})}, {"drives", drive(false)}});
  ASSERT_TRUE(udisks.ready());
  const std::unique_ptr<StickEjector> ejector = newSystemStickEjector(udisks.address());
  ASSERT_TRUE(ejector->eject(kRoot));
  Status again = ejector->eject(kRoot);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Kind, ErrorKind::InvalidInput);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(udisks.calls(), (std::vector<std::string>{"GetManagedObjects /org/freedesktop/UDisks2", kUnmount,
                                                      "GetManagedObjects /org/freedesktop/UDisks2"}));
}

TEST(UdisksEjector, NoUdisksOnTheBusOrNoBusAtAll) {
  PrivateUdisks empty(Json::object(), /*withService=*/false);
  ASSERT_FALSE(empty.address().empty()) << "the private bus did not start";
  const std::string missingSocket = "unix:path=/tmp/pultwacht-no-such-bus-" + std::to_string(::getpid());
  // Three ways to have no udisks2: a bus on which nobody offers it, a socket path that does not
  // exist, and no address at all. All must give the same kind of error.
  for (const std::string& address : {empty.address(), missingSocket, std::string()}) {
    SCOPED_TRACE(address);
    Status s = newSystemStickEjector(address)->eject(kRoot);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, ErrorKind::NotConfigured);
    EXPECT_NE(s.error().Message.find("udisks2 ist auf diesem System nicht erreichbar"), std::string::npos)
        << s.error().Message;
  }
}

// A socket that takes the connection and never says a word: the eject gives up after its
// time limit for connecting, instead of hanging with the page waiting for it.
TEST(UdisksEjector, ABusThatNeverAnswersIsGivenUp) {
  char dir[] = "/tmp/pultwacht-mute-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/bus";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zeroed and one byte is left out of the copy, so sun_path always ends in a null. The
  // path has 30 bytes here, well within the limit.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  // Listening without ever accepting is enough: the kernel queues the connection, so connecting
  // succeeds and the silence begins afterwards. A missing socket would be refused at once and
  // would not test the limit.
  ASSERT_EQ(::listen(fd, 4), 0);

  // Uses the default limits, so this test takes about the ten seconds of UdisksLimits::Connect.
  Status s = newSystemStickEjector("unix:path=" + path)->eject(kRoot);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message, "udisks2 antwortet nicht; der Stick wurde nicht ausgeworfen.");
  ::close(fd);
  // Closing the descriptor leaves the socket's file behind; it goes with the folder.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pultwacht
