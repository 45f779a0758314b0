#include "util/release_memory.h"

#include <malloc.h>

namespace pultwacht {

void releaseFreeMemory() {
  // The C runtime's heap: free blocks at its end go back to the system.
  ::_heapmin();
}

}  // namespace pultwacht
