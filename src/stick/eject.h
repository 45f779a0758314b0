// Ejecting a stick: its file system is unmounted and, where the drive allows it, the drive
// is powered off, so the stick can be pulled without losing what the system still held
// back. On Linux through udisks2 on the system bus (eject_linux.cpp); on Windows through
// the volume's own calls and the configuration manager (eject_volume_win.h, eject_win.cpp).
//
// An eject that fails leaves the stick as it was: still mounted, its files untouched.
//
// Threading: an ejector holds only what it was built with and may be used from any thread,
// also by several at once. eject() blocks on the system's service (bounded by time-outs of
// seconds to minutes: unmounting writes out what is still cached), so the UI thread leaves
// it to a worker.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "stick/drives.h"
#include "util/error.h"

namespace pultwacht {

inline constexpr const char* kEjectedMessage = "Der Stick kann jetzt abgezogen werden.";
// The stick job's words for a stick that is no longer there (stick_job.h).
inline constexpr const char* kEjectGoneMessage = "Der Stick ist nicht mehr eingesteckt.";
// A file on the stick is still open (in this or another program): the system refuses to
// unmount it.
inline constexpr const char* kEjectBusyMessage =
    "Auf dem Stick ist noch eine Datei geöffnet. Bitte das Programm schließen, das sie benutzt, "
    "und dann noch einmal auswerfen.";
inline constexpr const char* kEjectTestFolderMessage =
    "Das ist ein Testordner, kein Stick; er kann nicht ausgeworfen werden.";
// The system refuses this user the eject.
inline constexpr const char* kEjectNotAllowedMessage = "Das System erlaubt nicht, diesen Stick auszuwerfen.";

// The words both systems use for the same outcome, in one place.
// Nothing at `root` that the system's service can eject (no such mount, not a removable
// drive).
std::string notEjectableMessage(const std::string& root);
// The service did not answer within its time limit (`service`: "udisks2", "Windows").
std::string ejectNoAnswerMessage(const std::string& service);
// Any other failure, with the system's name for it in brackets (empty: none).
std::string ejectFailedMessage(const std::string& detail);

class StickEjector {
 public:
  virtual ~StickEjector() = default;
  // Unmounts the file system mounted at `root` (a Drive's Root) and powers its drive off
  // where it can be. Errors: ErrorKind::Busy with kEjectBusyMessage when a file is open (on
  // Windows naming the program, when Windows names one); NotFound when nothing is mounted
  // there any more; NotConfigured when the system has no service that ejects; InvalidInput
  // when `root` is no stick the service knows; Refused when the system does not allow it.
  virtual Status eject(const std::string& root) const = 0;
};

// This system's ejector, or with `testSticks` not empty (the drive listing's stand-in
// folders) one that refuses with kEjectTestFolderMessage. `busAddress` (Linux): the D-Bus
// address where udisks2 is asked; empty for the system bus. Tests give a private bus.
std::unique_ptr<StickEjector> newStickEjector(const std::vector<std::string>& testSticks,
                                              const std::string& busAddress);

// The system's own ejector (eject_linux.cpp, eject_win.cpp).
std::unique_ptr<StickEjector> newSystemStickEjector(const std::string& busAddress);

// Ejects the stick at `root` after listing it afresh: a stick no longer listed gets
// kEjectGoneMessage (ErrorKind::NotFound) without asking the system. Blocks (see above).
Status ejectStick(const DriveLister& drives, const StickEjector& ejector, const std::string& root);

}  // namespace pultwacht
