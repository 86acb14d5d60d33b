// TMasterJournal: ties together the rollback journals of one commit on several
// tables, so that the commit takes effect on all of them or on none.
//
// A commit on several tables writes every table's rollback journal first, each
// naming this master journal; then the master journal, listing them; then the
// table files.  Deleting the master journal is the commit point: a table
// journal whose master still exists belongs to a commit that did not finish and
// is rolled back; one whose master is gone belongs to a commit that finished
// (or never began writing tables) and is simply dropped.  When durability is
// asked, each journal is synced and the folder is synced after the master is
// created (so every journal's entry is durable before a table byte is written)
// and after it is deleted (so the commit point is durable).
//
// File: "tarn-<16 hex digits>.mjr" in the database folder, a fresh random name
// per commit.  Little-endian layout:
//   "TARNMJ01"  8 bytes magic
//   u32 count N, then N x { u16 length, table journal file name (no folder) }
//   u32 CRC-32 of every byte before it
// A master that is cut short or damaged was being written when its writer died,
// before any table byte: it is deleted after the journal that found it is
// rolled back (which restores nothing but the bytes already there).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class TDataTable;

class TMasterJournal {
 public:
  // A master journal for a commit in folder (with its trailing "/").
  explicit TMasterJournal(std::string folder);
  ~TMasterJournal();
  TMasterJournal(const TMasterJournal&) = delete;
  TMasterJournal& operator=(const TMasterJournal&) = delete;

  // The bare file name the table journals record.
  const std::string& Name() const { return name_; }

  // Writes the list of table journal names (synced, with the folder, when
  // durable).  Raises with the table as context on failure; the file then goes.
  void Write(const std::vector<std::string>& journal_names, bool durable,
             const TDataTable& context);
  // The commit point: deletes the master (and syncs the folder when durable).
  // Raises when the delete fails: the commit then has not taken effect.
  void Remove(bool durable, const TDataTable& context);

  static std::vector<uint8_t> Encode(const std::vector<std::string>& journal_names);
  // False for a torn or foreign file.
  static bool Decode(const std::vector<uint8_t>& bytes, std::vector<std::string>& journal_names);

  // After a table journal of master `name` in folder was rolled back and
  // deleted: deletes the master when none of the journals it lists remains,
  // or when it is torn.
  static void RemoveWhenDone(const std::string& folder, const std::string& name);

 private:
  std::string folder_;
  std::string name_;
  bool written_ = false;
};

}  // namespace tarn
