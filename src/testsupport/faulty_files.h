// A file system that works like the real one until a test tells it to misbehave: writes
// go through in pieces of at most MaxWrite bytes (the short writes a pipe, a signal or a
// network file system produce), and once FailAfter bytes have been written in total, the
// next write fails with FailCode (ENOSPC: the disk is full). Far easier than filling a
// real disk, which needs a private mount and root. Files read back through openUncached
// can come back with one byte changed, as from a stick that stores or returns bad data.
//
// Hand it to a writer that takes a FileSystem (writeFileAtomic, PartFile::create, the
// stick's unpacking). One test thread uses it; the files it makes must not outlive it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "util/file_system.h"

namespace pultwacht {

class FaultyFiles final : public FileSystem {
 public:
  size_t MaxWrite = std::numeric_limits<size_t>::max();
  int64_t FailAfter = -1;  // -1: never
  int FailCode = ENOSPC;

  // A read through openUncached of the file named ChangedName (the name in its folder)
  // hands out the byte at ChangedAt with its lowest bit flipped; the file itself stays.
  std::string ChangedName;
  int64_t ChangedAt = -1;  // -1: no change

  // What the writers did through it.
  int64_t Written = 0;  // bytes that went through
  int WriteCalls = 0;   // writeSome calls, the failed one included
  // The names openUncached opened, in order.
  std::vector<std::string> ReadBack;

  Expected<File> createExclusive(const std::string& path, Access access) override;
  Expected<File> createFresh(const std::string& path, Access access) override;
  Status renameOver(const std::string& from, const std::string& to) override;
  Status removeName(const std::string& path) override;
  Expected<FileFacts> examine(const std::string& path) override;
  void syncFolderOf(const std::string& path) override;
  Expected<File> openUncached(const Folder& folder, const std::string& name) override;

 private:
  File wrap(File real, int64_t changedAt = -1);
};

}  // namespace pultwacht
