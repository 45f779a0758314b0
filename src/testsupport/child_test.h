// Test support: runs a named function of the test program in a second process, a fresh copy
// of the same program, for what needs a process of its own: a lock or a named mutex held by
// someone else, a second writer. The same on Linux (posix_spawn of the program's own file)
// and Windows (CreateProcessW of it); the child starts through test_main.cpp, with the same
// test home, and runs only the named function, no test.
//
//   PULTWACHT_CHILD(HoldLock) {                 // args: what the parent passed
//     auto lock = FileLock::acquire(args.at(0));
//     testkit::childSays(lock ? "holding" : "refused");
//     testkit::childWaitForParent();           // until the parent's finish() (or its end)
//     return 0;
//   }
//
//   TEST(FileLock, HeldByAnotherProcess) {
//     testkit::ChildTest child("HoldLock", {path});
//     ASSERT_EQ(child.readLine(), "holding");
//     EXPECT_FALSE(FileLock::acquire(path));   // held by the child
//     EXPECT_EQ(child.finish(), 0);
//   }
//
// The child talks back through its standard output (childSays, one line each); the parent
// reads those lines with readLine. A child that never ends is ended by its own watchdog
// after a time limit (exit code kChildTimedOut), so a fault that blocks fails the test
// instead of hanging it. A ChildTest belongs to the thread that made it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pultwacht::testkit {

using ChildMain = int (*)(const std::vector<std::string>& args);

// Exit code of a child that ran past its time limit, and of a name no function carries.
inline constexpr int kChildTimedOut = 124;
inline constexpr int kChildUnknown = 127;

// Registers a child function under its name; PULTWACHT_CHILD does it at start-up.
bool registerChild(const char* name, ChildMain body);

// Defines and registers a child function: int NAME(const std::vector<std::string>& args).
#define PULTWACHT_CHILD(name)                                                                                \
  static int name(const std::vector<std::string>& args);                                                     \
  [[maybe_unused]] static const bool name##_registered_ = ::pultwacht::testkit::registerChild(#name, &name); \
  static int name([[maybe_unused]] const std::vector<std::string>& args)

// In the child: one line to the parent (flushed at once).
void childSays(const std::string& line);
// In the child: blocks until the parent calls finish() or ends.
void childWaitForParent();

// Called by test_main before anything else: when the program was started as a child, runs
// the named function and returns its exit code; otherwise returns -1.
int runChildIfAsked(int argc, char** argv);

class ChildTest {
 public:
  // Starts the child; `seconds` is its time limit.
  explicit ChildTest(const std::string& name, const std::vector<std::string>& args = {}, int seconds = 60);
  // A child still running is killed and reaped.
  ~ChildTest();
  ChildTest(const ChildTest&) = delete;
  ChildTest& operator=(const ChildTest&) = delete;

  bool started() const;
  // The child's next line without its line end; "" when it ended (or closed its output)
  // without one.
  std::string readLine();
  // Tells the child to go on (closes its input), waits for its end and returns its exit
  // code; -1 when it could not be started or was killed by a signal.
  int finish();

  struct Process;  // the platform's handles
  struct ProcessEnd {
    void operator()(Process* p) const;  // kills and reaps a child still running
  };

 private:
  std::unique_ptr<Process, ProcessEnd> process_;
  std::string pending_;  // read from the child, not yet handed out
  bool ended_ = false;   // its output is at end
};

// The platform's half (child_test_posix.cpp, child_test_win.cpp).
namespace child_detail {
// Starts this program with `args`; nullptr when it could not be started.
ChildTest::Process* spawnSelf(const std::vector<std::string>& args);
// Up to `size` bytes of the child's output; 0 at its end.
size_t readOutput(ChildTest::Process& p, char* buf, size_t size);
// Closes the child's input (kills it first when `kill`), waits for its end and frees the
// handles; its exit code, or -1 after a signal. Frees `p`.
int closeAndWait(ChildTest::Process& p, bool kill);
// The program's arguments after its name, as UTF-8 (on Windows from the UTF-16 command
// line: main's argv is in the ANSI code page there).
std::vector<std::string> programArgs(int argc, char** argv);
void writeStdout(const std::string& bytes);
void waitForStdinEnd();
}  // namespace child_detail

}  // namespace pultwacht::testkit
