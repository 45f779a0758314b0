// A file system that works like the real one until a test tells it to misbehave: writes
// go through in pieces of at most MaxWrite bytes (the short writes a pipe, a signal or a
// network file system produce), and once FailAfter bytes have been written in total, the
// next write fails with FailCode (ENOSPC: the disk is full). Far easier than filling a
// real disk, which needs a private mount and root.
//
// Hand it to a writer that takes a FileSystem (writeFileAtomic, PartFile::create). One
// test thread uses it; the files it makes must not outlive it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "util/file_system.h"

namespace pultwacht {

class FaultyFiles final : public FileSystem {
 public:
  size_t MaxWrite = std::numeric_limits<size_t>::max();
  int64_t FailAfter = -1;  // -1: never
  int FailCode = ENOSPC;

  // What the writers did through it.
  int64_t Written = 0;  // bytes that went through
  int WriteCalls = 0;   // writeSome calls, the failed one included

  Expected<File> createExclusive(const std::string& path, Access access) override;
  Expected<File> createFresh(const std::string& path, Access access) override;
  Status renameOver(const std::string& from, const std::string& to) override;
  Status removeName(const std::string& path) override;
  Expected<FileFacts> examine(const std::string& path) override;
  void syncFolderOf(const std::string& path) override;

 private:
  File wrap(File real);
};

}  // namespace pultwacht
