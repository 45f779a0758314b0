#include "download/head_meaning.h"

#include "util/content_range.h"

namespace pultwacht {

HeadMeaning HeadReader::meaning(const HttpHead& head) const {
  if (part_) {
    if (head.Status == 206 && continuesPart(head)) return HeadMeaning::Rest;
    if (head.Status == 206 || head.Status == 416) return HeadMeaning::NotRest;
  }
  return head.Status == 200 ? HeadMeaning::Whole : HeadMeaning::Refused;
}

// Starting where the part ends, running to the end of a file of the noted length, with the
// noted validator, in the file's own bytes.
bool HeadReader::continuesPart(const HttpHead& head) const {
  const std::optional<ContentRange> range = parseContentRange(head.ContentRange);
  if (!range || range->First != part_->Have || range->Total != part_->Note.Total ||
      range->Last != range->Total - 1)
    return false;
  if (head.ContentLength >= 0 && head.ContentLength != range->Total - range->First) return false;
  if (!head.ContentEncoding.empty() && head.ContentEncoding != "identity") return false;
  // The tag where the note has one, else the date: the one If-Range was sent with.
  if (!part_->Note.ETag.empty()) return head.ETag == part_->Note.ETag;
  return head.LastModified == part_->Note.LastModified;
}

}  // namespace pultwacht
