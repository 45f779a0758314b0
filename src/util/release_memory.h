// Gives the memory the allocator holds free back to the system. The window idles for hours
// between checks; what a check or a download allocated on its threads and freed again
// would otherwise stay with the process (the allocator keeps one pool per thread).
//
// Safe from any thread; it takes the allocator's own locks, briefly.
#pragma once

namespace pultwacht {

void releaseFreeMemory();

}  // namespace pultwacht
