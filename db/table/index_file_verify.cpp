// The index file's header check (strict, raising 8961) and header verification
// (logging, mending the definitions in a repair run).
#include <algorithm>
#include <string>
#include <vector>

#include "db/engine/text/char_classes.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/storage/storage_errors.h"
#include "db/table/data_file.h"
#include "db/table/index_file.h"
#include "db/table/index_page.h"
#include "db/table/repair_backup.h"
#include "db/table/table_file_cursor.h"
#include "db/table/verify_text.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {

// Memos are stored as blobs with a subtype, so both type and subtype have to be tested. The text
// slot accepts just these fields, while the other slots refuse every blob.
bool IsTextIndexField(const TFieldDescriptor& d) {
  return d.DataType() == TEngineDataType::String ||
         (d.DataType() == TEngineDataType::Blob && d.SubType() == TEngineDataType::SubTypeMemo);
}

}  // namespace

// Tests the free list head, then slots 0 to count, then the text slot, and raises at the first
// fault without changing a definition. Field numbers are resolved through data_file_, so with no
// data file any positive number counts as a fault.
void TIndexFile::CheckHeader() {
  if (!IsValidPage(header_.FreeHead())) RaiseError(TARN_HEADERCORRUPT);
  const int p = static_cast<int>(StoredPageSize());
  const int count = GetIndexCount();
  // The key size of a slot's field list, or -1 for a fault.
  auto list_size = [&](const TIndexDescriptor& d, bool text_index) {
    int size = 0;
    for (int k = 1; k <= kMaxIndexFields; ++k) {
      const int16_t v = d.FieldNumber(k);
      if (v == 0) {
        // A zero ends the list, so a number right behind it means a hole: 3, 0, 5 gives -1 instead
        // of the size of field 3 alone.
        if (k < kMaxIndexFields && d.FieldNumber(k + 1) != 0) return -1;
        break;
      }
      // In the text slot -1 and -2 drop through to the lookup, which takes only positive numbers,
      // and so end as a fault.
      if (v == -1 && !text_index) {
        size += 5;
      } else if (v == -2 && !text_index) {
        size += 17;
      } else {
        const TFieldDescriptor* f = data_file_ && v > 0 ? data_file_->FindFieldDefByNumber(v) : nullptr;
        if (!f) return -1;
        if (text_index ? !IsTextIndexField(*f) : f->DataType() == TEngineDataType::Blob) return -1;
        size += GetFieldKeySize(*f) + 1;
      }
    }
    return size;
  };
  // The count leaves out slot 0, the primary index, hence the inclusive bound. The primary must be
  // nameless, unique and have a first field; the others need a name of their own.
  for (int s = 0; s <= count; ++s) {
    const TIndexDescriptor& d = defs_[static_cast<std::size_t>(s)];
    if (s == 0) {
      if (d.Data[TIndexDescriptor::kName] != 0 || !d.Unique() || d.FieldNumber(1) == 0)
        RaiseError(TARN_HEADERCORRUPT);
    } else {
      const std::string name = RawShortString(&d.Data[TIndexDescriptor::kName]);
      if (name.empty() || !IsIdentStartChar(static_cast<unsigned char>(name[0])) ||
          name.size() > TIndexDescriptor::kNameMax)
        RaiseError(TARN_HEADERCORRUPT);
      for (int t = 1; t <= count; ++t)
        if (t != s && rtl::SameText(TrimBlanks(defs_[static_cast<std::size_t>(t)].Name()), name))
          RaiseError(TARN_HEADERCORRUPT);
    }
    if (d.FieldCount() < 1 || d.FieldCount() > kMaxIndexFields) RaiseError(TARN_HEADERCORRUPT);
    const int size = list_size(d, false);
    // The lower bound catches both the -1 of a faulty list and the 0 of an empty one. The last
    // bound lets three keys of this size fit in the page area behind the header.
    if (size < 1 || size > kMaxKeyLength || size > (p - static_cast<int>(TPage::kHeaderSize)) / 3)
      RaiseError(TARN_HEADERCORRUPT);
    if (!IsValidPage(GetRootPage(s)) || !IsValidPage(GetDataRootPage(s))) RaiseError(TARN_HEADERCORRUPT);
  }
  // The text slot has a fixed name, key length and compression. Its field list may be empty, so
  // only a negative list size is a fault here.
  const TIndexDescriptor& text = defs_[kTextIndexSlot];
  if (text.FieldCount() > kMaxIndexFields || !rtl::SameText(text.Name(), kTextIndexName) ||
      text.KeyLength() != kTextIndexKeyLength || text.Compression() != icFull || !text.NoCounts() ||
      list_size(text, true) < 0 || !IsValidPage(GetRootPage(kTextIndexSlot)) ||
      !IsValidPage(GetDataRootPage(kTextIndexSlot)))
    RaiseError(TARN_HEADERCORRUPT);
}

// Unlike CheckHeader it goes on after a fault, so one run reports them all. Slots to be removed
// are only marked in the loop and deleted at the end.
bool TIndexFile::VerifyHeader(TCacheCursor* cursor, bool repair) {
  // The checks below may mend definitions in place.
  ++definition_changes_;
  // The backup has to be taken before the first mend below, or it would hold definitions already
  // altered.
  if (repair)
    KeepRepairBackup(*this, GetEngine().Settings.TableIndexExtension, GetEngine().Settings.TableIndexBackupExtension);
  bool ok = true;
  // Clears ok in a repair run too, so the result is false even when each fault found was mended.
  auto finding = [&](const std::string& line, const char* repair_ending = ", error fixed") {
    ok = false;
    LogTableMessage(cursor, repair ? line + repair_ending : line);
  };
  if (!IsValidPage(header_.FreeHead())) {
    finding("Invalid free index page pointer");
  } else {
    // The list is cut before its first bad link (the table repair renews it
    // when it rebuilds the indexes).
    std::vector<bool> free;
    int32_t last = 0;
    // The page count comes from the file size, with the divisor held at 1 or more against a zero
    // page size. The clamp turns a file shorter than kPagesOffset into 0 pages and keeps the limit
    // within the block count.
    const int64_t pages = (GetSize() - kPagesOffset) / std::max<int64_t>(1, StoredPageSize());
    const uint32_t limit = static_cast<uint32_t>(std::clamp<int64_t>(pages, 0, GetBlockCount()));
    if (WalkFreeList(cursor, limit, free, last) == TFreeList::Broken) {
      finding("Invalid free index page list");
      // With no good page before the break, the head itself is at fault and the list becomes
      // empty. Otherwise the last good page is fetched and its next link is cleared.
      if (repair && last == 0) header_.Put32(TTableFileHeader::kFreeHead, 0);
      if (repair && last != 0) {
        TBuffer* buffer = nullptr;
        if (GetBuffer(cursor, 0, static_cast<uint32_t>(last), false, TReadDirection::None,
                      buffer)) {
          static_cast<TPage*>(buffer)->SetNextPage(0);
          ReleaseBuffer(buffer);
        }
      }
    }
  }
  const int p = static_cast<int>(StoredPageSize());
  const int count = GetIndexCount();

  // Walks a slot's key field list (rows 5 and 6), mending it in a repair run;
  // returns the summed key size and the number of entries.
  auto walk_list = [&](TIndexDescriptor& d, int& entries) {
    int size = 0;
    entries = 0;
    // The loop has no step of its own, because a removal moves the next entry into position k,
    // which must then be examined again. With 3, 99, 5 and 99 unknown, a repair run moves 5 to
    // position 2 and ends with two entries.
    for (int k = 1; k <= kMaxIndexFields;) {
      const int16_t v = d.FieldNumber(k);
      bool fault = false;
      if (v == 0) {
        if (k == kMaxIndexFields || d.FieldNumber(k + 1) == 0) break;
        fault = true;
      } else if (v == -1) {
        size += 5;
      } else if (v == -2) {
        size += 17;
      } else {
        const TFieldDescriptor* f = data_file_ && v > 0 ? data_file_->FindFieldDefByNumber(v) : nullptr;
        if (f)
          size += GetFieldKeySize(*f) + 1;
        else
          fault = true;
      }
      if (!fault) {
        ++entries;
        ++k;
        continue;
      }
      // The number is logged unsigned, so a stored -3 appears as 65533.
      finding("Invalid field number " + std::to_string(static_cast<uint16_t>(v)) + " in index " +
                  d.Name(),
              ", error fixed and field removed from index");
      if (!repair) {
        ++k;
        continue;
      }
      for (int m = k; m < kMaxIndexFields; ++m) {
        d.SetFieldNumber(m, d.FieldNumber(m + 1));
        // The descending flags count from 0 and the field numbers from 1, so the flag of field m
        // lies at m - 1. Both must move together, or the remaining fields would take over the
        // wrong sort direction.
        d.Data[TIndexDescriptor::kFieldDescending + m - 1] = d.Data[TIndexDescriptor::kFieldDescending + m];
      }
      d.SetFieldNumber(kMaxIndexFields, 0);
      d.Data[TIndexDescriptor::kFieldDescending + kMaxIndexFields - 1] = 0;
    }
    return size;
  };
  // The entries counted are the valid ones, so a bad field in a list whose stored count included
  // it brings a second finding here, in a logging run as well.
  auto check_count = [&](TIndexDescriptor& d, int entries) {
    if (d.FieldCount() == entries) return;
    finding("Invalid key field count of " + std::to_string(d.FieldCount()) + " for index " + d.Name());
    if (repair) d.Data[TIndexDescriptor::kFieldCount] = static_cast<uint8_t>(entries);
  };
  auto check_pages = [&](int s) {
    const std::string name = defs_[static_cast<std::size_t>(s)].Name();
    if (!IsValidPage(GetRootPage(s))) finding("Invalid root page pointer for index " + name);
    if (!IsValidPage(GetDataRootPage(s))) finding("Invalid data root page pointer for index " + name);
  };

  for (int s = 0; s <= count; ++s) {
    TIndexDescriptor& d = defs_[static_cast<std::size_t>(s)];
    // Cleared in every run, so that the deletion loop at the end acts only on marks set by this
    // one.
    d.Data[TIndexDescriptor::kRemovalMark] = 0;
    if (s > 0) {
      // This copy keeps the name as it was on entry; the renames below change the definition but
      // not the copy.
      const std::string upper =
          rtl::AnsiUpperCase(TrimBlanks(RawShortString(&d.Data[TIndexDescriptor::kName])));
      auto prefix_name = [&] { d.SetName(Cut("_" + d.Name(), TIndexDescriptor::kNameMax)); };
      if (upper.empty() || !IsIdentStartChar(static_cast<unsigned char>(upper[0]))) {
        finding("Invalid index name for index " + d.Name());
        if (repair) prefix_name();
      }
      if (upper.size() > TIndexDescriptor::kNameMax) {
        finding("Invalid index name (too long) for index " + d.Name());
        if (repair) d.SetName(d.Name());
      }
      // Three slots named NAME show the repair: slot 1 matches twice and becomes __NAME, slot 2
      // then matches only slot 3 and becomes _NAME, and slot 3 keeps its name. A logging run
      // renames nothing and reports each match from both sides.
      for (int t = 1; t <= count; ++t) {
        if (t == s || !rtl::SameText(TrimBlanks(defs_[static_cast<std::size_t>(t)].Name()), upper))
          continue;
        finding("Duplicate index name for index " + d.Name());
        if (repair) prefix_name();
      }
    } else if (d.Data[TIndexDescriptor::kName] != 0 || !d.Unique() || d.FieldNumber(1) == 0) {
      finding("Invalid primary index definition");
      if (repair) {
        // Without a first field there is no key to keep, so the whole definition is replaced;
        // otherwise the fields stay and only name and uniqueness are set. This comes before
        // walk_list, which then measures the mended definition.
        if (d.FieldNumber(1) == 0) {
          d = MakeDefaultPrimaryIndex();
        } else {
          d.SetName("");
          d.Data[TIndexDescriptor::kUnique] = 1;
        }
      }
    }
    int entries = 0;
    const int size = walk_list(d, entries);
    // The size is 0 when no valid field is left, which in a repair run can follow from the
    // removals in walk_list.
    if (size == 0 || size > kMaxKeyLength || size > (p - static_cast<int>(TPage::kHeaderSize)) / 3) {
      finding("Invalid key size of " + std::to_string(size) + " for index " + d.Name(),
              ", error fixed and index removed");
      if (repair) d.Data[TIndexDescriptor::kRemovalMark] = 1;
    }
    // A non-unique key ends in a 4-byte record number that the field list doesn't show. A list of
    // -1 and -2 sums to 5 + 17 = 22, so the stored length must be 22 if unique and 26 if not.
    const int computed = size + (d.Unique() ? 0 : 4);
    if (d.Data[TIndexDescriptor::kRemovalMark] == 0 && d.KeyLength() != computed) {
      finding("Invalid key size of " + std::to_string(d.KeyLength()) + " for index " + d.Name());
      if (repair) d.SetKeyLength(static_cast<uint16_t>(computed));
    }
    check_count(d, entries);
    check_pages(s);
  }

  TIndexDescriptor& text = defs_[kTextIndexSlot];
  if (!rtl::SameText(text.Name(), kTextIndexName) || text.KeyLength() != kTextIndexKeyLength ||
      text.Compression() != icFull || !text.NoCounts()) {
    finding("Invalid index definition for index " + text.Name());
    if (repair) {
      text.SetName(kTextIndexName);
      text.SetKeyLength(kTextIndexKeyLength);
      text.Data[TIndexDescriptor::kCompression] = icFull;
      text.Data[TIndexDescriptor::kNoCounts] = 1;
    }
  }
  int text_entries = 0;
  // The summed size is dropped, as the key length of the text slot is fixed and doesn't follow
  // from its fields.
  walk_list(text, text_entries);
  check_count(text, text_entries);
  check_pages(kTextIndexSlot);

  if (repair) {
    // Goes from the last slot down, so that a deletion cannot shift a marked slot that is still to
    // be visited.
    for (int s = count; s >= 0; --s)
      if (defs_[static_cast<std::size_t>(s)].Data[TIndexDescriptor::kRemovalMark] != 0)
        DeleteIndexDef(s, true);
    header_.Put8(TTableFileHeader::kVersion, kTableFormatVersion);
    // Both flags are set in every repair run, even one without findings, since the format version
    // has just been written.
    header_changed_ = true;
    defs_changed_ = true;
    HeaderReset();
  }
  return ok;
}

}  // namespace tarn
