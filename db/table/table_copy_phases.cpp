#include "db/table/table_copy_phases.h"

#include <algorithm>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/text/file_name_routines.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/table_copy.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

// A closed cursor is opened for the copy and closed again.
struct TTableCopy::TOpenForCopy {
  TDataCursor& cursor;
  bool opened;
  ~TOpenForCopy() {
    if (!opened) return;
    try {
      cursor.CloseCursor();
    } catch (...) {
      // A destructor must not throw; the copy's own outcome is what the caller sees.
    }
  }
};

// A target database opened for the copy is closed again.
struct TTableCopy::TTargetRelease {
  TDataSession* session;
  TDataDirectory* target;
  bool own;
  ~TTargetRelease() {
    if (!own) return;
    try {
      session->CloseDataDir(target);
    } catch (...) {
      // A destructor must not throw; the copy's own outcome is what the caller sees.
    }
  }
};

TTableCopy::TTableCopy(TDataCursor& cursor, std::string_view target_database, std::string_view new_name,
                       bool copy_indexes)
    : c_(cursor), target_database_(target_database), new_name_(new_name), copy_indexes_(copy_indexes) {}

void TTableCopy::Run() {
  c_.CommitBeforeStructureChange();
  TOpenForCopy open_for_copy{c_, !c_.IsOpen()};
  if (open_for_copy.opened) c_.OpenCursor();
  TDataSession* session = c_.GetSession();
  TDataDirectory* target = OpenTarget(session);
  TTargetRelease release{session, target, target != c_.Database()};
  TCursorBlobs source_blobs(c_);
  const TTableShape shape = CopyShape(source_blobs);
  CopyInto(target, source_blobs, shape);
}

TDataDirectory* TTableCopy::OpenTarget(TDataSession* session) const {
  std::string name = target_database_;
  while (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  if (name.empty()) return c_.Database();
  return IsMemoryDatabaseName(name) ? session->OpenDataDir(name, "", {}) : session->OpenDataDir("", name + "/", {});
}

TTableShape TTableCopy::CopyShape(TCursorBlobs& source_blobs) const {
  TTableShape shape = TTableShape::Of(c_, source_blobs);
  std::vector<TFieldDescriptor> fields;
  for (TFieldDescriptor f : shape.Fields) {
    if (f.GetByte(TFieldDescriptor::kHiddenOffset) != 0) continue;
    // A shown RecordID or RecordHash is the copy's own anyway.
    if (f.GetByte(TFieldDescriptor::kComputedOffset) == 0 && f.Offset() < kRecordHeaderSize) continue;
    f.SetByte(TFieldDescriptor::kComputedOffset, 0);
    fields.push_back(f);
  }
  shape.Fields = fields;
  const int field_count = static_cast<int>(fields.size());
  std::vector<TIndexDescriptor> indexes(32);
  int secondary = 0;
  // The indexes name table fields; fields the cursor shows instead have none.
  if (copy_indexes_ && !c_.HasShownFields()) {
    auto fits = [&](const TIndexDescriptor& d) {
      for (int k = 1; k <= kMaxIndexFields && d.FieldNumber(k) != 0; ++k)
        if (d.FieldNumber(k) > field_count) return false;
      return true;
    };
    int slot = 0;
    for (int i = 0; i <= shape.SecondaryCount; ++i) {
      if (!fits(shape.Indexes[i])) continue;
      indexes[slot++] = shape.Indexes[i];
    }
    secondary = slot - 1;
    indexes[kTextIndexSlot] = shape.Indexes[kTextIndexSlot];
  }
  shape.Indexes = indexes;
  shape.SecondaryCount = std::max(secondary, 0);
  return shape;
}

void TTableCopy::CopyInto(TDataDirectory* target, TCursorBlobs& source_blobs, const TTableShape& shape) {
  TDataCursor copy(target);
  copy.SetTableName(new_name_);
  copy.Exclusive = true;
  shape.CreateTable(copy);
  copy.KeepRecordIDs = true;
  copy.NoTriggers = true;
  copy.OpenCursor();
  TCursorBlobs copy_blobs(copy);
  copy.SetRecordWriteHooks(&copy_blobs);
  // A failed copy is closed by its destructor after copy_blobs is gone,
  // which must not be called then.
  rtl::TScopeFail unhook([&copy] { copy.SetRecordWriteHooks(nullptr); });
  copy_blobs.SetTextIndexParams(shape.TextParams);
  copy.SetActiveIndex(kPhysicalOrder);
  CopyRecords(c_, source_blobs, copy, copy_blobs, c_.GetRecordCount());
  copy.Table()->SetLastAutoInc(c_.Table()->GetLastAutoInc());
  copy.Table()->SetLastRecordID(c_.Table()->GetLastRecordID());
  copy_blobs.Close();
  source_blobs.Close();
  copy.CloseCursor();
}

}  // namespace tarn
