// Delimited text import and export and table streams of TTarnDataSet.
#include <utility>

#include "db/components/tarn_dataset.h"
#include "db/engine/core/error_codes.h"
#include "db/expr/table_delimited_text.h"
#include "db/expr/table_stream.h"
#include "db/table/field_layout.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

using namespace data;

namespace {

// Moves whole tables between a cursor and a delimited text file or a stream. Each of the four
// methods turns its parameters and the matching progress event into an options object and calls
// the engine function of the same name. Transfer wraps that call: if the dataset is open, it is
// put in browse mode before and AfterBulkChange runs after. The cursor comes from the caller, so
// these methods also work while the dataset itself is closed.
constexpr std::size_t kMaxTransferFields = kMaxFieldCount;

// Runs work with the dataset in browse mode before and, whatever happens,
// the bulk change noted afterwards.
template <typename Work>
auto Transfer(TTarnDataSet& dataset, bool open, Work&& work, const std::function<void()>& after) {
  if (open) dataset.CheckBrowseMode();
  // Runs when the scope is left, by return or by exception, because a transfer that stops halfway
  // may already have moved the cursor or added rows. The flag read before the work decides both
  // steps.
  rtl::TScopeEnd note([open, &after] { if (open) after(); });
  return work();
}

std::function<void(int)> ProgressTo(const TProgressEvent& event, TTarnDataSet* sender) {
  // An unset event gives an empty function, not a wrapper that would fail when it called the
  // event.
  if (!event) return {};
  // The event is captured by copy, so replacing the dataset's handler during a transfer does not
  // affect the one running.
  return [event, sender](int percent) { event(sender, static_cast<std::uint16_t>(percent)); };
}

}  // namespace

// Puts the cursor back on the dataset's current record after the work. Import and load ask for the
// Resync as well, because the rows themselves may have changed; export and save only read them.
void TTarnDataSet::AfterBulkChange(bool resync) {
  CursorPosChanged();
  UpdateCursorPos();
  if (resync) Resync({});
}

std::int32_t TTarnDataSet::ImportTable(TCursorBase& cursor, const TTextTransferParams& params) {
  // Checked before Transfer, so too long a field list is refused with no pending edit touched.
  if (params.FieldNames.size() > kMaxTransferFields) cursor.RaiseError(TARN_FLDLIMIT);
  const bool open = Active();
  return Transfer(
      *this, open,
      [&] {
        TDelimitedTextOptions options;
        options.FileName = params.FileName;
        options.Delimiter = params.Delimiter;
        options.Header = params.Headers;
        options.DateFormat = params.DateFormat;
        options.TimeFormat = params.TimeFormat;
        options.DecimalSeparator = params.DecimalSeparator;
        options.OnProgress = ProgressTo(Events.OnImportProgress, this);
        // With Headers on, the field list stays empty and params.FieldNames is not used.
        if (!params.Headers) {
          if (params.FieldNames.empty()) {
            options.Fields = AllFieldDefs(cursor);
          } else {
            // An unknown name still adds an empty descriptor, which keeps the later columns in
            // place: for ID, x, Name the third column still belongs to Name.
            for (const std::string& name : params.FieldNames)
              options.Fields.push_back(cursor.FieldExists(name) ? cursor.FindFieldDef(name) : TFieldDescriptor{});
          }
        }
        return tarn::ImportTable(cursor, options);
      },
      [this] { AfterBulkChange(true); });
}

std::int32_t TTarnDataSet::ExportTable(TCursorBase& cursor, const TTextTransferParams& params) {
  if (params.FieldNames.size() > kMaxTransferFields) cursor.RaiseError(TARN_FLDLIMIT);
  const bool open = Active();
  return Transfer(
      *this, open,
      [&] {
        TDelimitedTextOptions options;
        options.FileName = params.FileName;
        options.Delimiter = params.Delimiter;
        options.Header = params.Headers;
        options.DateFormat = params.DateFormat;
        options.TimeFormat = params.TimeFormat;
        options.DecimalSeparator = params.DecimalSeparator;
        options.OnProgress = ProgressTo(Events.OnExportProgress, this);
        // Unlike the import, the export takes its field list from the parameters with or without
        // headers, in the order given.
        if (params.FieldNames.empty()) {
          options.Fields = AllFieldDefs(cursor);
        } else {
          for (const std::string& name : params.FieldNames) options.Fields.push_back(cursor.FindFieldDef(name));
        }
        return tarn::ExportTable(cursor, options);
      },
      [this] { AfterBulkChange(false); });
}

void TTarnDataSet::LoadFromStream(TCursorBase& cursor, TCursorBlobs& blobs, rtl::TStream& stream) {
  const bool open = Active();
  Transfer(
      *this, open,
      [&] {
        const std::int64_t size = stream.Size();
        // A stream of size zero gives an empty block, and the read below is then skipped.
        std::vector<std::uint8_t> block(static_cast<std::size_t>(size > 0 ? size : 0));
        // The whole stream is read from its start, wherever its position was.
        stream.SetPosition(0);
        if (!block.empty()) stream.ReadBuffer(block.data(), static_cast<std::int64_t>(block.size()));
        TStreamOptions options;
        options.Mode = TStreamMode::Plain;
        options.OnProgress = ProgressTo(Events.OnLoadFromStreamProgress, this);
        tarn::LoadFromStream(cursor, blobs, block.data(), block.size(), options);
        return 0;
      },
      [this] { AfterBulkChange(true); });
}

void TTarnDataSet::SaveToStream(TCursorBase& cursor, TCursorBlobs& blobs, rtl::TStream& stream) {
  const bool open = Active();
  Transfer(
      *this, open,
      [&] {
        TStreamOptions options;
        options.Mode = TStreamMode::Plain;
        options.OnProgress = ProgressTo(Events.OnSaveToStreamProgress, this);
        // The table is written to memory in full before the stream is emptied, so a failure while
        // building the block leaves the old contents of the stream alone.
        const std::vector<std::uint8_t> block = tarn::SaveToStream(cursor, blobs, options);
        stream.SetSize(0);
        stream.SetPosition(0);
        if (!block.empty()) stream.WriteBuffer(block.data(), static_cast<std::int64_t>(block.size()));
        return 0;
      },
      [this] { AfterBulkChange(false); });
}

}  // namespace tarn
