#include "db/engine/rollback_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <type_traits>

#include "db/engine/storage/base_file.h"
#include "db/engine/codec/crc32.h"
#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/journal_file.h"
#include "db/engine/master_journal.h"
#include "db/engine/storage/storage_errors.h"
#include "platform/os/disk_files.h"
#include "platform/os/exact_files.h"
#include "platform/os/os_error.h"
#include "platform/os/os_file.h"
#include "platform/os/path_names.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {

constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'R', 'J', '0', '3'};
constexpr char kCompleteMark[8] = {'R', 'J', 'C', 'O', 'M', 'P', 'L', 'T'};
constexpr uint8_t kFileKinds = 3;

uint32_t Crc(const uint8_t* data, std::size_t size) { return Crc32(data, size); }

class TWriter {
 public:
  explicit TWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  template <typename T>
  void Int(T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
      out_.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
  }

 private:
  std::vector<uint8_t>& out_;
};

class TReader {
 public:
  TReader(const std::vector<uint8_t>& in) : in_(in) {}
  bool Has(std::size_t n) const { return in_.size() - at_ >= n; }
  template <typename T>
  bool Int(T& value) {
    if (!Has(sizeof(T))) return false;
    uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(in_[at_ + i]) << (8 * i);
    value = static_cast<T>(v);
    at_ += sizeof(T);
    return true;
  }
  const uint8_t* Take(std::size_t n) {
    if (!Has(n)) return nullptr;
    const uint8_t* p = in_.data() + at_;
    at_ += n;
    return p;
  }
  std::size_t At() const { return at_; }

 private:
  const std::vector<uint8_t>& in_;
  std::size_t at_ = 0;
};

// Writes a journal's bytes in order, keeping the running checksum of all of
// them: little parts are checksummed as they come, images by the checksum
// their record already took (combined, so no byte is read twice).
class TJournalStream {
 public:
  // The stage grows as bytes come (up to its drain size): most journals are a
  // few kilobytes, and a megabyte set aside for each would cost more than they do.
  explicit TJournalStream(os::TOSFile& file, int64_t offset = 0) : file_(file), offset_(offset) {}
  // Little parts, staged.
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    crc_ = Crc32(static_cast<uint32_t>(crc_), b, n);
    Stage(b, n);
  }
  // Bytes outside the running checksum (a trailer whose checksum covers more
  // than this stream wrote).
  void Raw(const void* p, std::size_t n) { Stage(static_cast<const uint8_t*>(p), n); }
  template <typename T>
  void Int(T value) {
    uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    Bytes(bytes, sizeof bytes);
  }
  // A part whose checksum is known: large ones are written from where they lie.
  void Part(const uint8_t* p, std::size_t n, uLong crc) {
    crc_ = crc32_combine(crc_, crc, static_cast<z_off_t>(n));
    if (n < kStageSize / 4) return Stage(p, n);
    Drain();
    if (ok_ && file_.WriteAt(p, static_cast<int64_t>(n), offset_) != static_cast<int64_t>(n))
      ok_ = false;
    offset_ += static_cast<int64_t>(n);
  }
  // The checksum of every byte given so far (Raw ones aside).
  uint32_t Checksum() const { return static_cast<uint32_t>(crc_); }
  // Where the next byte goes.
  int64_t Offset() const { return offset_ + static_cast<int64_t>(stage_.size()); }
  bool Finish() {
    Drain();
    return ok_;
  }

 private:
  static constexpr std::size_t kStageSize = 1 << 20;
  void Stage(const uint8_t* p, std::size_t n) {
    stage_.insert(stage_.end(), p, p + n);
    if (stage_.size() >= kStageSize) Drain();
  }
  void Drain() {
    if (stage_.empty()) return;
    if (ok_ && file_.WriteAt(stage_.data(), static_cast<int64_t>(stage_.size()), offset_) !=
                   static_cast<int64_t>(stage_.size()))
      ok_ = false;
    offset_ += static_cast<int64_t>(stage_.size());
    stage_.clear();
  }

  os::TOSFile& file_;
  std::vector<uint8_t> stage_;
  int64_t offset_;
  uLong crc_ = 0;
  bool ok_ = true;
};

[[noreturn]] void RaiseJournalError(const TDataTable& table, TEngineErrorCode fallback) {
  RaiseLastOSError(fallback, table.GetDisplayName(), table.GetDatabaseName());
}

// A fresh journal's salt: no two journals written over one another share it,
// so bytes left over from the one before never complete the next.
uint32_t NewSalt(uint32_t change_count) {
  const uint64_t now = static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  return static_cast<uint32_t>(now ^ (now >> 32)) ^ (change_count * 0x9E3779B9u);
}

// The size of the journal's head (its checksum included).
std::size_t HeadSize(const std::string& table_name, std::size_t file_count,
                     const std::string& master) {
  return 8 + 8 + 4 + 4 + 4 + 2 + table_name.size() + 2 + master.size() + file_count * 13 + 4;
}

// The size of the records of the images (or of the areas).
template <typename TParts>
int64_t RecordsSize(const TParts& parts) {
  int64_t size = 0;
  for (const auto& part : parts) {
    if constexpr (std::is_same_v<std::decay_t<decltype(part)>, TRollbackJournal::TArea>)
      size += 13 + static_cast<int64_t>(part.Length) + 4;
    else
      size += 13 + static_cast<int64_t>(part.Bytes.size()) + 4;
  }
  return size;
}

constexpr int64_t kTrailerSize = 8 + 4;

// The folder of a path, with its trailing "/".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ReadWholeFile(os::TOSFile& f, std::vector<uint8_t>& bytes) {
  const int64_t size = f.GetSize();
  if (size < 0) return false;
  bytes.assign(static_cast<std::size_t>(size), 0);
  return f.ReadAt(bytes.data(), size, 0) == size;
}

}  // namespace

bool TRollbackJournal::Applies(const TDataTable& table) {
  return !table.ReadOnly && !table.Database->IsMemoryDatabase() && !table.IsRemote() &&
         table.DataFile && table.DataFile->IsOpen;
}

const std::string& TRollbackJournal::PathFor(const TDataTable& table) {
  const std::string& name = table.DataFile->FileName;
  if (table.JournalPath.empty() || table.JournalPathFrom != name) {
    // From the data file's name as it is on disk, so that every process finds
    // one journal whatever case it named the table in.
    table.JournalPath =
        std::filesystem::path(os::ResolveFileName(name)).replace_extension(".jrn").string();
    table.JournalPathFrom = name;
  }
  return table.JournalPath;
}

TJournalFile& TRollbackJournal::FileOf(const TDataTable& table) {
  const std::string& path = PathFor(table);
  if (!table.KeptJournal || table.KeptJournal->Path() != path)
    table.KeptJournal = std::make_unique<TJournalFile>(path);
  return *table.KeptJournal;
}

bool TRollbackJournal::Exists(const TDataTable& table) {
  // Asked at every lock: a look-up of the exact name (a name that is missing
  // would otherwise be searched for in the folder in any case) and, when the
  // file is there, a read of its magic through the file the table keeps open.
  // The journal of the table's own run of flushes is not hot.
  return Applies(table) && !table.CurrentJournalRun() &&
         FileOf(table).Look() == TJournalFile::TState::Present;
}

bool TRollbackJournal::IsLive(const std::string& path) {
  bool created = false;
  os::TOSFileHandle f = os::OpenExactOSFile(path, false, created);
  if (!f) return os::GetLastOSError() != ENOENT;
  char magic[sizeof TJournalFile::kFinishedMagic];
  return f->ReadAt(magic, sizeof magic, 0) != static_cast<int64_t>(sizeof magic) ||
         std::memcmp(magic, TJournalFile::kFinishedMagic, sizeof magic) != 0;
}

void TRollbackJournal::Release(const TDataTable& table, bool remove) {
  if (!table.KeptJournal) {
    if (!remove || !table.DataFile || table.DataFile->FileName.empty() ||
        table.Database->IsMemoryDatabase() || table.IsRemote())
      return;
    FileOf(table);
  }
  if (remove)
    table.KeptJournal->Delete();
  else
    table.KeptJournal->Close();
}

TTableFile* TRollbackJournal::FileOfKind(TDataTable& table, uint8_t kind) {
  TTableFile* files[] = {table.DataFile.get(), table.IndexFile.get(), table.BlobFile.get()};
  TTableFile* f = kind < kFileKinds ? files[kind] : nullptr;
  return f && f->IsOpen ? f : nullptr;
}

TRollbackJournal::TRollbackJournal(TDataTable& table) : TRollbackJournal(table, THeaderSet{}) {}

TRollbackJournal::TRollbackJournal(TDataTable& table, const THeaderSet& forced)
    : TRollbackJournal(table, forced, false) {}

std::unique_ptr<TRollbackJournal> TRollbackJournal::ForRun(TDataTable& table) {
  return std::unique_ptr<TRollbackJournal>(
      new TRollbackJournal(table, THeaderSet{.Data = true, .Index = true, .Blob = true}, true));
}

TRollbackJournal::TRollbackJournal(TDataTable& table, const THeaderSet& forced, bool run)
    : table_(table), path_(PathFor(table)), run_(run) {
  const bool forced_kinds[kFileKinds] = {true, forced.Index, forced.Blob};
  for (uint8_t kind = 0; kind < kFileKinds; ++kind) {
    TTableFile* f = FileOfKind(table, kind);
    if (!f) continue;
    const int64_t length = f->GetSize();
    const int64_t header = f->GetHeaderSize();
    const int64_t block = f->GetDiskBlockSize();
    TFileState state;
    state.Kind = kind;
    state.OldLength = length;
    state.OldBlocks = length > header && block > 0 ? static_cast<uint32_t>((length - header) / block)
                                                    : 0;
    files_.push_back(state);
    if (run_ && length > header && block > 0)
      saved_[kind].assign(static_cast<std::size_t>((length - header + block - 1) / block), false);
    // The data header goes out with anything the flush writes; another file's
    // header is written only with its blocks, its own changes or when forced,
    // and is left alone (and out of the journal) otherwise.  Of the header
    // area only what the flush overwrites is saved: the header, and the
    // definitions when they changed.  A run saves the whole area once, since
    // its later flushes add blocks only.
    if (forced_kinds[kind] || f->HasDirtyBlocks() || f->PendingWrites() > 0)
      SaveArea(state, 0, run_ ? header : std::min(header, f->PendingHeaderBytes()));
    // Blocks past the old end need no image: the file is cut back (one more
    // for a last block the old length cuts).
    SaveBlocks(state, *f, f->DirtyBlocks(state.OldBlocks + 1));
  }
}

void TRollbackJournal::TakeInDirtyBlocks() {
  for (const TFileState& state : files_)
    if (TTableFile* f = FileOfKind(table_, state.Kind)) SaveBlocks(state, *f, f->DirtyBlocks(state.OldBlocks + 1));
}

void TRollbackJournal::SaveArea(const TFileState& state, int64_t offset, int64_t count) {
  if (offset >= state.OldLength || count <= 0) return;
  count = std::min(count, state.OldLength - offset);
  // In pieces: each is read, written and read back on its own.
  while (count > 0) {
    const int64_t piece = std::min(count, kMaxAreaBytes);
    areas_.push_back({.Kind = state.Kind, .Offset = offset, .Length = static_cast<uint32_t>(piece)});
    offset += piece;
    count -= piece;
  }
}

bool TRollbackJournal::ReadArea(const TArea& area, uint8_t* bytes) {
  TTableFile* f = FileOfKind(table_, area.Kind);
  const int32_t length = static_cast<int32_t>(area.Length);
  if (f && f->ReadBytesAt(bytes, length, area.Offset, true) == length) return true;
  os::SetLastOSError(EIO);  // the file is shorter than it was when the area was noted
  return false;
}

void TRollbackJournal::SaveBlocks(const TFileState& state, TTableFile& file,
                                  const std::vector<uint32_t>& dirty) {
  const int64_t header = file.GetHeaderSize();
  const int64_t block = file.GetDiskBlockSize();
  std::vector<bool>& saved = saved_[state.Kind];
  // In a run: a block past the old length, or saved before, needs no image.
  auto needed = [&](uint32_t n) {
    if (!run_) return true;
    if (n == 0 || n > saved.size() || saved[n - 1]) return false;
    saved[n - 1] = true;
    return true;
  };
  // Consecutive blocks make one image.
  std::size_t i = 0;
  while (i < dirty.size()) {
    if (!needed(dirty[i])) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < dirty.size() && dirty[j] == dirty[j - 1] + 1 &&
           static_cast<int64_t>(j - i + 1) * block < (int64_t{1} << 30) && needed(dirty[j]))
      ++j;
    SaveArea(state, header + static_cast<int64_t>(dirty[i] - 1) * block,
             static_cast<int64_t>(j - i) * block);
    i = j;
  }
}

namespace {

// The journal's head: magic, counts, the table's and master journal's names and
// each file's old length and block count (its checksum follows it).
void WriteHead(TWriter& w, const std::string& table_name, const std::vector<TRollbackJournal::TFileState>& files,
               std::size_t image_count, const std::string& master, int64_t length, uint32_t salt) {
  w.Bytes(kMagic, sizeof kMagic);
  w.Int(length);
  w.Int(salt);
  w.Int(static_cast<uint32_t>(files.size()));
  w.Int(static_cast<uint32_t>(image_count));
  w.Int(static_cast<uint16_t>(table_name.size()));
  w.Bytes(table_name.data(), table_name.size());
  w.Int(static_cast<uint16_t>(master.size()));
  w.Bytes(master.data(), master.size());
  for (const TRollbackJournal::TFileState& f : files) {
    w.Int(f.Kind);
    w.Int(f.OldLength);
    w.Int(f.OldBlocks);
  }
}

// One record: u8 kind, i64 offset, u32 length, the bytes, its checksum.
void WriteRecord(TJournalStream& out, uint8_t kind, int64_t offset, const uint8_t* bytes, uint32_t length) {
  uint8_t record[13];
  record[0] = kind;
  for (int i = 0; i < 8; ++i) record[1 + i] = static_cast<uint8_t>(static_cast<uint64_t>(offset) >> (8 * i));
  for (int i = 0; i < 4; ++i) record[9 + i] = static_cast<uint8_t>(length >> (8 * i));
  const uLong image_crc = Crc(bytes, length);
  const uLong crc = crc32_combine(Crc32(record, sizeof record), image_crc, static_cast<z_off_t>(length));
  out.Bytes(record, sizeof record);
  out.Part(bytes, length, image_crc);
  out.Int(static_cast<uint32_t>(crc));
}

// The records of the images, in order.
void WriteRecords(TJournalStream& out, const std::vector<TRollbackJournal::TImage>& images) {
  for (const TRollbackJournal::TImage& image : images)
    WriteRecord(out, image.Kind, image.Offset, image.Bytes.data(), static_cast<uint32_t>(image.Bytes.size()));
}

// The records of the areas, in order, each read by read(area, bytes) just
// before it is written; false when a read fails.
template <typename TRead>
bool WriteAreaRecords(TJournalStream& out, const std::vector<TRollbackJournal::TArea>& areas, TRead&& read) {
  TUninitializedBytes bytes;
  for (const TRollbackJournal::TArea& area : areas) {
    bytes.resize(area.Length);
    if (!read(area, bytes.data())) return false;
    WriteRecord(out, area.Kind, area.Offset, bytes.data(), area.Length);
  }
  return true;
}

}  // namespace

TRollbackJournal::~TRollbackJournal() = default;

std::vector<uint8_t> TRollbackJournal::Encode(const std::string& table_name,
                                              const std::vector<TFileState>& files,
                                              const std::vector<TImage>& images,
                                              const std::string& master, uint32_t salt) {
  std::vector<uint8_t> out;
  std::size_t total = 64 + table_name.size() + master.size();
  for (const TImage& image : images) total += image.Bytes.size() + 17;
  out.reserve(total);
  TWriter w(out);
  const int64_t length = static_cast<int64_t>(HeadSize(table_name, files.size(), master)) +
                         RecordsSize(images) + kTrailerSize;
  WriteHead(w, table_name, files, images.size(), master, length, salt);
  w.Int(Crc(out.data(), out.size()));
  for (const TImage& image : images) {
    const std::size_t start = out.size();
    w.Int(image.Kind);
    w.Int(image.Offset);
    w.Int(static_cast<uint32_t>(image.Bytes.size()));
    w.Bytes(image.Bytes.data(), image.Bytes.size());
    w.Int(Crc(out.data() + start, out.size() - start));
  }
  w.Bytes(kCompleteMark, sizeof kCompleteMark);
  w.Int(Crc(out.data(), out.size()) ^ salt);
  return out;
}

bool TRollbackJournal::WriteEncoded(os::TOSFile& file, const std::string& table_name,
                                    const std::vector<TFileState>& files,
                                    const std::vector<TImage>& images, const std::string& master) {
  // The layout of Encode, part for part.
  std::vector<uint8_t> head;
  TWriter w(head);
  const int64_t length = static_cast<int64_t>(HeadSize(table_name, files.size(), master)) +
                         RecordsSize(images) + kTrailerSize;
  WriteHead(w, table_name, files, images.size(), master, length, 0);
  w.Int(Crc(head.data(), head.size()));
  TJournalStream out(file);
  out.Bytes(head.data(), head.size());
  WriteRecords(out, images);
  out.Bytes(kCompleteMark, sizeof kCompleteMark);
  out.Int(out.Checksum());
  return out.Finish();
}

TRollbackJournal::TContents TRollbackJournal::Decode(const std::vector<uint8_t>& file_bytes) {
  TContents c;
  auto fail = [&](const char* problem) {
    c = TContents{};
    c.Problem = problem;
    c.Torn = true;
    return c;
  };
  const std::size_t have = std::min(file_bytes.size(), sizeof kMagic);
  if (have >= sizeof TJournalFile::kFinishedMagic &&
      std::memcmp(file_bytes.data(), TJournalFile::kFinishedMagic, sizeof kMagic) == 0) {
    fail("finished");
    c.Torn = false;
    c.Finished = true;
    return c;
  }
  if (have < sizeof kMagic && (have == 0 || std::memcmp(file_bytes.data(), kMagic, have) == 0))
    return fail("torn (cut in its magic)");
  if (have < sizeof kMagic || std::memcmp(file_bytes.data(), kMagic, sizeof kMagic) != 0) {
    fail("not a journal");
    c.Torn = false;
    return c;
  }
  // The journal's own length: bytes past it are left from an earlier, longer
  // journal the file held.
  uint64_t length = 0;
  if (file_bytes.size() < sizeof kMagic + 8) return fail("torn");
  for (int i = 0; i < 8; ++i)
    length |= static_cast<uint64_t>(file_bytes[sizeof kMagic + i]) << (8 * i);
  if (length > file_bytes.size()) return fail("torn (shorter than its length)");
  const std::vector<uint8_t> cut(length < file_bytes.size()
                                     ? std::vector<uint8_t>(file_bytes.begin(),
                                                            file_bytes.begin() +
                                                                static_cast<std::ptrdiff_t>(length))
                                     : std::vector<uint8_t>());
  const std::vector<uint8_t>& bytes = length < file_bytes.size() ? cut : file_bytes;
  TReader r(bytes);
  r.Take(sizeof kMagic);
  // The complete mark and the whole-file checksum first: nothing of a torn
  // journal is looked at further.
  if (bytes.size() < sizeof kMagic + 8 + 4 + sizeof kCompleteMark + 4) return fail("torn");
  const std::size_t mark_at = bytes.size() - 4 - sizeof kCompleteMark;
  if (std::memcmp(bytes.data() + mark_at, kCompleteMark, sizeof kCompleteMark) != 0)
    return fail("torn (no complete mark)");
  uint32_t whole = 0;
  for (int i = 0; i < 4; ++i) whole |= static_cast<uint32_t>(bytes[bytes.size() - 4 + i]) << (8 * i);
  // The trailer's checksum is salted: a head checksummed in its own right
  // leaves the running checksum where any other such head would.
  uint32_t stamped_salt = 0;
  for (int i = 0; i < 4; ++i) stamped_salt |= static_cast<uint32_t>(bytes[16 + i]) << (8 * i);
  if ((whole ^ stamped_salt) != Crc(bytes.data(), bytes.size() - 4)) return fail("torn (checksum)");
  uint32_t file_count = 0, record_count = 0, salt = 0;
  uint16_t name_length = 0;
  if (!r.Int(length) || !r.Int(salt) || !r.Int(file_count) || !r.Int(record_count) ||
      !r.Int(name_length))
    return fail("torn");
  const uint8_t* name = r.Take(name_length);
  if (!name || file_count > kFileKinds) return fail("bad header");
  c.TableName.assign(reinterpret_cast<const char*>(name), name_length);
  uint16_t master_length = 0;
  if (!r.Int(master_length)) return fail("bad header");
  const uint8_t* master = r.Take(master_length);
  if (!master) return fail("bad header");
  c.Master.assign(reinterpret_cast<const char*>(master), master_length);
  for (uint32_t i = 0; i < file_count; ++i) {
    TFileState f;
    if (!r.Int(f.Kind) || !r.Int(f.OldLength) || !r.Int(f.OldBlocks) || f.Kind >= kFileKinds ||
        f.OldLength < 0)
      return fail("bad header");
    c.Files.push_back(f);
  }
  const std::size_t header_end = r.At();
  uint32_t header_crc = 0;
  if (!r.Int(header_crc) || header_crc != Crc(bytes.data(), header_end))
    return fail("bad header checksum");
  for (uint32_t i = 0; i < record_count; ++i) {
    const std::size_t start = r.At();
    TImage image;
    uint32_t length = 0;
    if (!r.Int(image.Kind) || !r.Int(image.Offset) || !r.Int(length) || image.Kind >= kFileKinds ||
        image.Offset < 0)
      return fail("bad record");
    const uint8_t* data = r.Take(length);
    uint32_t crc = 0;
    if (!data) return fail("bad record");
    const std::size_t end = r.At();
    if (!r.Int(crc) || crc != Crc(bytes.data() + start, end - start))
      return fail("bad record checksum");
    image.Bytes.assign(data, data + length);
    c.Images.push_back(std::move(image));
  }
  if (r.At() != mark_at) return fail("bad length");
  c.Valid = true;
  return c;
}

bool TRollbackJournal::WriteFile(const std::string& master) {
  const uint32_t count = record_count_ + static_cast<uint32_t>(areas_.size());
  const int64_t head_size =
      static_cast<int64_t>(HeadSize(table_.TableName, files_.size(), master));
  const int64_t length = head_size + records_size_ + RecordsSize(areas_) + kTrailerSize;
  auto read = [this](const TArea& area, uint8_t* bytes) { return ReadArea(area, bytes); };
  if (head_size_ == 0) salt_ = NewSalt(table_.DataFile->GetChangeCount());
  std::vector<uint8_t> head;
  TWriter w(head);
  WriteHead(w, table_.TableName, files_, count, master, length, salt_);
  w.Int(Crc(head.data(), head.size()));
  if (head_size_ == 0) {
    // The whole journal, as Encode lays it out.
    head_size_ = static_cast<int64_t>(head.size());
    TJournalStream out(*file_);
    out.Bytes(head.data(), head.size());
    const uint32_t head_crc = out.Checksum();
    if (!WriteAreaRecords(out, areas_, read)) return false;
    records_size_ = out.Offset() - head_size_;
    const uint32_t whole = out.Checksum();
    // The records' own checksum, for a run's later additions: the whole one
    // is head_crc combined with it.
    records_crc_ = static_cast<uint32_t>(
        whole ^ crc32_combine(head_crc, 0, static_cast<z_off_t>(records_size_)));
    out.Bytes(kCompleteMark, sizeof kCompleteMark);
    out.Int(out.Checksum() ^ salt_);
    record_count_ = count;
    return out.Finish();
  }
  // A run's later write: the new records over the old trailer, a new trailer,
  // then the head with the new count.
  TJournalStream out(*file_, head_size_ + records_size_);
  if (!WriteAreaRecords(out, areas_, read)) return false;
  const int64_t added = out.Offset() - head_size_ - records_size_;
  records_crc_ = static_cast<uint32_t>(
      crc32_combine(records_crc_, out.Checksum(), static_cast<z_off_t>(added)));
  records_size_ += added;
  uLong whole = crc32_combine(Crc(head.data(), head.size()), records_crc_,
                              static_cast<z_off_t>(records_size_));
  whole = crc32_combine(whole, Crc(reinterpret_cast<const uint8_t*>(kCompleteMark), sizeof kCompleteMark),
                        sizeof kCompleteMark);
  uint8_t trailer[sizeof kCompleteMark + 4];
  std::memcpy(trailer, kCompleteMark, sizeof kCompleteMark);
  for (int i = 0; i < 4; ++i)
    trailer[sizeof kCompleteMark + i] = static_cast<uint8_t>((static_cast<uint32_t>(whole) ^ salt_) >> (8 * i));
  out.Raw(trailer, sizeof trailer);
  if (!out.Finish()) return false;
  record_count_ = count;
  return file_->WriteAt(head.data(), static_cast<int64_t>(head.size()), 0) ==
         static_cast<int64_t>(head.size());
}

void TRollbackJournal::Write(bool durable, const std::string& master) {
  bool needs_folder_sync = false;
  if (!file_) {
    file_ = FileOf(table_).OpenForWrite(needs_folder_sync);
    if (!file_) RaiseJournalError(table_, TARN_WRITEERR);
    written_ = true;
  } else if (areas_.empty() && !durable) {
    return;  // a run's flush that overwrites nothing new
  }
  // A master journal syncs the folder itself.
  const bool sync_folder = durable && needs_folder_sync && master.empty();
  if (!WriteFile(master) || (durable && !file_->Flush()) ||
      (sync_folder && !os::SyncFolder(FolderOf(path_)))) {
    const int error = os::GetLastOSError();
    Finish();  // no table byte was written since the journal last stood whole
    os::SetLastOSError(error);
    RaiseJournalError(table_, TARN_WRITEERR);
  }
  if (sync_folder) FileOf(table_).FolderSynced();
  // A run's later writes add only the areas noted since.
  if (run_) areas_.clear();
}

void TRollbackJournal::Finish(bool durable) {
  file_ = nullptr;
  if (!written_) return;
  written_ = false;
  // Marked finished in place: the file stays for the next commit.  The
  // commit stands either way once the table files hold it; a mark that is
  // not durable when durability was asked could let a power loss roll the
  // commit back, so a failed mark falls back to deleting the file.
  TJournalFile& file = FileOf(table_);
  if (file.MarkFinished(durable)) return;
  if (file.Delete()) {
    if (durable) os::SyncFolder(FolderOf(path_));
    return;
  }
  // A journal that stays whole would be rolled back over later changes:
  // emptied, it reads as torn and the next open drops it.
  os::CreateOSFile(path_, false, false);
}

void TRollbackJournal::Apply(TDataTable& table, const TContents& contents) {
  for (const TImage& image : contents.Images) {
    TTableFile* f = FileOfKind(table, image.Kind);
    if (!f) continue;
    TFileAccessGuard guard(f->File);
    f->Seek(0, image.Offset);
    f->WriteBytes(image.Bytes.data(), static_cast<int32_t>(image.Bytes.size()));
  }
  ApplyFileStates(table, contents.Files);
}

void TRollbackJournal::ApplyFileStates(TDataTable& table, const std::vector<TFileState>& files) {
  for (const TFileState& state : files) {
    TTableFile* f = FileOfKind(table, state.Kind);
    if (!f) continue;
    if (f->GetSize() != state.OldLength) {
      TFileAccessGuard guard(f->File);
      f->Seek(0, state.OldLength);
      f->WriteBytes(nullptr, 0);
    }
    f->FlushToDisk();
  }
}

void TRollbackJournal::RollBack() {
  if (!written_) return;
  if (run_) {
    // The images are in the file only.
    TContents contents;
    std::vector<uint8_t> bytes;
    if (!file_ || !ReadWholeFile(*file_, bytes)) RaiseJournalError(table_, TARN_READERR);
    contents = Decode(bytes);
    if (!contents.Valid) RaiseTableError(TARN_WRITEERR, table_.GetDisplayName(), table_.GetDatabaseName());
    Apply(table_, contents);
  } else {
    // The records lie one after another from the end of the head: each image
    // is read back from the journal file and put in place in turn.
    if (!file_) RaiseJournalError(table_, TARN_READERR);
    TUninitializedBytes bytes;
    int64_t at = head_size_;
    for (const TArea& area : areas_) {
      bytes.resize(area.Length);
      const int64_t length = area.Length;
      if (file_->ReadAt(bytes.data(), length, at + 13) != length) RaiseJournalError(table_, TARN_READERR);
      if (TTableFile* f = FileOfKind(table_, area.Kind)) {
        TFileAccessGuard guard(f->File);
        f->Seek(0, area.Offset);
        f->WriteBytes(bytes.data(), static_cast<int32_t>(area.Length));
      }
      at += 13 + length + 4;
    }
    ApplyFileStates(table_, files_);
  }
  Finish();
}

bool TRollbackJournal::RecoverHot(TDataTable& table) {
  if (!Exists(table)) return false;
  const std::string path = PathFor(table);
  TJournalFile& file = FileOf(table);
  std::vector<uint8_t> bytes;
  // Exists opened the file; it is unreadable when that failed.
  if (!file.File() || !ReadWholeFile(*file.File(), bytes)) return false;
  TContents contents = Decode(bytes);
  if (contents.Finished) return false;
  if (contents.Valid && !rtl::SameText(contents.TableName, table.TableName)) {
    contents.Valid = false;
    contents.Torn = false;
    contents.Problem = "it belongs to table " + contents.TableName;
  }
  const std::string folder = FolderOf(path);
  if (contents.Valid && contents.Master.find('/') != std::string::npos) {
    contents.Valid = false;
    contents.Problem = "it names a master journal outside its folder";
  }
  if (contents.Valid && !contents.Master.empty() &&
      !os::FileExistsOnDisk(folder + contents.Master)) {
    // Its commit on several tables reached its commit point (or never wrote a
    // table byte): the table files are right as they are.
    file.MarkFinished(false);
    return false;
  }
  if (!contents.Valid) {
    table.Database->DoLogMessage("Rollback journal " + path + " ignored for table " +
                                 table.GetDisplayName() + ": " + contents.Problem);
    // A torn journal of ours is one whose writer died before any table byte
    // was written: it is marked finished.  A foreign file stays as it is.
    if (contents.Torn) file.MarkFinished(false);
    return false;
  }
  // The change counter that others may have seen of the torn state.
  uint32_t seen_count = 0;
  try {
    table.DataFile->ReadHeader();
    seen_count = table.DataFile->GetChangeCount();
  } catch (...) {
    // An unreadable header leaves the seen count at 0: the journal is applied all the same.
  }
  Apply(table, contents);
  TTableFile* files[] = {table.DataFile.get(), table.IndexFile.get(), table.BlobFile.get()};
  for (TTableFile* f : files)
    if (f->IsOpen) f->FreeAllBuffers();
  table.ReadHeaders();
  // Every header write raises the counter: move it past the torn state's.
  for (int i = 0; i < 4 && table.DataFile->GetChangeCount() <= seen_count; ++i)
    table.DataFile->WriteHeader(true);
  table.DataFile->FlushToDisk();
  // The restored files are synced; so is the mark, so that a power loss
  // cannot bring the journal back over later commits.
  if (!file.MarkFinished(true)) file.Delete();
  if (!contents.Master.empty()) TMasterJournal::RemoveWhenDone(folder, contents.Master);
  return true;
}

}  // namespace tarn
