/*
 * Tells links by the handle first, by the name second.
 */
#include "util/reparse_win.h"

#include <windows.h>

namespace pultwacht {

bool seenAsLink(uint32_t attributes, uint32_t tag, uint32_t nameAttributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return tag == 0 || IsReparseTagNameSurrogate(tag);
  // kUnknownAttributes has the reparse bit set too, so it is ruled out first.
  return nameAttributes != kUnknownAttributes && (nameAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace pultwacht
