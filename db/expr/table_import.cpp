// Delimited text import: one appended record per line of a text file.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/data_session.h"
#include "db/engine/storage/engine_file.h"
#include "db/engine/text/import_parser.h"
#include "db/engine/text/user_format_text.h"
#include "db/expr/exp_convert.h"
#include "db/expr/table_delimited_text.h"
#include "db/table/bulk_append.h"
#include "db/table/rounded_progress.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

// Unless it ends the file, a line must fit in one block with its CR LF: a block that holds no line
// end and is not the last is raised as invalid.
constexpr std::size_t kBlockSize = 65528;
constexpr std::size_t kMaxValueLength = 512;
constexpr uint8_t kEndOfData = 0;
constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;

// Run feeds the file in blocks to ParseBlock, which sends values by column_ into record_; the end
// of a line hands record_ to Append. The counters and fields_ are not reset, so one object serves
// one Run.
class TImporter {
 public:
  TImporter(TDataCursor& cursor, const TDelimitedTextOptions& options)
      : cursor_(cursor), options_(options), parser_(&cursor), record_(cursor.GetRecordSize()) {
    parser_.Delimiter = options.Delimiter;
    parser_.ErrorCode = TARN_IMPORTERROR;
    parser_.FirstName = cursor.GetDatabaseDisplayName();
    parser_.SecondName = cursor.GetTableDisplayName();
    parser_.Where = "import data";
    for (const TFieldDescriptor& d : options.Fields) {
      const int n = d.FieldNo();
      // A field number outside the table's range keeps its place as a null entry, so that the
      // columns after it still match; StoreValue drops the text of such a column.
      fields_.push_back(n >= 1 && n <= cursor.GetFieldCount() ? &cursor.GetFieldDef(n) : nullptr);
    }
  }

  std::int32_t Run() {
    TEngineFile file;
    file.FileName = options_.FileName;
    file.ReadOnly = true;
    file.Exclusive = true;
    file.Open();
    const int64_t size = file.GetSize();
    TRoundedProgress progress(options_.OnProgress, cursor_.GetSession()->GetProgressStep());
    std::vector<char> block(kBlockSize + 1, 0);
    header_line_ = options_.Header;
    cursor_.InitNewRecord(record_.data());
    // Into an empty table held alone the records are kept and written in
    // runs at the end, the indexes built from their sorted keys; the records
    // before an error are written all the same.
    if (TBulkAppend::Usable(cursor_)) bulk_.emplace(cursor_);
    try {
      ParseFile(file, size, progress, block);
    } catch (...) {
      // Not a guard: a repeated key the finish finds lies on an earlier line
      // than the error that stopped the parse, so its error is the one raised.
      if (bulk_) bulk_->Finish();
      throw;
    }
    // Outside the try, so that an error raised here does not run Finish a second time. Until this
    // returns, appended_ counts records that bulk_ may still refuse.
    if (bulk_) bulk_->Finish();
    progress.Finish();
    return appended_;
  }

 private:
  void ParseFile(TEngineFile& file, int64_t size, TRoundedProgress& progress, std::vector<char>& block) {
    std::size_t kept = 0;  // bytes of an unfinished line moved to the front
    int64_t read = 0;
    for (;;) {
      const int32_t wanted = static_cast<int32_t>(kBlockSize - kept);
      const int32_t got = wanted > 0 ? file.ReadBytes(block.data() + kept, wanted, true) : 0;
      read += got;
      // An empty file gives got 0 and read 0 >= size 0, so the first block is also the last and
      // the import returns 0.
      const bool last = got < wanted || read >= size;
      const std::size_t filled = kept + static_cast<std::size_t>(got);
      // The zeros end the text for the parser and for strstr, and wipe what a fuller block left
      // behind. The block has one byte more than kBlockSize, so a full one is ended too.
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(filled), block.end(), 0);
      parser_.SetText(block.data());
      parser_.Line = lines_done_ + 1;
      // Tested after Line is set, so that the error carries a line number; it is raised even for
      // an empty file.
      if (fields_.empty() && !options_.Header) parser_.RaiseError("No fields specified");
      const char* rest = ParseBlock(last);
      progress.Report(read, size);
      if (rest == nullptr) break;
      // With 65528 bytes filled and the rest starting at 65500, 28 bytes move to the front and the
      // next read asks for 65500.
      kept = static_cast<std::size_t>(block.data() + filled - rest);
      std::memmove(block.data(), rest, kept);
    }
  }

  // Parses the lines of one block; returns where the unparsed rest starts, or
  // nullptr when the data ended.
  const char* ParseBlock(bool last) {
    uint8_t token = parser_.NextToken();
    for (;;) {
      switch (token) {
        case kCR:
          if (parser_.NextToken() != kLF) parser_.RaiseExpected('\n');
          EndLine();
          parser_.NextLine();
          ++lines_done_;
          // Goes on only while a whole line is left. A CR as the block's last byte is no match
          // without its LF, so its line is carried over and the pair is seen together.
          if (!last && std::strstr(parser_.Current, "\r\n") == nullptr) return parser_.Current;
          token = parser_.NextToken();
          break;
        case kEndOfData:
          if (!last) parser_.RaiseInvalid();
          // A last line without CR LF still gives a record; a header line that ends the file gives
          // none.
          if (content_ && !header_line_) Append();
          return nullptr;
        default:
          // The delimiter is known at run time and can't be a case label. It counts as content, so
          // a line holding just delimiters appends a record, while a blank line is skipped.
          if (token == static_cast<uint8_t>(options_.Delimiter)) {
            content_ = true;
            ++column_;
          } else if (token == kLF) {
            parser_.RaiseInvalid();
          } else if (header_line_) {
            content_ = true;
            AddHeaderField();
          } else {
            StoreValue();
          }
          token = parser_.NextToken();
          break;
      }
    }
  }

  void EndLine() {
    if (header_line_) {
      if (!content_) parser_.RaiseError("No fields specified");
    } else if (content_) {
      Append();
    }
    header_line_ = false;
    content_ = false;
    column_ = 0;
  }

  void Append() {
    if (bulk_) bulk_->Append(record_.data());
    else cursor_.AppendRecord(record_.data(), {.PositionOnNew = false});
    ++appended_;
    // Starts the next line from a fresh record; without it a column left empty would repeat the
    // value of the line before.
    cursor_.InitNewRecord(record_.data());
  }

  void AddHeaderField() {
    const TFieldDescriptor& f = cursor_.FindFieldDef(parser_.TokenValue());
    fields_.push_back(&f);
  }

  void StoreValue() {
    // Reached for a column with a value: with three fields "a,b,c," passes and "a,b,c,d" is an
    // error.
    if (column_ >= fields_.size()) parser_.RaiseError("Invalid number of fields");
    const TFieldDescriptor* f = fields_[column_];
    if (f == nullptr) return;
    content_ = true;
    const int n = f->FieldNo();
    const uint8_t type = f->DataType();
    // BLOB fields are set to null whatever the text says.
    if (type == TEngineDataType::Blob) {
      cursor_.SetFieldValue(n, record_.data(), nullptr);
      return;
    }
    std::string value = parser_.TokenValue();
    if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
    // The conversions work in place and their result may be longer than the text, so the buffer
    // also covers the field's size and at least 1024 bytes. The zero fill ends the copied text.
    const std::size_t capacity = std::max<std::size_t>({value.size() + 1, f->PhysicalSize() + 1u, 1024});
    buffer_.assign(capacity, 0);
    std::memcpy(buffer_.data(), value.data(), value.size());
    bool ok;
    switch (type) {
      case TEngineDataType::Date:
      case TEngineDataType::Time:
      case TEngineDataType::TimeStamp:
        ok = ParseFormattedDateTimeValue(buffer_.data(), type, options_.DateFormat, options_.TimeFormat,
                                         capacity);
        break;
      case TEngineDataType::Float:
      case TEngineDataType::Bcd:
        ok = ParseFormattedNumberValue(buffer_.data(), type, f->PhysicalDecimals(), options_.DecimalSeparator,
                                       capacity);
        break;
      default:
        // The size passed counts the closing zero: "100" goes in as a string of 4 bytes.
        ok = ConvertFieldValue(TEngineDataType::String, static_cast<uint16_t>(value.size() + 1), 0,
                               buffer_.data(), f->PhysicalDecimals(), f->PhysicalSize(), type);
        break;
    }
    if (!ok) parser_.RaiseInvalid();
    cursor_.SetFieldValue(n, record_.data(), buffer_.data());
  }

  TDataCursor& cursor_;
  const TDelimitedTextOptions& options_;
  TImportParser parser_;
  std::vector<const TFieldDescriptor*> fields_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> buffer_;
  bool header_line_ = false;
  bool content_ = false;
  std::size_t column_ = 0;
  std::int32_t lines_done_ = 0;
  std::int32_t appended_ = 0;
  std::optional<TBulkAppend> bulk_;
};

}  // namespace

std::int32_t ImportTable(TCursorBase& cursor, const TDelimitedTextOptions& options) {
  // A remote table's server reads the file and says how many records.
  return cursor.ImportTable(RemoteTextTransfer(options), [&options](TDataCursor& local) {
    // Runs on success and on error alike, after Run has given its count, since the appends leave
    // the cursor's position alone.
    struct TResyncAtEnd {
      TDataCursor& c;
      ~TResyncAtEnd() {
        try {
          c.Resync();
        } catch (...) {
          // A destructor must not throw; the import's own outcome is what the caller sees.
        }
      }
    } resync{local};
    return TImporter(local, options).Run();
  });
}

}  // namespace tarn
