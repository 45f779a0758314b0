// Following a background job on the terminal: the command-line front ends start a job,
// print its events as they come (a progress bar redrawn in place on a terminal, plain
// lines otherwise) and wait for its end. Ctrl-C cancels the job like "Abbrechen". The
// kernel's job events are printed here; a feature's events print themselves through the
// JobPrinter face (feature_event.h).
//
// followJob runs on the command line's thread and blocks until the job has ended; the
// events arrive on the job's thread and are printed there, one at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace pultwacht {

enum class ProgressStyle { Bar, Lines };

// One progress report as the terminal shows it: a bar line (without the leading "\r") or
// a plain line.
std::string renderProgress(int64_t done, int64_t total, ProgressStyle style);

// Bar on a terminal, Lines otherwise.
ProgressStyle progressStyleFor(std::FILE* out);

enum class JobEnd { Finished, NotStarted, Interrupted };

struct JobOutcome {
  JobEnd End = JobEnd::Finished;
  std::vector<std::string> Errors;        // the job's messages, or why it did not start
  std::vector<std::string> Warnings;      // records that could not be saved
  std::optional<std::string> Completion;  // the job's closing message on success, if it has one
};

// Starts the job through `start` and prints its progress to `out` until it ends.
JobOutcome followJob(App& app, const std::function<Status()>& start, std::FILE* out, ProgressStyle style);

// Said after Ctrl-C when the job still ended without an error: everything was done.
inline constexpr const char* kInterruptTooLateMessage =
    "Strg+C kam zu spät, um etwas abzubrechen: Der Auftrag ist vollständig ausgeführt.";

// The exit status for an outcome, after printing its errors and warnings to `err`:
// 0 success, 1 failure, 130 interrupted (with kInterruptTooLateMessage, after the job's
// closing message, when the job ended without an error all the same).
int reportOutcome(const JobOutcome& outcome, std::FILE* err);

}  // namespace pultwacht
