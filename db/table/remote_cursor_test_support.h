// Test support of the remote cursor and statement tests: a table's
// description and cursor states as a scripted server writes them into its
// replies, taken from a real table.  Used by *_test.cpp programs and by the
// remote client benchmark's canned peer.
#pragma once

#include <bit>
#include <cstring>
#include <vector>

#include "db/engine/data_table.h"
#include "db/engine/protocol/remote_message.h"

namespace tarn::testing_support {

// The cursor state of a reply.
struct TState {
  int32_t Ordinal = 0, Physical = 0, Count = 3;
  std::vector<uint8_t> Key{};
  bool Bof = true, Eof = false;
};

struct TRemoteTableScript {
  // Takes the description of an open local table.
  void Capture(TDataTable& t) {
    DataHeader.resize(512);
    IndexHeader.resize(512);
    BlobHeader.resize(512);
    t.DataFile->GetHeader(DataHeader.data());
    t.IndexFile->GetHeader(IndexHeader.data());
    t.BlobFile->GetHeader(BlobHeader.data());
    Fields.clear();
    Indexes.clear();
    for (int i = 1; i <= t.GetFieldCount(); ++i) Fields.push_back(*t.GetFieldDef(i));
    for (int n = 0; n <= t.GetIndexCount(); ++n) Indexes.push_back(t.GetIndexDef(n));
    Indexes.push_back(t.GetIndexDef(kTextIndexSlot));
    RecordSize = t.GetRecordSize();
    KeySize = t.GetIndexDef(0).KeyLength();
  }
  // The table part of an open's reply.
  void WriteDescription(TRemoteMessage& m) const {
    m.WriteBool(false);  // read-only
    m.WriteBool(false);  // read-only attribute
    m.WriteValue(DataHeader.data(), 512);
    m.WriteText("");  // the table password
    for (const TFieldDescriptor& f : Fields) m.WriteValue(f.Data.data(), f.Data.size());
    m.WriteValue(IndexHeader.data(), 512);
    for (const TIndexDescriptor& x : Indexes) m.WriteValue(x.Data.data(), x.Data.size());
    m.WriteValue(BlobHeader.data(), 512);
  }
  void WriteState(TRemoteMessage& m, const TState& s) const {
    m.WriteI32(s.Ordinal);
    m.WriteI32(s.Physical);
    m.WriteI32(s.Count);
    m.WriteI32(s.Count);  // physical records
    m.WriteI32(0);        // last autoinc
    m.WriteU64(std::bit_cast<uint64_t>(46000.5));
    m.WriteI32(s.Count);
    std::vector<uint8_t> key = s.Key;
    if (key.empty()) key.assign(KeySize, 0);
    m.WriteValue(key.data(), key.size());
    m.WriteBool(s.Bof);
    m.WriteBool(s.Eof);
  }

  std::vector<uint8_t> DataHeader, IndexHeader, BlobHeader;
  std::vector<TFieldDescriptor> Fields;
  std::vector<TIndexDescriptor> Indexes;  // slots 0..count, then the full-text slot
  uint16_t RecordSize = 0;
  uint16_t KeySize = 0;
};

}  // namespace tarn::testing_support
