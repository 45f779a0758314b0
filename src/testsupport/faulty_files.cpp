/*
 * Lays faults over the real file system: systemFiles() opens each file, and wrap puts it behind a
 * FileBackend that forwards to it, shortening or failing writes and altering one byte of what is
 * read. The backend keeps a reference to its FaultyFiles, so a test can change the write limits
 * while a file is open, and the files of one object share its byte budget and counters. The byte
 * to alter is fixed when the file is opened. Operations on names go straight through.
 */
#include "testsupport/faulty_files.h"

#include <algorithm>
#include <memory>

namespace pultwacht {
namespace {

class FaultyFile final : public FileBackend {
 public:
  FaultyFile(File real, FaultyFiles& owner, int64_t changedAt)
      : real_(std::move(real)), owner_(owner), changedAt_(changedAt) {}

  Expected<size_t> writeSome(std::string_view bytes) override {
    ++owner_.WriteCalls;
    size_t take = std::min(bytes.size(), owner_.MaxWrite);
    if (owner_.FailAfter >= 0) {
      // With FailAfter 10, Written 8 and 5 bytes offered, room is 2: this call takes 2 bytes, and
      // the next one fails.
      const int64_t room = owner_.FailAfter - owner_.Written;
      if (room <= 0)
        return fail(Error{errorKindFor(owner_.FailCode), systemErrorText(owner_.FailCode), owner_.FailCode});
      take = std::min(take, static_cast<size_t>(room));
    }
    if (Status written = real_.write(bytes.substr(0, take)); !written)
      return fail(std::move(written.error()));
    // Counted only after the real write succeeded, so a failed one uses up none of the budget.
    owner_.Written += static_cast<int64_t>(take);
    return take;
  }
  Expected<size_t> readSome(char* buf, size_t count, int64_t offset) override {
    Expected<size_t> got = real_.read(buf, count, offset);
    if (!got) return got;
    // A negative offset means reading on from the last such read; position_ follows along so that
    // the changed byte is found there too.
    const int64_t from = offset >= 0 ? offset : position_;
    if (offset < 0) position_ += static_cast<int64_t>(*got);
    // With changedAt_ 5, a read that got 4 bytes from offset 4 flips buf[1]. A changedAt_ of -1
    // never matches, because from is not negative.
    if (changedAt_ >= from && changedAt_ < from + static_cast<int64_t>(*got)) buf[changedAt_ - from] ^= 1;
    return got;
  }
  Expected<FileFacts> facts() const override { return real_.facts(); }
  Status sync() override { return real_.sync(); }
  Status truncate() override { return real_.truncate(); }
  Expected<bool> lock(bool wait) override { return real_.lock(wait ? File::Wait::Yes : File::Wait::No); }
  void unlock() override {}  // the real file unlocks itself as it closes
  void adviseSequential() override { real_.adviseSequential(); }
  void startWriteBack(int64_t from, int64_t count) override { real_.startWriteBack(from, count); }
  Status close() override { return real_.close(); }

 private:
  File real_;
  FaultyFiles& owner_;
  int64_t changedAt_;     // the byte handed out changed; -1: none
  int64_t position_ = 0;  // where a read without an offset starts
};

}  // namespace

File FaultyFiles::wrap(File real, int64_t changedAt) {
  return File(std::make_unique<FaultyFile>(std::move(real), *this, changedAt));
}

Expected<File> FaultyFiles::createExclusive(const std::string& path, Access access) {
  Expected<File> real = systemFiles().createExclusive(path, access);
  if (!real) return real;
  return wrap(std::move(*real));
}

Expected<File> FaultyFiles::createFresh(const std::string& path, Access access) {
  Expected<File> real = systemFiles().createFresh(path, access);
  if (!real) return real;
  return wrap(std::move(*real));
}

Status FaultyFiles::renameOver(const std::string& from, const std::string& to) {
  return systemFiles().renameOver(from, to);
}

Status FaultyFiles::removeName(const std::string& path) {
  return systemFiles().removeName(path);
}

Expected<FileFacts> FaultyFiles::examine(const std::string& path) {
  return systemFiles().examine(path);
}

void FaultyFiles::syncFolderOf(const std::string& path) {
  systemFiles().syncFolderOf(path);
}

Expected<File> FaultyFiles::openUncached(const Folder& folder, const std::string& name) {
  // Noted before the open, so a name that fails to open is listed too.
  ReadBack.push_back(name);
  Expected<File> real = systemFiles().openUncached(folder, name);
  if (!real) return real;
  return wrap(std::move(*real), name == ChangedName ? ChangedAt : -1);
}

}  // namespace pultwacht
