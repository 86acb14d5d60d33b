// Test support of the server's cursor tests: the cursor state a reply ends
// with, and a started server whose Sales database holds People with IDs 1 to
// 3 (a record with ID 4 kept aside), with raw links that log in, open Sales
// and open a cursor on People.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/server/server_sales_test_support.h"
#include "db/server/server_test_support.h"
#include "db/table/data_cursor.h"
#include "db/table/table_test_support.h"

namespace tarn::test {

// The cursor state at the end of a reply.
struct TState {
  int32_t RecNo = 0, PhysicalRecNo = 0, RecordCount = 0;
  std::string Bookmark;
  bool BOF = false, EOF_ = false;
};
inline TState ReadState(TRemoteMessage& r) {
  TState s;
  s.RecNo = r.ReadI32();
  s.PhysicalRecNo = r.ReadI32();
  s.RecordCount = r.ReadI32();
  r.ReadI32();  // physical record count
  r.ReadI32();  // last autoinc
  r.ReadU64();  // last updated
  r.ReadI32();  // table record count
  s.Bookmark = r.ReadText(4096);
  s.BOF = r.ReadBool();
  s.EOF_ = r.ReadBool();
  return s;
}

// Sales' table People holds IDs 1 to 3 (test::SalesDatabaseTest).
class ServerCursorTest : public SalesDatabaseTest {
 protected:
  void SetUp() override {
    StartWithSales([this](TDataCursor& c) {
      record_size_ = c.GetRecordSize();
      id_offset_ = c.GetFieldDef(1).Offset();
      notes_offset_ = c.GetFieldDef(4).Offset();
      for (int32_t id = 1; id <= 4; ++id) {
        std::vector<uint8_t> rec(c.GetRecordSize());
        c.InitNewRecord(rec.data());
        c.SetFieldValue(1, rec.data(), &id);
        if (id == 2) second_ = rec;
        if (id <= 3) {
          c.AppendRecord(rec.data());
        } else {
          fourth_ = rec;
        }
      }
    });
  }
  std::size_t record_size_ = 0;
  std::size_t id_offset_ = 0, notes_offset_ = 0;
  std::vector<uint8_t> second_, fourth_;

  // Lock waits short enough for a refused edit to come back at once.
  static void SetLockWaits(TRawLink& link, uint8_t retries, uint16_t wait_ms) {
    link.Send(REQUEST_SESSIONPARAMS, [&](TRemoteMessage& m) {
      m.WriteBool(false);
      m.WriteBool(false);
      m.WriteU8(retries);
      m.WriteU16(wait_ms);
      m.WriteU8(0);
      m.WriteU16(20);
    });
    EXPECT_TRUE(link.Receive());
  }

  // A client on People holding the first record it read, which it sends back
  // to take the record's lock (GETCURRECORD) or to write it (MODIFYRECORD).
  struct TEditor {
    explicit TEditor(int32_t port, int wait_ms = kTestWaitMs) : Link(port, wait_ms) {}
    TRawLink Link;
    int32_t Cursor = 0;
    std::string Record, Bookmark;
  };
  // Logs `e` in, opens People with one lock retry and reads its first record.
  void ReadFirst(TEditor& e, const std::string& user, const std::string& password) {
    e.Cursor = OpenPeople(e.Link, OpenSales(e.Link, user, password));
    SetLockWaits(e.Link, 1, 10);
    e.Link.Send(REQUEST_READFIRSTRECORDBLOCK, [&](TRemoteMessage& m) {
      m.WriteI32(e.Cursor);
      m.WriteU32(1);
    });
    ASSERT_TRUE(e.Link.Receive());
    TRemoteMessage& r = e.Link.Reply();
    r.ReadU16();
    ReadState(r);
    ASSERT_EQ(r.ReadU32(), 1u);
    e.Record = std::string(r.ReadView(1 << 16));
    e.Bookmark = std::string(r.ReadView(1 << 16));
  }
  // Sends e's record with `code`, keeping the edit (or, with `edit` false,
  // letting its lock go); answers the reply's code.
  static uint16_t SendRecord(TEditor& e, uint16_t code, bool edit = true) {
    e.Link.Send(code, [&](TRemoteMessage& m) {
      m.WriteI32(e.Cursor);
      m.WriteText(e.Bookmark);
      m.WriteBool(false);
      m.WriteBool(false);
      m.WriteText(e.Record);
      m.WriteBool(edit);
      if (code == REQUEST_MODIFYRECORD) {
        m.WriteBool(true);
        m.WriteU32(0);
      }
    });
    EXPECT_TRUE(e.Link.Receive());
    return e.Link.Reply().Code();
  }
};

}  // namespace tarn::test
