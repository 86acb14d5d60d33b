// Test support of the table file tests: a temporary database directory with a
// session that uses this format's table files, sample definitions and raw file
// access.  Used only by the *_test.cpp programs of this folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/core/test_error_of.h"
#include "db/table/blob_block.h"
#include "db/table/blob_file.h"
#include "db/table/data_file.h"
#include "db/table/field_layout.h"
#include "db/table/index_file.h"
#include "db/table/table_file_cursor.h"
#include "db/table/record.h"
#include "db/table/table_file_factory.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn::testing_support {

inline TFieldDescriptor MakeField(int16_t number, const std::string& name, uint8_t type,
                                  uint8_t sub_type = 0, uint16_t size = 0) {
  TFieldDescriptor d;
  d.SetFieldNo(number);
  d.SetName(name);
  d.SetDataType(type);
  d.SetSubType(sub_type);
  d.SetSize(size);
  SetFieldPhysicalSize(d);
  return d;
}

// A cursor that collects the log lines of the verification steps.
class TLogCursor : public TCacheCursor, public TTableFileCursor {
 public:
  bool ReadLockTable() override { return false; }
  void LogMessage(const std::string& line) override { Lines.push_back(line); }
  uint32_t RecordReadAhead(uint32_t file_count, TReadDirection) override { return file_count; }
  uint32_t BlobReadAhead() override { return 1; }
  std::vector<std::string> Lines;
};

class TableFilesTest : public ::testing::Test {
 public:
  void SetUp() override {
    lock_waits_ = TLockWaits::Of(GetEngine());
    GetEngine().Activate();
    InstallStandardTableFiles(GetEngine());
    scratch_.emplace();
    dir_ = scratch_->Path();
    session_ = NewSession();
    db_ = session_->OpenDataDir("", dir_, {});
  }
  void TearDown() override {
    sessions_.clear();
    EngineFiles().Clear();
    GetEngine().Deactivate();  // the next test, of whatever fixture, finds it as it starts
    lock_waits_.PutBack(GetEngine());
    scratch_.reset();
  }
  TDataSession* NewSession() {
    sessions_.push_back(std::make_unique<TDataSession>(GetEngine()));
    TDataSession* s = sessions_.back().get();
    s->LockRetryCount = 2;
    s->LockWaitTime = 1;
    return s;
  }

  // INTEGER, VARCHAR(20), DATE and MEMO with the default primary index.
  static TTableDefinition SampleDefinition() {
    TTableDefinition def;
    def.FieldDefs = {MakeField(1, "ID", TEngineDataType::Integer),
                     MakeField(2, "Name", TEngineDataType::String, 0, 20),
                     MakeField(3, "Born", TEngineDataType::Date),
                     MakeField(4, "Notes", TEngineDataType::Blob, TEngineDataType::SubTypeMemo)};
    ComputeFieldOffsets(def.FieldDefs);
    def.IndexDefs.resize(32);
    def.IndexDefs[0] = MakeDefaultPrimaryIndex().Data;
    def.IndexDefs[31] = MakeTextIndex(nullptr, 0).Data;
    def.SecondaryIndexCount = 0;
    def.BlobBlockSize = 512;
    def.IndexPageSize = 1024;
    def.Description = "Sample table";
    def.UserMajorVersion = 3;
    def.UserMinorVersion = 7;
    return def;
  }

  TDataTable* Create(const std::string& name, const TTableDefinition& def) {
    return db_->CreateTable(name, false, def);
  }
  void CreateClosed(const std::string& name, const TTableDefinition& def) {
    Close(Create(name, def));
  }
  TDataTable* Open(const std::string& name, TDataDirectory* db = nullptr) {
    return (db ? db : db_)->OpenTable(name, name, {});
  }
  void Close(TDataTable* t, TDataDirectory* db = nullptr) {
    (db ? db : db_)->CloseTable(t, {});
  }
  static TDataFile* Data(TDataTable* t) { return static_cast<TDataFile*>(t->DataFile.get()); }
  static TIndexFile* Index(TDataTable* t) { return static_cast<TIndexFile*>(t->IndexFile.get()); }
  static TBlobFile* Blob(TDataTable* t) { return static_cast<TBlobFile*>(t->BlobFile.get()); }

  // Writes record n (a slot that exists or the next one) as a cursor does,
  // under the table write lock, then flushed: every field byte set to value.
  static void PutRecord(TDataTable* t, uint32_t n, uint8_t value) {
    t->WriteLock();
    SetRecord(t, n, value);
    t->FlushBuffers({.ForceDataHeader = true});
    t->WriteUnlock();
  }
  // The same in the cache only: no lock, no flush.
  static void SetRecord(TDataTable* t, uint32_t n, uint8_t value) {
    TDataFile* f = Data(t);
    const bool append = n == f->GetBlockCount() + 1;
    TBuffer* b = nullptr;
    EXPECT_TRUE(f->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
    if (b) {
      auto* r = static_cast<TRecord*>(b);
      r->SetStatus(kRecordActive);
      if (append) r->SetRecordID(f->NextRecordID());
      std::memset(r->DataPtr() + kRecordHeaderSize, value, r->Size - kRecordHeaderSize);
      r->MarkDirty();
      f->ReleaseBuffer(b);
    }
    if (append) f->IncRecordCount();
  }
  // The first field byte of record n, read under the table read lock.
  static uint8_t RecordByte(TDataTable* t, uint32_t n) {
    t->ReadLock();
    TBuffer* b = nullptr;
    EXPECT_TRUE(Data(t)->GetBuffer(nullptr, 0, n, false, TReadDirection::None, b));
    const uint8_t v = b ? b->DataPtr()[kRecordHeaderSize] : 0;
    Data(t)->ReleaseBuffer(b);
    t->ReadUnlock();
    return v;
  }

  std::string Path(const std::string& file) const { return dir_ + file; }
  std::vector<uint8_t> ReadFile(const std::string& file) const {
    std::ifstream in(Path(file), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::string& file, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(Path(file), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Patch(const std::string& file, std::size_t offset, std::vector<uint8_t> bytes) const {
    std::vector<uint8_t> all = ReadFile(file);
    if (all.size() < offset + bytes.size()) all.resize(offset + bytes.size());
    std::memcpy(&all[offset], bytes.data(), bytes.size());
    WriteFile(file, all);
  }

  // The engine's table lock waits as the test found them, put back when it
  // ends: a test that shortens them for a peer it forks (the engine is one
  // per process) must not leave later tests of the program waiting less.
  struct TLockWaits {
    uint16_t ReadRetries, ReadWait, WriteRetries, WriteWait, TransRetries, TransWait;
    static TLockWaits Of(const TDataEngine& e) {
      return {e.Settings.TableReadLockRetryCount,  e.Settings.TableReadLockWaitTime,  e.Settings.TableWriteLockRetryCount,
              e.Settings.TableWriteLockWaitTime,   e.Settings.TableTransLockRetryCount, e.Settings.TableTransLockWaitTime};
    }
    void PutBack(TDataEngine& e) const {
      e.Settings.TableReadLockRetryCount = ReadRetries;
      e.Settings.TableReadLockWaitTime = ReadWait;
      e.Settings.TableWriteLockRetryCount = WriteRetries;
      e.Settings.TableWriteLockWaitTime = WriteWait;
      e.Settings.TableTransLockRetryCount = TransRetries;
      e.Settings.TableTransLockWaitTime = TransWait;
    }
  };
  TLockWaits lock_waits_{};
  std::optional<rtl::test_support::ScratchFolder> scratch_;
  std::string dir_;
  TDataSession* session_ = nullptr;
  TDataDirectory* db_ = nullptr;
  std::vector<std::unique_ptr<TDataSession>> sessions_;
};

}  // namespace tarn::testing_support
