// Writing to an open file descriptor: the one loop that writes a whole buffer, restarting
// after signals and short writes. POSIX; used by the files we write ourselves.
// Safe from any thread (the descriptor belongs to the caller).
#pragma once

#include <string>
#include <string_view>

namespace pultwacht {

// Writes all of `bytes` to `fd`. Returns 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view bytes);

// A rename or a new file is only durable once the folder holding its entry is on the disk:
// flushes the folder that holds `path`. Best effort: some file systems cannot flush a
// folder, and the file itself is safe by then.
void syncFolderOf(const std::string& path);

}  // namespace pultwacht
