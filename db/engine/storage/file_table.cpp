/*
 * Keeps two vectors of file objects sorted by name, one for disk files and one for in-memory
 * files. Create, open, rename and delete take the chosen table's lock, search the name by
 * bisection, and then work on the entry found or, for a disk file without one, on a new object.
 * The position given by a failed search is where a new entry goes, which keeps the order. A disk
 * entry goes with its last handle, while an in-memory entry outlives it, because the entry holds
 * the file's content.
 */
#include "db/engine/storage/file_table.h"

#include <algorithm>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "db/engine/core/error_codes.h"
#include "db/engine/storage/memory_file.h"
#include "db/engine/text/pattern_match.h"
#include "db/engine/storage/physical_file.h"
#include "platform/os/disk_files.h"
#include "platform/os/file_search.h"
#include "platform/os/path_names.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {

// Negated so that an error can share one return value with the positive handles.
constexpr int32_t kNotThere = -static_cast<int32_t>(TARN_OSENOENT);
constexpr int32_t kAccessDenied = -static_cast<int32_t>(TARN_OSEACCES);

// Strips spaces and control characters from both ends; a blank name becomes empty. The cast to
// unsigned keeps bytes from 0x80 up from counting as negative and being stripped. The result
// points into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// This is the sort order of both tables, so searches and insertions must go through it. " A.DAT "
// and "a.dat" compare equal and share one entry.
int CompareNames(std::string_view a, std::string_view b) {
  return rtl::AnsiCompareText(Trimmed(a), Trimmed(b));
}

std::string NamePart(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot only: "a.b.dat" gives "a.b". Pass a name without its directory, or a dot in
// a folder name could be taken for the extension.
std::string WithoutExtension(const std::string& name) {
  std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

std::unique_ptr<TBaseFile> TFileTable::NewFile(const std::string& name, bool in_memory) {
  if (in_memory) return std::make_unique<TMemoryFile>(name);
  return std::make_unique<TPhysicalFile>(name);
}

// Narrows the half-open range lo..hi until it is empty; lo is then the first entry that sorts
// after name. With entries a and c, a search for b tries c, then a, and ends with index 1.
bool TFileTable::FindFileEntry(const std::string& name, bool in_memory, std::size_t& index) {
  Table& table = TableOf(in_memory);
  std::size_t lo = 0, hi = table.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    int c = CompareNames(table[mid]->FileName, name);
    if (c == 0) {
      index = mid;
      return true;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return false;
}

TFileOpenResult TFileTable::CreateFile(const std::string& name, bool in_memory, bool hidden,
                                       bool temporary) {
  os::TCriticalSectionGuard guard(LockOf(in_memory));
  Table& table = TableOf(in_memory);
  TFileOpenResult result;
  std::size_t index;
  if (FindFileEntry(name, in_memory, index)) {
    TBaseFile* file = table[index].get();
    if (file->OpenCount > 0) {
      result.Handle = kAccessDenied;
      return result;
    }
    // An entry without handles is reused, so the flags of its previous use are overwritten,
    // ReadOnly included.
    file->Exclusive = true;
    file->Temporary = temporary;
    file->Hidden = hidden;
    file->ReadOnly = false;
    result.Handle = file->CreateNew();
    if (result.Handle > 0) result.File = file;
    return result;
  }
  std::unique_ptr<TBaseFile> file = NewFile(name, in_memory);
  // Exclusive makes OpenFile refuse other users for as long as the creator's handle is open.
  file->Exclusive = true;
  file->Temporary = temporary;
  file->Hidden = hidden;
  result.Handle = file->CreateNew();
  // The object joins the table only after CreateNew succeeds; on failure it is freed here and the
  // table is unchanged.
  if (result.Handle <= 0) return result;
  result.File = file.get();
  table.insert(table.begin() + static_cast<std::ptrdiff_t>(index), std::move(file));
  return result;
}

TFileOpenResult TFileTable::OpenFile(const std::string& name, bool in_memory, bool hidden,
                                     bool temporary, bool exclusive, bool read_only) {
  os::TCriticalSectionGuard guard(LockOf(in_memory));
  Table& table = TableOf(in_memory);
  TFileOpenResult result;
  std::size_t index;
  TBaseFile* file = nullptr;
  if (FindFileEntry(name, in_memory, index)) {
    file = table[index].get();
    // With no handle left nobody depends on the old flags, so this open sets them afresh.
    // Otherwise the open must fit in with the users already there.
    if (file->OpenCount == 0) {
      file->Exclusive = exclusive;
      file->Temporary = temporary;
      file->Hidden = hidden;
      file->ReadOnly = read_only;
    } else {
      if (file->Exclusive || exclusive) {
        result.Handle = kAccessDenied;
        return result;
      }
      // The flag belongs to the shared object, so a read-only open and a read-write open together
      // give read-only; the result reports it to the caller.
      file->ReadOnly = read_only || file->ReadOnly;
    }
    result.Handle = file->Open();
    if (result.Handle <= 0) return result;
  } else {
    // A memory file exists only as an entry, so there is nowhere else to look.
    if (in_memory) {
      result.Handle = kNotThere;
      return result;
    }
    std::unique_ptr<TBaseFile> fresh = NewFile(name, false);
    fresh->Exclusive = exclusive;
    fresh->Temporary = temporary;
    fresh->Hidden = hidden;
    fresh->ReadOnly = read_only;
    result.Handle = fresh->Open();
    if (result.Handle <= 0) return result;
    file = fresh.get();
    table.insert(table.begin() + static_cast<std::ptrdiff_t>(index), std::move(fresh));
  }
  result.File = file;
  // Read after Open(), which can turn ReadOnly on when the file is marked read-only on disk.
  result.ReadOnly = file->ReadOnly;
  result.ReadOnlyOnDisk = file->ReadOnlyOnDisk;
  return result;
}

int32_t TFileTable::CloseFile(TBaseFile* file, bool in_memory, int32_t handle) {
  os::TCriticalSectionGuard guard(LockOf(in_memory));
  Table& table = TableOf(in_memory);
  if (!file) return kNotThere;
  // The entry is found by the object's address, never through the object: a
  // caller may still hold a file whose last handle was closed (and the object
  // freed), and that close must answer "not there" without reading it.
  auto entry = std::find_if(table.begin(), table.end(),
                            [file](const std::unique_ptr<TBaseFile>& f) { return f.get() == file; });
  // The order matters: OpenCount and FindHandle may be read only once the entry has shown that the
  // object is still alive. A handle that is not open on it changes nothing.
  if (entry == table.end() || file->OpenCount <= 0 || file->FindHandle(handle) < 0) return kNotThere;
  const std::size_t index = static_cast<std::size_t>(entry - table.begin());
  file->Close(handle);
  if (file->OpenCount == 0) {
    if (file->Temporary) {
      // Delete comes before erase, because erase frees the object.
      file->Delete();
      table.erase(table.begin() + static_cast<std::ptrdiff_t>(index));
    } else if (!in_memory) {
      table.erase(table.begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
  return 0;
}

int32_t TFileTable::RenameFile(const std::string& old_name, bool in_memory,
                               const std::string& new_name) {
  os::TCriticalSectionGuard guard(LockOf(in_memory));
  Table& table = TableOf(in_memory);
  std::size_t new_index, old_index;
  if (FindFileEntry(new_name, in_memory, new_index)) return kAccessDenied;
  if (FindFileEntry(old_name, in_memory, old_index)) {
    if (table[old_index]->OpenCount > 0) return kAccessDenied;
    int32_t r = table[old_index]->Rename(new_name);
    if (r < 0) return r;
    std::unique_ptr<TBaseFile> moved = std::move(table[old_index]);
    table.erase(table.begin() + static_cast<std::ptrdiff_t>(old_index));
    // The position is searched again because removing the old entry shifts those behind it:
    // renaming a to e among a, c, d moves the insertion point from 3 to 2. The erase must come
    // first, as the moved-from slot is null and the search would read through it.
    FindFileEntry(new_name, in_memory, new_index);
    table.insert(table.begin() + static_cast<std::ptrdiff_t>(new_index), std::move(moved));
    return 0;
  }
  if (in_memory) return kNotThere;
  // A disk file that is not open has no entry, so a short-lived object does the rename and the
  // table stays as it is.
  TPhysicalFile temp(old_name);
  return temp.Rename(new_name);
}

int32_t TFileTable::DeleteFile(const std::string& name, bool in_memory) {
  os::TCriticalSectionGuard guard(LockOf(in_memory));
  Table& table = TableOf(in_memory);
  std::size_t index;
  if (FindFileEntry(name, in_memory, index)) {
    if (table[index]->OpenCount > 0) return kAccessDenied;
    int32_t r = table[index]->Delete();
    table.erase(table.begin() + static_cast<std::ptrdiff_t>(index));
    return r;
  }
  if (in_memory) return kNotThere;
  TPhysicalFile temp(name);
  return temp.Delete();
}

bool TFileTable::FileExists(const std::string& name, bool in_memory) {
  os::TCriticalSectionGuard guard(LockOf(in_memory));
  std::size_t index;
  // An entry is proof enough; the disk is asked only for names the table does not hold.
  if (FindFileEntry(name, in_memory, index)) return true;
  if (in_memory) return false;
  return os::FileExistsOnDisk(name);
}

void TFileTable::ListFiles(bool in_memory, const std::string& pattern,
                           std::vector<std::string>& list, bool with_extension) {
  list.clear();
  if (in_memory) {
    // File-name mode: only "*" is a wildcard, "?" is an ordinary character.
    os::TCriticalSectionGuard guard(memory_lock_);
    for (const auto& file : memory_files_) {
      // The pattern is matched against the whole stored name, directory included; the directory is
      // cut off afterwards.
      if (!MatchWildcard(file->FileName, pattern, false, false)) continue;
      std::string name = NamePart(file->FileName);
      list.push_back(with_extension ? name : WithoutExtension(name));
    }
    return;
  }
  // On disk: the files the operating system's search finds for the pattern.
  os::ListFiles(list, pattern, with_extension);
}

// Thread id 1234567 with directory "work" and extension ".tmp" gives "work/123450.tmp", then
// "work/123451.tmp" if that is taken. An empty directory gets no slash, so the name stays
// relative. The name is not reserved; creating the file is left to the caller.
std::string TFileTable::MakeTempFileName(const std::string& directory,
                                         const std::string& extension, bool in_memory) {
  std::string digits = std::to_string(std::labs(static_cast<long>(::syscall(SYS_gettid))));
  if (digits.size() > 5) digits.resize(5);
  std::string dir = directory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  for (int n = 0;; ++n) {
    std::string name = dir + digits + std::to_string(n) + extension;
    if (!FileExists(name, in_memory)) return name;
  }
}

// The two locks are taken one after the other and are not held together.
void TFileTable::Clear() {
  ClearPhysicalFiles();
  ClearMemoryFiles();
}

// Frees the objects even if handles are open, so pointers handed out earlier must not be read
// afterwards.
void TFileTable::ClearPhysicalFiles() {
  os::TCriticalSectionGuard guard(physical_lock_);
  physical_files_.clear();
}

void TFileTable::ClearMemoryFiles() {
  os::TCriticalSectionGuard guard(memory_lock_);
  memory_files_.clear();
}

// The lock covers both the check and the attaching, so two threads cannot each attach a table. It
// is released on return, before the caller's operation takes the same section.
TFileTable& EngineFiles() {
  TDataEngine& engine = GetEngine();
  os::TCriticalSectionGuard guard(engine.PhysicalFilesSection());
  auto* table = dynamic_cast<TFileTable*>(engine.FileTables());
  if (!table) {
    auto fresh = std::make_unique<TFileTable>(engine.PhysicalFilesSection(),
                                              engine.MemoryFilesSection());
    table = fresh.get();
    engine.SetFileTables(std::move(fresh));
  }
  return *table;
}

std::size_t TFileTable::EntryCount(bool in_memory) {
  os::TCriticalSectionGuard guard(LockOf(in_memory));
  return TableOf(in_memory).size();
}

}  // namespace tarn
