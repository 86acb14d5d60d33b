/*
 * Keeps the on-disk list of table journals for one commit, from choosing its file name to deleting
 * it. On the commit's side an object picks an unused name, Write stores the encoded list under it,
 * and Remove deletes it; written_ records whether there is a file to delete. On the recovery side
 * RemoveWhenDone needs no object: it reads a file back through Decode and decides whether it may
 * go. Encode and Decode must change together, since each mirrors the other's layout.
 */
#include "db/engine/master_journal.h"

#include <cstring>
#include <random>

#include "db/engine/codec/crc32.h"
#include "db/engine/data_table.h"
#include "db/engine/rollback_journal.h"
#include "db/engine/storage/storage_errors.h"
#include "platform/os/disk_files.h"
#include "platform/os/os_error.h"
#include "platform/os/os_file.h"

namespace tarn {

namespace {

constexpr char kMasterMagic[8] = {'T', 'A', 'R', 'N', 'M', 'J', '0', '1'};

uint32_t MasterCrc(const uint8_t* data, std::size_t size) { return Crc32(data, size); }

// Low byte first whatever the host's byte order: 0x0102 in two bytes becomes 02 01.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Does no bounds check, so the caller must know that the bytes are there. The cast comes before
// the shift because a plain int could not be shifted by 32 or more.
uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Reports the last OS error, so no other system call may come between the failure and this one.
[[noreturn]] void Raise(const TDataTable& table) {
  RaiseLastOSError(TARN_WRITEERR, table.GetDisplayName(), table.GetDatabaseName());
}

// Sixteen digits from 64 random bits, highest four bits first; leading zeros are kept, so every
// name has 5 + 16 + 4 = 25 characters.
std::string FreshName() {
  std::random_device source;
  const uint64_t value = (static_cast<uint64_t>(source()) << 32) ^ source();
  static const char kHex[] = "0123456789abcdef";
  std::string name = "tarn-";
  for (int i = 15; i >= 0; --i) name += kHex[(value >> (4 * i)) & 15];
  return name + ".mjr";
}

}  // namespace

TMasterJournal::TMasterJournal(std::string folder) : folder_(std::move(folder)), name_(FreshName()) {
  // Another commit's master of the same name is improbable; never reuse one.
  while (os::FileExistsOnDisk(folder_ + name_)) name_ = FreshName();
}

// A master still written here belongs to a commit that failed and could not
// roll its tables back: it stays, so that the next opener does.
TMasterJournal::~TMasterJournal() = default;

std::vector<uint8_t> TMasterJournal::Encode(const std::vector<std::string>& journal_names) {
  std::vector<uint8_t> out(kMasterMagic, kMasterMagic + sizeof kMasterMagic);
  Put(out, journal_names.size(), 4);
  for (const std::string& name : journal_names) {
    Put(out, name.size(), 2);
    out.insert(out.end(), name.begin(), name.end());
  }
  // The checksum is computed before Put appends it, so it covers everything but itself. An empty
  // list gives 8 + 4 + 4 = 16 bytes.
  Put(out, MasterCrc(out.data(), out.size()), 4);
  return out;
}

// On false, journal_names may hold the names read so far, so callers must test the result before
// using it.
bool TMasterJournal::Decode(const std::vector<uint8_t>& bytes,
                            std::vector<std::string>& journal_names) {
  journal_names.clear();
  // The smallest valid file is 16 bytes; this check also keeps the subtractions of 4 below from
  // wrapping.
  if (bytes.size() < sizeof kMasterMagic + 8 || std::memcmp(bytes.data(), kMasterMagic, sizeof kMasterMagic) != 0)
    return false;
  if (Get(bytes.data() + bytes.size() - 4, 4) != MasterCrc(bytes.data(), bytes.size() - 4)) return false;
  std::size_t at = sizeof kMasterMagic;
  const std::size_t end = bytes.size() - 4;
  const uint64_t count = Get(bytes.data() + at, 4);
  at += 4;
  for (uint64_t i = 0; i < count; ++i) {
    // at never passes end, so the difference cannot wrap, and comparing against what is left
    // avoids adding an unchecked length.
    if (end - at < 2) return false;
    const std::size_t length = Get(bytes.data() + at, 2);
    at += 2;
    if (end - at < length) return false;
    journal_names.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
  }
  // Bytes left over after the last name make the file invalid too.
  return at == end;
}

void TMasterJournal::Write(const std::vector<std::string>& journal_names, bool durable,
                           const TDataTable& context) {
  const std::vector<uint8_t> bytes = Encode(journal_names);
  // A fresh name: made new, never an emptied old file (see the table journal).
  os::TOSFileHandle f = os::CreateNewOSFile(folder_ + name_, true, false, false);
  if (!f) Raise(context);
  written_ = true;
  // A short write counts as a failure. When durable, the contents are flushed before the folder
  // entry is synced.
  const bool ok = f->WriteAt(bytes.data(), static_cast<int64_t>(bytes.size()), 0) ==
                      static_cast<int64_t>(bytes.size()) &&
                  (!durable || (f->Flush() && os::SyncFolder(folder_)));
  if (!ok) {
    // Saved first because closing and deleting may replace the error that Raise reports.
    const int error = os::GetLastOSError();
    f.reset();
    os::DeleteDiskFile(folder_ + name_);
    written_ = false;
    os::SetLastOSError(error);
    Raise(context);
  }
}

void TMasterJournal::Remove(bool durable, const TDataTable& context) {
  if (!written_) return;
  if (!os::DeleteDiskFile(folder_ + name_)) Raise(context);
  // Cleared only after the delete succeeded, so Remove can be called again after it raised.
  written_ = false;
  // The commit has taken effect; a folder sync that fails only weakens its
  // durability, which a later commit's sync restores.
  if (durable) os::SyncFolder(folder_);
}

void TMasterJournal::RemoveWhenDone(const std::string& folder, const std::string& name) {
  const std::string path = folder + name;
  os::TOSFileHandle f = os::OpenOSFile(path, true, false, false, false);
  if (!f) return;
  const int64_t size = f->GetSize();
  // A negative size, meaning failure, becomes an empty buffer instead of a huge unsigned length.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(std::max<int64_t>(size, 0)));
  const bool read = size >= 0 && f->ReadAt(bytes.data(), size, 0) == size;
  f.reset();
  std::vector<std::string> journals;
  // One listed journal that is still live keeps the master; a list that does not decode falls
  // through to the delete.
  if (read && Decode(bytes, journals))
    for (const std::string& journal : journals)
      if (TRollbackJournal::IsLive(folder + journal)) return;
  os::DeleteDiskFile(path);
}

}  // namespace tarn
