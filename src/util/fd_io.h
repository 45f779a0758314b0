// Writing to an open file descriptor: the one loop that writes a whole buffer, restarting
// after signals and short writes. POSIX; used by the files we write ourselves.
// Safe from any thread (the descriptor belongs to the caller).
#pragma once

#include <string_view>

namespace pultwacht {

// Writes all of `bytes` to `fd`. Returns 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view bytes);

}  // namespace pultwacht
