// The stick job's events, published through the kernel as FeatureEvents: the steps on the
// chosen stick, the unpacking's progress and the job's end, with their page form and
// their lines on the terminal.
//
// Plain values; safe to copy between threads. The functions are pure, except that
// printOnTerminal writes to the printer it is given (on the job's thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/feature_event.h"
#include "app/view.h"

namespace pultwacht {

// The stick job has reached a step on the chosen stick: "extract" while unpacking,
// "flush" while the written data goes out to the stick, "check" while every file is read
// back from the stick and compared with the archive.
struct StickStep {
  std::string Key;
  std::string Step;
  std::string Stick;  // the stick's display name
};

// Bytes unpacked onto the stick so far and in all ("extract"), or read back from it
// ("check").
struct StickProgress {
  std::string Key;
  int64_t Done = 0;
  int64_t Total = 0;
  std::string Step = "extract";
};

// The stick job has ended: its messages (never null for the page), the view, and on
// success the completion message.
struct StickEnded {
  std::vector<std::string> Errors;
  std::optional<View> NewView;
  std::optional<std::string> Completion;
};

// "onStick", "onStickProgress" and "onDone".
std::optional<PageEvent> pageEventOf(const StickStep& e);
std::optional<PageEvent> pageEventOf(const StickProgress& e);
std::optional<PageEvent> pageEventOf(const StickEnded& e);

// "Entpacke auf <stick> …", "Schreibe die Daten auf <stick> …" and "Prüfe die Daten auf
// <stick> …"; the progress bar; the end with the job's messages and its completion
// message. The command line's part of the slice, so they live in stick_command.cpp.
void printOnTerminal(const StickStep& e, JobPrinter& printer);
void printOnTerminal(const StickProgress& e, JobPrinter& printer);
void printOnTerminal(const StickEnded& e, JobPrinter& printer);

}  // namespace pultwacht
