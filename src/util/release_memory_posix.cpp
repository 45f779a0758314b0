#include "util/release_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pultwacht {

void releaseFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace pultwacht
