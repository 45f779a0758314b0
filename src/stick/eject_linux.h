// The Linux ejector's time limits, and the ejector built with limits of a caller's choice
// (eject_linux.cpp): a test makes udisks2's stand-in hang and must not wait a minute.
//
// Threading: as StickEjector (eject.h).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "stick/eject.h"

namespace pultwacht {

// How long each step of an eject waits for udisks2 before it gives up. Connecting and
// listing are quick on any working system. The unmount writes out what the system still
// holds for the stick; the unpacking flushed its files before it said it was done, so what
// is left is small, and a service silent for a minute is not coming back. Powering off is
// quick again.
struct UdisksLimits {
  std::chrono::milliseconds Connect{10'000};
  std::chrono::milliseconds List{20'000};
  std::chrono::milliseconds Unmount{60'000};
  std::chrono::milliseconds PowerOff{30'000};
};

// The udisks2 ejector on the bus at `busAddress` (empty: none, NotConfigured), with
// `limits`. newSystemStickEjector gives it UdisksLimits{}.
//
// An unmount without an answer within its limit fails with ErrorKind::Generic and
// "udisks2 antwortet nicht; der Stick wurde nicht ausgeworfen."; a power-off without one
// is given up in silence, as a failed one is: the file system is off the stick by then.
std::unique_ptr<StickEjector> newUdisksEjector(const std::string& busAddress, const UdisksLimits& limits);

}  // namespace pultwacht
