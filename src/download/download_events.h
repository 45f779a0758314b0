// The download slice's own event, published through the kernel as a FeatureEvent: a
// download continues a part file an earlier transfer left, with its page form and its
// line on the terminal.
//
// A plain value; safe to copy between threads. The functions are pure, except that
// printOnTerminal writes to the printer it is given (on the job's thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/feature_event.h"

namespace pultwacht {

// The running file of a job continues: From bytes of Total are there already, the rest
// is on its way. Comes after the file's JobStarted and before its first JobProgress.
struct DownloadResumed {
  std::string Key;
  int64_t From = 0;
  int64_t Total = 0;
};

// "onResume" with {key, done, total}.
std::optional<PageEvent> pageEventOf(const DownloadResumed& e);

// "Wird fortgesetzt ab 900,0 MiB von 1,0 GiB …": a size below 1 GiB in MiB, from there on
// in GiB, one decimal with a comma. The command line's part of the slice, so it lives in
// download_command.cpp.
std::string resumeLine(int64_t from, int64_t total);
void printOnTerminal(const DownloadResumed& e, JobPrinter& printer);

}  // namespace pultwacht
