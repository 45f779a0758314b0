// The processes the installer deals with: running copies of the installed program that must
// end before their files are replaced, the program started once it is installed, the removal
// that runs after the uninstalling process has gone, and short helper programs.
//
// A small portable face over the system (processes_linux.cpp, processes_win.cpp). The
// functions share no state and may be called from any thread; none leaves a child behind
// unreaped.
//
// On Windows: a copy is matched by the identity of its image file (volume and file index,
// QueryFullProcessImageNameW) and the user of its token, asked to close with WM_CLOSE to its
// windows and then ended with TerminateProcess; paths are ";"-separated in a search path;
// a program that cannot be started gives -1 from runBounded; the delayed removal is a hidden
// cmd.exe that waits with ping and runs in the paths' common folder, naming them relative to
// it: those relative names must be plain (letters, digits, blanks, ".", "-", "_"), else
// ErrorKind::InvalidInput and nothing starts, so no name can change the script.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "util/error.h"

namespace pultwacht {

// Ends every process of this user (same real user id) that runs the file at `program`,
// except the calling process. The file is taken as it stands at that name, never followed:
// when a link or anything but a regular file is there, nothing is ended. A process matches
// when the file it was started from is that very file (same device and inode), whatever
// path it was started by. Each is asked to end (SIGTERM), given about one and a half
// seconds, then killed; the call returns once they have ended, or gave no sign of it within
// a few more seconds. Processes are never matched by name, and are reached through a
// process handle taken before they are examined, so a process id reused in between is
// never hit. Returns how many ended.
int endOtherCopies(const std::string& program);

// Starts `program` without arguments in `workDir`, in a session of its own, with standard
// input from /dev/null and none of our other open files; it is not waited for and leaves no
// zombie behind. Fails when the program cannot be started (ErrorKind::FileSystem, "<program>:
// <reason>").
Status launchDetached(const std::string& program, const std::string& workDir);

// What the removal after an uninstall takes away, each by its name.
struct DelayedRemoval {
  std::vector<std::string> Files;    // files or links (a link goes itself); never a folder
  std::vector<std::string> Trees;    // folders with everything in them (a link there goes itself)
  std::vector<std::string> Folders;  // folders, in this order, each only when it is empty by then
};

// After `delay`, removes what `what` names, from a detached shell that outlives the caller:
//   sh -c 'sleep N; <script>' pultwacht-uninstall <#files> <#trees> <files…> <trees…> <folders…>
// The paths are the shell's arguments, never part of its script. Only absolute paths other
// than "/" are accepted (ErrorKind::InvalidInput otherwise, nothing started).
Status startDelayedRemoval(std::chrono::seconds delay, const DelayedRemoval& what);

// Runs argv (argv[0] a path) with no input and its output discarded, and waits at most
// `limit` for it to end; then it is killed. Returns its exit status, or -1 when it could not
// be started, was killed or did not end in time.
int runBounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// What runBoundedOutput saw: the exit status (-1 as for runBounded) and standard output.
struct BoundedOutput {
  int Status = -1;
  std::string Output;
};

// Runs argv like runBounded, with its standard output read into BoundedOutput::Output
// (standard error discarded). When more than `maxOutput` bytes come or `limit` passes, the
// program is killed: Status -1 and no output. The output counts once the program has ended,
// even when something it started still holds the pipe open. (The desktop's proxy is asked in
// such a child, main/desktop_proxy.cpp.)
BoundedOutput runBoundedOutput(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                               size_t maxOutput);

// The first executable regular file named `name` in the folders of `searchPath` (a PATH
// value, ":"-separated); relative and empty entries are skipped. Empty when there is none.
std::string findProgram(const std::string& name, const std::string& searchPath);

}  // namespace pultwacht
