#include "install/program_files.h"

#include <cerrno>
#include <memory>

#include "util/atomic_write.h"
#include "util/files.h"

namespace pultwacht {
namespace {

constexpr size_t kChunk = size_t{1} << 20;
// How many unique names a link is tried under before giving up (each taken name means
// something else is there, which is rare enough).
constexpr int kLinkNameAttempts = 8;

Error pathError(const std::string& path, int err) {
  return fileError("", path, err);
}

bool stillOurs(const std::string& path, const FileId& id) {
  Expected<FileFacts> there = examine(path);
  return there && there->Type != FileType::Missing && there->Id == id;
}

void removeIfOurs(const std::string& path, const FileId& id) {
  if (stillOurs(path, id)) (void)removeName(path);
}

// One file on its way into place.
struct Staged {
  std::string Destination;
  std::string New;
  std::string Old;
  FileId NewId;
  bool Written = false;  // the ".new" file exists and is ours
  bool Moved = false;    // the destination was renamed to ".old"
  bool Placed = false;   // the ".new" file was renamed to the destination
};

// Copies `source` into a ".new" file made here; on success `staged` knows the file.
Status writeNew(const std::string& source, Staged& staged) {
  Expected<File> opened = openRegular(source, "", Follow::Yes);
  if (!opened) return fail(std::move(opened.error()));
  File in = std::move(*opened);

  Expected<File> made = createFresh(staged.New, Access::Runnable);
  if (!made) {
    const int err = made.error().Code;
    if (err == kChangedFromOutside)
      return fail(ErrorKind::FileSystem, staged.New + ": wurde beim Anlegen von außen verändert");
    return fail(pathError(staged.New, err != 0 ? err : EEXIST));
  }
  File out = std::move(*made);
  if (Expected<FileFacts> outFacts = out.facts()) staged.NewId = outFacts->Id;
  staged.Written = true;

  auto abandon = [&](Error e) -> Status {
    (void)out.close();
    removeIfOurs(staged.New, staged.NewId);
    staged.Written = false;
    return fail(std::move(e));
  };
  std::unique_ptr<char[]> buf(new char[kChunk]);
  for (;;) {
    Expected<size_t> n = in.read(buf.get(), kChunk);
    if (!n) return abandon(pathError(source, n.error().Code));
    if (*n == 0) break;
    if (Status written = out.write(std::string_view(buf.get(), *n)); !written)
      return abandon(pathError(staged.New, written.error().Code));
  }
  (void)in.close();
  // The program must be whole on the disk before its name says it is the program: after a
  // power cut a half-written file under that name would not start at all.
  if (Status synced = out.sync(); !synced) return abandon(pathError(staged.New, synced.error().Code));
  if (Status closed = out.close(); !closed) return abandon(pathError(staged.New, closed.error().Code));
  return {};
}

// Puts everything back as it was before the renames: each placed file gives way to its old
// one (or goes, where there was none), each moved old file returns, and no ".new" stays.
void rollBack(std::vector<Staged>& staged) {
  for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
    Staged& s = *it;
    if (s.Moved) {
      (void)renameOver(s.Old, s.Destination);
    } else if (s.Placed) {
      removeIfOurs(s.Destination, s.NewId);
    }
    if (s.Written && !s.Placed) removeIfOurs(s.New, s.NewId);
    if (s.Moved || s.Placed) syncFolderOf(s.Destination);
  }
}

bool isLink(const std::string& path, std::string* text) {
  Expected<FileFacts> there = examine(path);
  if (!there || there->Type != FileType::Link) return false;
  if (text) *text = linkText(path).value_or("");
  return true;
}

// Whether the link at `link` (whose text is `text`) is ours: its text names `target`
// exactly, or it leads to the very file at `target` (a regular file there, not a link).
bool linksTo(const std::string& link, const std::string& text, const std::string& target) {
  if (text == target) return true;
  Expected<FileFacts> program = examine(target, Follow::No);
  if (!program || program->Type != FileType::Regular) return false;
  Expected<FileFacts> reached = examine(link, Follow::Yes);
  return reached && reached->Type == FileType::Regular && reached->Id == program->Id;
}

}  // namespace

Status copyFile(const std::string& source, const std::string& destination) {
  return copyFiles({FileCopy{source, destination}});
}

Status copyFiles(const std::vector<FileCopy>& files) {
  std::vector<Staged> staged;
  staged.reserve(files.size());
  for (const FileCopy& f : files) {
    Staged s;
    s.Destination = f.Destination;
    s.New = f.Destination + ".new";
    s.Old = f.Destination + ".old";
    staged.push_back(std::move(s));
  }

  // Every new file first: until all are written, nothing that runs has changed.
  for (size_t i = 0; i < files.size(); ++i) {
    if (Status written = writeNew(files[i].Source, staged[i]); !written) {
      rollBack(staged);
      return written;
    }
  }

  for (Staged& s : staged) {
    Expected<FileFacts> there = examine(s.Destination);
    if (!there) {
      rollBack(staged);
      return fail(pathError(s.Destination, there.error().Code));
    }
    if (there->Type != FileType::Missing) {
      // The running program may be the one standing here: a rename keeps it going under
      // the other name, where writing over it would fail (ETXTBSY) or break it.
      (void)removeName(s.Old);
      if (Status moved = renameOver(s.Destination, s.Old); !moved) {
        rollBack(staged);
        return fail(pathError(s.Destination, moved.error().Code));
      }
      s.Moved = true;
    }
    if (!stillOurs(s.New, s.NewId)) {
      rollBack(staged);
      return fail(ErrorKind::FileSystem, s.New + ": wurde vor dem Umbenennen von außen verändert");
    }
    if (Status placed = renameOver(s.New, s.Destination); !placed) {
      rollBack(staged);
      return fail(pathError(s.Destination, placed.error().Code));
    }
    s.Placed = true;
  }
  for (const Staged& s : staged) syncFolderOf(s.Destination);
  return {};
}

Status placeCommandLink(const std::string& link, const std::string& target) {
  std::string text;
  if (isLink(link, &text)) {
    // Someone else's link (to their own program, to an older place, or dangling) stays.
    if (!linksTo(link, text, target)) return fail(pathError(link, EEXIST));
    if (text == target) return {};
  } else {
    Expected<FileFacts> there = examine(link);
    if (!there) return fail(pathError(link, there.error().Code));
    if (there->Type != FileType::Missing) return fail(pathError(link, EEXIST));
    if (Status made = makeDirs(folderOf(link), Access::Readable); !made) return made;
    Status linked = makeLink(target, link);
    if (linked) return {};
    // Something came into being there meanwhile; it is not ours.
    return fail(pathError(link, linked.error().Code));
  }
  // Our link, written another way (a relative text): a new one under a name of its own,
  // renamed over it in one step, so the command is never missing.
  for (int attempt = 0; attempt < kLinkNameAttempts; ++attempt) {
    const std::string temp = uniqueTempName(link, attempt);
    if (Status linked = makeLink(target, temp); !linked) {
      if (linked.error().Code == EEXIST) continue;
      return fail(pathError(temp, linked.error().Code));
    }
    if (Status renamed = renameOver(temp, link); !renamed) {
      (void)removeName(temp);
      return fail(pathError(link, renamed.error().Code));
    }
    return {};
  }
  return fail(pathError(link, EEXIST));
}

bool removeCommandLink(const std::string& link, const std::string& target) {
  std::string text;
  if (!isLink(link, &text) || !linksTo(link, text, target)) return false;
  return removeName(link).has_value();
}

}  // namespace pultwacht
