/*
 * Lets libzip read an archive out of an already open File by answering libzip's source callback.
 * ZipReader::open puts a State on the heap, gives libzip its address as the callback's context and
 * opens the archive on it; libzip's requests for bytes then arrive through State::call and run and
 * end in positioned reads of the File. Entries share their reader's State, for the data and for
 * errors: a failed file read is remembered there, and errorOf picks it up once libzip reports a
 * failure. The file must therefore outlive the reader, and the reader its entries.
 */
#include "util/zip_reader.h"

#include <zip.h>

#include <algorithm>
#include <utility>

#include "util/zip_errors.h"

namespace pultwacht {

// What libzip reads through: the borrowed file, and the archive opened on it. libzip keeps
// a pointer to this state as its source's context, so the state stays at one address (the
// reader holds it by pointer) and outlives the archive.
struct ZipReader::State {
  File* Source = nullptr;
  int64_t Size = 0;
  // The offset of the next read, kept here because the File's own position is not used. Seeks are
  // checked against Size and reads are cut at it, so it stays within 0..Size.
  int64_t Position = 0;
  zip_error_t SourceError{};
  std::optional<int> ReadErrno;  // the file's own failure, a better reason than libzip's
  zip_t* Archive = nullptr;

  State(File& file, int64_t size) : Source(&file), Size(size) { zip_error_init(&SourceError); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    // Read-only: discarding never writes, where zip_close might try to. It frees the
    // source, which is told so while this state is still whole.
    if (Archive != nullptr) zip_discard(Archive);
    zip_error_fini(&SourceError);
  }

  // libzip is a C library and takes a plain function with a context pointer; this static one turns
  // the pointer back into the State and passes the request on.
  static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<State*>(self)->run(data, length, command);
  }

  zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t read(char* data, zip_uint64_t length);
  zip_int64_t stat(void* data, zip_uint64_t length);

  // The error to hand out for a failure libzip describes with `error`.
  Error errorOf(zip_error_t* error);
};

namespace {

struct EntryClose {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

}  // namespace

struct ZipEntryReader::Handle {
  std::unique_ptr<zip_file_t, EntryClose> Entry;
  // Borrowed, for errorOf: a file read that fails below this entry is recorded in the reader's
  // State, not in the entry.
  ZipReader::State* Reader = nullptr;
};

zip_int64_t ZipReader::State::run(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  switch (command) {
    case ZIP_SOURCE_OPEN:
      Position = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return read(static_cast<char*>(data), length);
    // The file is borrowed, so there is nothing to close, and a later OPEN simply starts again at
    // 0.
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT:
      return stat(data, length);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&SourceError, data, length);
    // `data` holds libzip's offset and its base (start, current or end). The helper works out the
    // absolute position and refuses one outside the file, leaving the reason in SourceError;
    // Position then stays as it was.
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(
          static_cast<zip_uint64_t>(Position), static_cast<zip_uint64_t>(Size), data, length, &SourceError);
      if (to < 0) return -1;
      Position = to;
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return Position;
    case ZIP_SOURCE_SUPPORTS:
      // FREE must be listed although it does nothing here: the sources libzip layers on
      // top for each entry copy this list, and a layer that does not list FREE is never
      // told to free its own state.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_SEEK,
                                            ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_FREE:
      return 0;
    default:
      zip_error_set(&SourceError, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_int64_t ZipReader::State::read(char* data, zip_uint64_t length) {
  if (Position >= Size) return 0;
  // Never asks beyond the size taken at opening: with Size 1000 and Position 900, a request for
  // 8192 bytes becomes one for 100.
  const size_t want =
      static_cast<size_t>(std::min<zip_uint64_t>(length, static_cast<zip_uint64_t>(Size - Position)));
  size_t got = 0;
  // One read may deliver less than asked, so it goes on until the request is filled. Position
  // moves only after the loop, which is why `got` is added to the offset here.
  while (got < want) {
    Expected<size_t> n = Source->read(data + got, want - got, Position + static_cast<int64_t>(got));
    if (!n) {
      ReadErrno = n.error().Code;
      zip_error_set(&SourceError, ZIP_ER_READ, n.error().Code);
      return -1;
    }
    // The file ended before the size taken at opening. The short count goes to libzip instead of
    // looping forever on empty reads.
    if (*n == 0) break;
    got += *n;
  }
  Position += static_cast<int64_t>(got);
  return static_cast<zip_int64_t>(got);
}

zip_int64_t ZipReader::State::stat(void* data, zip_uint64_t length) {
  if (length < sizeof(zip_stat_t)) {
    zip_error_set(&SourceError, ZIP_ER_INVAL, 0);
    return -1;
  }
  auto* st = static_cast<zip_stat_t*>(data);
  zip_stat_init(st);
  st->size = static_cast<zip_uint64_t>(Size);
  // libzip ignores a field whose bit is not set in `valid`; it needs the size to find the
  // directory at the end of the file.
  st->valid |= ZIP_STAT_SIZE;
  return sizeof(zip_stat_t);
}

Error ZipReader::State::errorOf(zip_error_t* error) {
  int code = 0;
  if (ReadErrno) {
    // Taken out as it is used, so that a later failure of another kind, such as a wrong CRC, is
    // not blamed on this old read error.
    code = *std::exchange(ReadErrno, std::nullopt);
    return Error{errorKindFor(code), zipErrorText(ZIP_ER_READ, code), code};
  }
  if (zip_error_system_type(error) == ZIP_ET_SYS && (code = zip_error_code_system(error)) != 0)
    return Error{errorKindFor(code), zipErrorText(zip_error_code_zip(error), code), code};
  // What is left is the archive's own fault. A zlib detail such as -3 goes into the text only;
  // Code stays 0 because it carries errno values.
  return Error{ErrorKind::InvalidInput, zipErrorText(zip_error_code_zip(error), zip_error_code_system(error)),
               0};
}

// ---- ZipReader ------------------------------------------------------------------------

Expected<ZipReader> ZipReader::open(File& file, ZipChecks checks) {
  Expected<FileFacts> facts = file.facts();
  if (!facts) return fail(facts.error());
  auto state = std::make_unique<State>(file, facts->Size);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&State::call, state.get(), &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return fail(ErrorKind::Generic, "Nicht genug Arbeitsspeicher für das Lesen der ZIP-Datei");
  }
  const int flags = ZIP_RDONLY | (checks == ZipChecks::Consistency ? ZIP_CHECKCONS : 0);
  state->Archive = zip_open_from_source(source, flags, &error);
  if (state->Archive == nullptr) {
    // libzip takes over the source only when opening succeeds; after a failure it is still ours to
    // free. `state` must be alive here, as freeing calls back into it.
    zip_source_free(source);
    Error e = state->errorOf(&error);
    zip_error_fini(&error);
    return fail(std::move(e));
  }
  zip_error_fini(&error);
  return ZipReader(std::move(state));
}

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A move hands over only the pointer, so the State keeps the address that libzip and open entries
// hold. Assigning over a reader destroys its old State, so entries opened from that one must be
// gone first.
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

uint64_t ZipReader::entryCount() const {
  const zip_int64_t entries = zip_get_num_entries(state_->Archive, 0);
  // A negative answer becomes 0; cast as it is, it would turn into a huge count for a caller's
  // loop.
  return entries > 0 ? static_cast<uint64_t>(entries) : 0;
}

Expected<ZipEntryInfo> ZipReader::entry(uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(state_->Archive, index, 0, &st) != 0)
    return fail(state_->errorOf(zip_get_error(state_->Archive)));
  ZipEntryInfo info;
  // libzip marks in `valid` which fields it filled. A missing size or CRC stays an empty optional,
  // so it cannot be mistaken for a real 0.
  if ((st.valid & ZIP_STAT_NAME) && st.name != nullptr) info.Name = st.name;
  if (st.valid & ZIP_STAT_SIZE) info.Size = st.size;
  if (st.valid & ZIP_STAT_CRC) info.Crc = st.crc;
  return info;
}

Expected<ZipEntryReader> ZipReader::openEntry(uint64_t index) const {
  zip_file_t* entry = zip_fopen_index(state_->Archive, index, 0);
  if (entry == nullptr) return fail(state_->errorOf(zip_get_error(state_->Archive)));
  auto handle = std::make_unique<ZipEntryReader::Handle>();
  handle->Entry.reset(entry);
  handle->Reader = state_.get();
  return ZipEntryReader(std::move(handle));
}

// ---- ZipEntryReader -------------------------------------------------------------------

ZipEntryReader::ZipEntryReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

Expected<size_t> ZipEntryReader::read(char* buf, size_t count) {
  const zip_int64_t n = zip_fread(handle_->Entry.get(), buf, count);
  // libzip keeps an entry's errors in the entry's own handle, not in the archive, so they are
  // fetched from there.
  if (n < 0) return fail(handle_->Reader->errorOf(zip_file_get_error(handle_->Entry.get())));
  return static_cast<size_t>(n);
}

}  // namespace pultwacht
