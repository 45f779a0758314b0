// Writing to an open file descriptor: the one loop that writes a whole buffer, restarting
// after signals and short writes. POSIX; used by the files we write ourselves.
// Safe from any thread (the descriptor belongs to the caller).
#pragma once

#include <string>
#include <string_view>

namespace pultwacht {

// Writes all of `bytes` to `fd`. Returns 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view bytes);

// Creates `path` afresh, so that nothing that already stood at the name is ever opened:
// whatever is there goes first (unlink removes a link itself, never what it points at, and
// a FIFO or hard link is dropped without being opened), then O_CREAT|O_EXCL|O_NOFOLLOW
// makes sure the file opened is the one made here, and fstat that it is a regular file
// with one name. A racer who puts something back in between costs one more round; a
// second loss is an error, not a loop. The file is open for reading and writing.
enum class FreshFile { Created, FolderInTheWay, ChangedFromOutside, Failed };
struct FreshFileResult {
  FreshFile Outcome = FreshFile::Failed;
  int Fd = -1;     // with Created
  int Errno = 0;   // with FolderInTheWay and Failed
};
FreshFileResult createFreshFile(const std::string& path, int mode);

// A rename or a new file is only durable once the folder holding its entry is on the disk:
// flushes the folder that holds `path`. Best effort: some file systems cannot flush a
// folder, and the file itself is safe by then.
void syncFolderOf(const std::string& path);

}  // namespace pultwacht
