// A stand-in for the drive listing in tests: lists the drives the test put in Drives, as
// they are at the moment of the call, so a test can plug and pull sticks between calls.
//
// listSticks may run on any thread; the test changes Drives only while no call is running.
#pragma once

#include <vector>

#include "stick/drives.h"

namespace pultwacht::testkit {

class FakeDriveLister final : public DriveLister {
 public:
  std::vector<Drive> listSticks() const override { return Drives; }

  std::vector<Drive> Drives;
};

}  // namespace pultwacht::testkit
