// The stick job: the current grandMA3 stick software onto the stick the user picked,
// downloaded first when the download folder does not hold it yet.
//
// toStick runs on the UI thread (goToStick) or the command line's thread: it checks its
// preconditions, starts the job on App's job runner and returns at once. The job reports
// only through events (while downloading, the download job's JobStarted, JobProgress and
// RecordNotSaved through fetchJobFile; then the stick's own StickStep, StickProgress and
// exactly one StickEnded, stick_events.h). It shares the runner with the download jobs, so
// at most one job of either kind runs and "Abbrechen" stops it the same way. Across
// processes, one job per stick: the job holds a claim on the stick's root (stick_lock.h)
// from its start until just before StickEnded.
#pragma once

#include <string>

#include "app/app.h"
#include "stick/drives.h"
#include "stick/stick_lock.h"
#include "util/error.h"

namespace pultwacht {

inline constexpr const char* kStickGoneMessage = "Der Stick ist nicht mehr eingesteckt.";
inline constexpr const char* kStickBusyMessage = "Es läuft bereits ein Vorgang.";
inline constexpr const char* kStickPulledMessage = "Der Stick wurde abgezogen.";
inline constexpr const char* kStickDownloadCancelledMessage = "Abgebrochen.";
inline constexpr const char* kStickIncompleteMessage =
    "Abgebrochen. Die grandMA3 Software ist auf dem Stick unvollständig.";
// Cancelled while every file is read back from the stick and compared with the archive
// (the "check" step, which success waits for): all was written, not all was checked.
inline constexpr const char* kStickUncheckedMessage =
    "Abgebrochen. Die grandMA3 Software auf dem Stick wurde nicht fertig geprüft.";

// Starts the job for the stick at `root` (a Drive's Root). Success means only that it
// started. `drives` must outlive the job (it is the program's one lister). Refused with
// ErrorKind::Busy and kStickInUseMessage when another process writes to the stick.
Status toStick(App& app, const DriveLister& drives, const std::string& root);

}  // namespace pultwacht
