// TRollbackJournal: makes the flush of a table's changes (a commit) atomic
// against the death of the process, and against power loss when the flush is
// asked to be durable.
//
// Before the first byte of a commit reaches a table file, the journal saves the
// old bytes of everything the commit may overwrite: the header of each file the
// flush writes (the data file, and an index or BLOB file with dirty blocks,
// changed header or definitions, or a header the flush is asked to write), its
// definition area when the definitions changed, and every block that is dirty
// in the cache and lies inside the file, with each open file's old length.
// The journal is written whole over what the journal file held (and synced
// when durable, with the folder the first time the file is used); then the
// table files are written (and synced when durable); then the journal is
// marked finished in place (its magic overwritten, synced when durable, so
// that a power loss after the commit returned cannot bring the journal back
// to roll the commit back).  The file stays beside the table (journal_file.h)
// and is deleted with the table, when it is renamed or emptied, and when a
// table opened exclusively closes.
//
// Power loss, when durable: before the journal's sync no table byte was
// written, and a journal cut by the loss reads as torn (its checksums, salted
// per journal, fail) and is dropped; between the journal's sync and the
// finished mark's, the journal is whole and rolls the table files back to the
// state before the commit, which had not returned; after the mark's sync the
// journal is not hot and the synced table files hold the commit.
//
// A journal that is neither missing nor finished when the table is next opened
// or locked is hot: its images go back into the table files, the files are cut
// to their old lengths, the data header is written again so the change counter
// moves past anything another process may have seen, the files are synced and
// the journal is marked finished (synced).  Recovery runs under the table's
// write lock (a live committer holds it for its whole commit, so a journal
// seen under any lock of the table is hot) and is idempotent, so one killed
// half-way simply runs again.
//
// A commit on several tables journals each table and ties the journals together
// with a master journal (master_journal.h): every table journal names it, and
// deleting it is the commit point.  A table journal naming a master that no
// longer exists belongs to a finished commit and is dropped unapplied.
//
// File: "<table>.jrn" beside the table's data file (same folder, data file name
// with its extension replaced).  Little-endian layout:
//   header   "TARNRJ03"                 8 bytes magic ("TARNRJDN": finished)
//            i64 journal length J (from offset 0 through the trailer)
//            u32 salt, fresh for every journal written
//            u32 file count F, u32 record count R
//            u16 name length, table name bytes (Windows-1252)
//            u16 length, master journal file name ("" for a one-table commit)
//            F x { u8 file kind (0 data, 1 index, 2 BLOB), i64 old length,
//                  u32 old block count }
//            u32 CRC-32 of the header bytes above
//   records  R x { u8 file kind, i64 offset, u32 length, bytes,
//                  u32 CRC-32 of the record bytes before it }
//   trailer  "RJCOMPLT" complete mark, u32 CRC-32 of every byte before it
//            XOR the salt (a head that carries its own checksum leaves the
//            running checksum the same whatever the head, salt included)
// Bytes past J are left over from an earlier, longer journal and are no part
// of this one; the salt makes sure such bytes never complete a new journal cut
// short over them.  A finished journal is not hot and is passed over silently.
// A journal that is short, has a bad checksum or lacks the complete mark is
// torn: it is reported to the database's log, never applied in part, and
// marked finished, since it can only be torn if its writer died while writing
// it, and then no table byte had been written yet.  A file that is not a
// journal, or a journal naming another table, is reported and left alone.
//
// A flush is journalled when it writes blocks, or more than one header or
// definition area (a lone data header is one small write that cannot tear).
// In-memory tables, read-only and remote tables write none.
//
// Runs.  The flushes of an exclusive table's run (TFlushOptions::ContinueRun)
// share one journal: it saves every header area and the old lengths at the
// first flush, and each later flush adds only the blocks it overwrites that
// the journal does not hold yet (a block past the old length needs none: the
// file is cut back).  Before those blocks are written the new records go
// after the old ones, then the complete mark and checksum, then the head with
// the new record count; a journal cut anywhere in between reads as torn and
// is dropped, which is right, since the files then hold the previous flush
// whole.  A crash inside the run rolls the whole run back.  The journal file
// stays open across the run.
//
// Memory.  No journal keeps its images in memory: it notes the areas to save
// (in pieces of at most kMaxAreaBytes) and reads each from the table file as
// it writes its record, and a rollback of a failed commit reads each back
// from the journal file as it puts it in place.  So a commit of a
// transaction whose changed blocks were spilled (spill_file.h) journals them
// in bounded memory too.
//
// The journal file is opened, made and removed by its exact path
// (exact_files.h): the path is already the data file's name as found on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/core/uninitialized_bytes.h"
#include "platform/os/os_file.h"

namespace tarn {

class TDataTable;
class TJournalFile;
class TTableFile;
struct THeaderSet;

class TRollbackJournal {
 public:
  // Notes the areas whose old images flushing the table's changes (cached or
  // spilled) will overwrite, with the headers the flush is asked to write
  // whether changed or not.  Nothing is read or written yet: Write reads the
  // images as it writes them.
  explicit TRollbackJournal(TDataTable& table);
  TRollbackJournal(TDataTable& table, const THeaderSet& forced);
  // The journal of a run of flushes: every header area saved now, with the
  // dirty blocks, each block at most once over the run.
  static std::unique_ptr<TRollbackJournal> ForRun(TDataTable& table);
  ~TRollbackJournal();
  TRollbackJournal(const TRollbackJournal&) = delete;
  TRollbackJournal& operator=(const TRollbackJournal&) = delete;

  // Whether the table's files get a journal at all (on disk, writable, local).
  static bool Applies(const TDataTable& table);
  // The journal file of a table (the table keeps it; valid until the table's
  // data file is renamed or the table ends).
  static const std::string& PathFor(const TDataTable& table);

  // Writes the journal file (synced when durable; then also the folder unless
  // a master journal, named by master, syncs it); raises on failure, and then
  // nothing of the table has been touched.
  void Write(bool durable, const std::string& master = {});
  // A later flush of a run: notes the blocks dirty now whose old images the
  // journal does not hold yet; the next Write adds them to the file.
  void TakeInDirtyBlocks();
  // The table files hold the commit: the journal goes (the folder synced when
  // durable).
  void Finish(bool durable = false);
  // The commit failed part-way: the saved images go back into the files (which
  // are synced), then the journal goes.  Raises when that fails too; the
  // journal then stays for the next opener to roll back.
  void RollBack();

  // Rolls a hot journal of the table back.  The caller holds the table's write
  // lock (or has it exclusively).  True when table files were restored (the
  // caller's cached blocks and headers are stale); a torn or foreign journal is
  // reported to the database's log and not applied.
  static bool RecoverHot(TDataTable& table);
  // The cheap test done at every lock: is there a journal that is not
  // finished (a hot, torn or foreign file)?
  static bool Exists(const TDataTable& table);
  // Whether the file at path is a journal that is not finished (or anything
  // else that is not a finished journal).
  static bool IsLive(const std::string& path);
  // Lets the table's journal file go (a table that closes); with remove the
  // file is deleted too (a table deleted, renamed or emptied, or closed by its
  // exclusive user, whose journal can only be finished).
  static void Release(const TDataTable& table, bool remove);

  struct TFileState {
    uint8_t Kind = 0;
    int64_t OldLength = 0;
    uint32_t OldBlocks = 0;
  };
  struct TImage {
    uint8_t Kind = 0;
    int64_t Offset = 0;
    // Read straight from the file into storage that nothing zero-fills first.
    TUninitializedBytes Bytes;
  };
  // An area of a table file whose old bytes a journal being written saves.
  struct TArea {
    uint8_t Kind = 0;
    int64_t Offset = 0;
    uint32_t Length = 0;
  };
  static constexpr int64_t kMaxAreaBytes = 1 << 20;
  // The parsed contents of a journal file; Valid false for a torn or foreign one.
  struct TContents {
    bool Valid = false;
    // Invalid because cut short or damaged (not because foreign).
    bool Torn = false;
    // Invalid because marked finished.
    bool Finished = false;
    std::string Problem;
    std::string TableName;
    std::string Master;
    std::vector<TFileState> Files;
    std::vector<TImage> Images;
  };
  static std::vector<uint8_t> Encode(const std::string& table_name,
                                     const std::vector<TFileState>& files,
                                     const std::vector<TImage>& images,
                                     const std::string& master = {}, uint32_t salt = 0);
  static TContents Decode(const std::vector<uint8_t>& bytes);
  // Writes the bytes Encode makes to file from offset 0 without making them
  // in memory first: small parts go out through a staging buffer, large
  // images straight from their own bytes, and each byte is checksummed once
  // (the whole-file checksum is combined from the parts').  False on a failed
  // write (the OS error is the file's).
  static bool WriteEncoded(os::TOSFile& file, const std::string& table_name,
                           const std::vector<TFileState>& files,
                           const std::vector<TImage>& images, const std::string& master = {});

 private:
  static TTableFile* FileOfKind(TDataTable& table, uint8_t kind);
  // Cuts each file back to its old length and syncs it.
  static void ApplyFileStates(TDataTable& table, const std::vector<TFileState>& files);
  // The table's journal file, kept open by the table.
  static TJournalFile& FileOf(const TDataTable& table);
  static void Apply(TDataTable& table, const TContents& contents);
  TRollbackJournal(TDataTable& table, const THeaderSet& forced, bool run);
  // Notes the old images of the given dirty blocks of a file (consecutive ones
  // as one area) that lie inside its old length and, in a run, are not yet
  // saved.
  void SaveBlocks(const TFileState& state, TTableFile& file, const std::vector<uint32_t>& dirty);
  void SaveArea(const TFileState& state, int64_t offset, int64_t count);
  // Reads an area's old bytes from its table file; false when they cannot be
  // read whole.
  bool ReadArea(const TArea& area, uint8_t* bytes);
  // Writes the journal whole (the first time) or adds the images saved since
  // (a run); false on a failed write.
  bool WriteFile(const std::string& master);

  TDataTable& table_;
  std::string path_;
  std::vector<TFileState> files_;
  // The areas noted since the journal was last written.
  std::vector<TArea> areas_;
  bool written_ = false;
  // A run's journal: blocks saved so far per file kind (by block number - 1),
  // the open file, the size of its head and the records written, their
  // checksum and count.
  bool run_ = false;
  std::vector<bool> saved_[3];
  // The table's journal file while this journal is written (see FileOf).
  os::TOSFile* file_ = nullptr;
  uint32_t salt_ = 0;
  int64_t head_size_ = 0;
  int64_t records_size_ = 0;
  uint32_t records_crc_ = 0;
  uint32_t record_count_ = 0;
};

}  // namespace tarn
