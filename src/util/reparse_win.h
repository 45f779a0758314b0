// How the Windows half of the file seam tells a link (a symbolic link or a junction) from
// what it leads to, as a pure function of what the system shows for a name and for the
// handle opened on it, so that tests can hand it what no system at hand shows them.
//
// Windows: a handle opened with FILE_FLAG_OPEN_REPARSE_POINT is the reparse point itself and
// names its tag; a link is a name-surrogate tag, other reparse points (deduplicated or cloud
// files) are the file itself. Wine 8 makes no reparse points (its junctions and symbolic
// links fail or make nothing) but shows a Linux link to a folder through the handle as the
// folder it leads to, without a tag, and marks only the name's own attributes (and a folder
// listing's) as a reparse point, with the tag 0, which no Windows reparse point has.
//
// Threading: pure.
#pragma once

#include <cstdint>

namespace pultwacht {

// GetFileAttributesW's answer when it has none: the name's attributes are not known.
inline constexpr uint32_t kUnknownAttributes = 0xFFFFFFFF;

// Whether the name is a link. `attributes` and `tag`: what the handle opened on the name
// without following it shows (FileAttributeTagInfo), or a folder listing's entry;
// `nameAttributes`: the name's own attributes (GetFileAttributesW), or kUnknownAttributes.
// A name that shows a reparse point where its handle shows none was gone through: the
// handle is on what the name leads to.
bool seenAsLink(uint32_t attributes, uint32_t tag, uint32_t nameAttributes = kUnknownAttributes);

}  // namespace pultwacht
