// What the head of an answer to one of a download's requests means for its part file: the
// rest of the part, a whole file, an answer that does not fit the part, or an error status.
// The status decides first; a 206 to a request for the rest then has to show, in its
// Content-Range, Content-Length, content coding and validator, that it is the rest of the
// very file the part began.
//
// A value without shared state: safe from any thread, each object from one at a time.
#pragma once

#include <cstdint>
#include <optional>

#include "download/resume_note.h"
#include "util/http.h"

namespace pultwacht {

enum class HeadMeaning {
  Rest,     // a 206 with the rest of the part's file: the body goes on at the part's end
  NotRest,  // a 206 or 416 to a request for the rest that does not fit: ask again for the whole
  Whole,    // a 200: the whole file, whatever the reason, which replaces any part
  Refused,  // any other status: an error answer
};

// Reads the heads of the answers to one request: one for the whole file, or one for the
// bytes from `have` on of the file `note` describes, sent with If-Range and the note's
// validator.
class HeadReader {
 public:
  static HeadReader forWhole() { return HeadReader(); }
  static HeadReader forRest(int64_t have, ResumeNote note) { return HeadReader(Part{have, std::move(note)}); }

  HeadMeaning meaning(const HttpHead& head) const;

 private:
  struct Part {
    int64_t Have = 0;
    ResumeNote Note;
  };
  HeadReader() = default;
  explicit HeadReader(Part part) : part_(std::move(part)) {}

  bool continuesPart(const HttpHead& head) const;

  std::optional<Part> part_;  // nullopt for a request for the whole file
};

}  // namespace pultwacht
