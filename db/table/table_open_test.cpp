// What opening a table refuses, and where an encrypted table holds ciphertext.
#include "db/engine/codec/digest.h"
#include "db/table/blob_block.h"
#include "db/table/index_page.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/record.h"
#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

class TableOpenTest : public TableFilesTest {};

// One piece of damage to one file and the error it must cause. Non-empty bytes overwrite the file
// from offset; empty bytes cut the file off at offset instead.
struct TRefusal {
  const char* what;
  const char* file;
  std::size_t offset;
  std::vector<uint8_t> bytes;
  uint16_t code;
};

TEST_F(TableOpenTest, RefusesWhatItMust) {
  std::vector<uint8_t> count1025(2), foreign(16, 0xAB);
  PutLE16(count1025.data(), 1025);
  // Versions below 6 count as old, those above it as foreign. The data header holds the record
  // size at 45 and the field count at 47. The record header takes 25 bytes, so 24 is too small,
  // and 28 is one short of the 25 + 4 that four has-value bytes need. Cut at 600, the data file
  // ends inside its first descriptor, which starts at 512 and is 768 bytes long.
  const TRefusal cases[] = {
      {"data version 5", "T.dat", 8, {5}, TARN_OLDVERSION},
      {"data version 0", "T.dat", 8, {0}, TARN_OLDVERSION},
      {"data version 7", "T.dat", 8, {7}, TARN_BADSIGNATURE},
      {"data version 255", "T.dat", 8, {255}, TARN_BADSIGNATURE},
      {"foreign data signature", "T.dat", 9, foreign, TARN_BADSIGNATURE},
      {"1,025 fields", "T.dat", 47, count1025, TARN_HEADERCORRUPT},
      {"no fields", "T.dat", 47, {0, 0}, TARN_HEADERCORRUPT},
      {"record size 0", "T.dat", 45, {0, 0}, TARN_HEADERCORRUPT},
      {"record size below the record header", "T.dat", 45, {24, 0}, TARN_HEADERCORRUPT},
      {"record size without room for every has-value byte", "T.dat", 45, {28, 0},
       TARN_HEADERCORRUPT},
      {"index version 5", "T.idx", 8, {5}, TARN_OLDVERSION},
      {"index version 9", "T.idx", 8, {9}, TARN_BADSIGNATURE},
      {"31 secondary indexes", "T.idx", 33, {31}, TARN_HEADERCORRUPT},
      {"BLOB version 4", "T.blb", 8, {4}, TARN_OLDVERSION},
      {"foreign BLOB signature", "T.blb", 9, foreign, TARN_BADSIGNATURE},
      {"data file shorter than its definitions", "T.dat", 600, {}, TARN_READERR},
  };
  for (const TRefusal& c : cases) {
    SCOPED_TRACE(c.what);
    CreateClosed("T", SampleDefinition());
    if (c.bytes.empty()) {
      std::vector<uint8_t> all = ReadFile(c.file);
      all.resize(c.offset);
      WriteFile(c.file, all);
    } else {
      Patch(c.file, c.offset, c.bytes);
    }
    EXPECT_EQ(ErrorOf([&] { Open("T"); }), c.code);
    // A refused open may leave the table in the list or not; if it is listed, it must not be
    // marked open.
    EXPECT_EQ(db_->TableCount() > 0 ? db_->TableAt(0)->IsOpen : false, false);
    // Creating over existing files is refused, so the damaged table has to go before the next case
    // can make a fresh one.
    db_->DeleteTable("T");
  }
}

// The signature is set on the engine, not on a table, and a new file takes the one in force. T,
// made under the default, still opens under another; U, made under that other one, gets no such
// tolerance.
TEST_F(TableOpenTest, DefaultSignatureOpensUnderAnyConfiguredSignature) {
  CreateClosed("T", SampleDefinition());
  GetEngine().SetEngineSignature("Another signature");
  EXPECT_EQ(ErrorOf([&] { Close(Open("T")); }), 0);
  // A file written under the other signature is foreign once the default is back.
  TTableDefinition def = SampleDefinition();
  CreateClosed("U", def);
  GetEngine().SetEngineSignature("MCSCDV_MJP");
  EXPECT_EQ(ErrorOf([&] { Open("U"); }), TARN_BADSIGNATURE);
}

TEST_F(TableOpenTest, IndexFileIsNeverCreatedOverAnExistingOne) {
  CreateClosed("T", SampleDefinition());
  const std::vector<uint8_t> before = ReadFile("T.idx");
  const std::vector<uint8_t> data_before = ReadFile("T.dat");
  // Creating the table again would replace its files.
  EXPECT_EQ(ErrorOf([&] { Create("T", SampleDefinition()); }), TARN_OSEACCES);
  EXPECT_EQ(ReadFile("T.idx"), before);
  EXPECT_EQ(ReadFile("T.dat"), data_before);
  // A damaged (short) index file is refused at open, never overwritten.
  std::vector<uint8_t> shortened(before.begin(), before.begin() + 100);
  // 100 bytes cannot hold even the 512-byte header. An index file that is present but too short is
  // an error, whereas a missing one is made again, as the next test shows.
  WriteFile("T.idx", shortened);
  EXPECT_EQ(ErrorOf([&] { Open("T"); }), TARN_READERR);
  EXPECT_EQ(ReadFile("T.idx"), shortened);
}

TEST_F(TableOpenTest, MissingIndexFileIsMadeAfreshWithTheDefaultIndexes) {
  CreateClosed("T", SampleDefinition());
  std::filesystem::remove(Path("T.idx"));
  TDataTable* t = Open("T");
  EXPECT_TRUE(t->IndexRebuilt);
  EXPECT_TRUE(Index(t)->HasDefaultPrimaryIndex());
  EXPECT_EQ(Index(t)->GetIndexDef(31).Name(), "Sys Text");
  // The count leaves out the default primary index and the text index, which are both present.
  EXPECT_EQ(Index(t)->GetIndexCount(), 0);
  Close(t);
  // Just the header and slots, 512 + 32 x 768, with no page yet.
  EXPECT_EQ(ReadFile("T.idx").size(), 25088u);
}

// Deciphers one region by itself, or returns false and leaves plain untouched if the region runs
// past the end of the file. The password object is new in each call, so no cipher state carries
// over. Callers pass a region from its start, such as all four descriptors together.
bool Decipher(const std::string& password, std::vector<uint8_t> bytes, std::size_t offset,
              std::size_t length, std::vector<uint8_t>& plain) {
  if (offset + length > bytes.size()) return false;
  TDataPassword p;
  p.SetPassword(password);
  plain.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
  GetEngine().DecryptBuffer(*p.Cipher, plain.data(), plain.size());
  return true;
}

TEST_F(TableOpenTest, EncryptedTableHoldsCiphertextEverywhereButTheDataHeader) {
  TTableDefinition def = SampleDefinition();
  def.Encrypted = true;
  def.Password = "Secret";
  session_->AddPassword("Secret");
  TDataTable* t = Create("E", def);
  TBuffer* b = nullptr;
  ASSERT_TRUE(Data(t)->GetBuffer(nullptr, 0, 1, false, TReadDirection::None, b));
  std::memset(b->DataPtr(), 0x41, b->Size);
  b->MarkDirty();
  Data(t)->ReleaseBuffer(b);
  ASSERT_TRUE(Index(t)->GetBuffer(nullptr, 0, 1, false, TReadDirection::None, b));
  auto* page = static_cast<TPage*>(b);
  page->SetKind(pkRootLeaf);
  const uint8_t key[5] = {1, 0x80, 0, 0, 9};
  int position = 0;
  page->InsertKey(key, position);
  page->SetValue(1, 1);
  Index(t)->ReleaseBuffer(b);
  TBlock* block = nullptr;
  ASSERT_TRUE(Blob(t)->AllocateBlock(nullptr, block));
  block->WriteData(0, 5, "plain");
  Blob(t)->ReleaseBuffer(block);
  t->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
  Close(t);

  const std::vector<uint8_t> data = ReadFile("E.dat");
  const std::vector<uint8_t> index = ReadFile("E.idx");
  const std::vector<uint8_t> blob = ReadFile("E.blb");
  // The data header is plain: version, flag and the enciphered digest of the password.
  EXPECT_EQ(data[8], 6);
  EXPECT_EQ(data[172], 1);
  TDataPassword p;
  p.SetPassword("Secret");
  // The digest is enciphered under the same password, so a password can be checked against the
  // header without either being stored there in the clear.
  std::vector<uint8_t> check(p.Digest.begin(), p.Digest.end());
  GetEngine().EncryptBuffer(*p.Cipher, check.data(), check.size());
  EXPECT_TRUE(std::equal(check.begin(), check.end(), data.begin() + 173));
  // Descriptors, the record, the index header, definitions and page, the BLOB
  // header and block are ciphertext that deciphers to the plain layout.
  std::vector<uint8_t> plain;
  ASSERT_TRUE(Decipher("Secret", data, 512, 4 * 768, plain));
  // Byte 2 of a descriptor is the length of the field name, 2 for "ID"; the raw file must show
  // something else there.
  EXPECT_NE(data[514], 2);
  EXPECT_EQ(plain[2], 2);
  EXPECT_EQ(std::string(plain.begin() + 3, plain.begin() + 5), "ID");
  ASSERT_TRUE(Decipher("Secret", data, 512 + 4 * 768, 72, plain));
  EXPECT_EQ(plain, std::vector<uint8_t>(72, 0x41));
  EXPECT_NE(std::vector<uint8_t>(data.begin() + 512 + 4 * 768, data.end()), plain);
  ASSERT_TRUE(Decipher("Secret", index, 0, 512, plain));
  EXPECT_NE(index[8], 6);
  EXPECT_EQ(plain[8], 6);
  // This test never calls SetRootPage, so slot 0 has no root; the page is still written and is
  // found by its number.
  EXPECT_EQ(GetLE32(&plain[34]), 0u);
  // 0x6000 is 32 x 768, the whole slot array in one piece. Byte 61 is the key length of slot 0;
  // the name in slot 31 follows its length byte.
  ASSERT_TRUE(Decipher("Secret", index, 512, 0x6000, plain));
  EXPECT_EQ(plain[61], 5);
  EXPECT_EQ(std::string(plain.begin() + 768 * 31 + 1, plain.begin() + 768 * 31 + 9), "Sys Text");
  ASSERT_TRUE(Decipher("Secret", index, 25088, 1024, plain));
  EXPECT_EQ(plain[0], 3);
  EXPECT_EQ(plain[13 + 4], 9);
  ASSERT_TRUE(Decipher("Secret", blob, 0, 512, plain));
  EXPECT_NE(blob[8], 6);
  EXPECT_EQ(plain[8], 6);
  ASSERT_TRUE(Decipher("Secret", blob, 512, 512, plain));
  EXPECT_EQ(std::string(plain.begin() + 18, plain.begin() + 23), "plain");

  // Another session without the password is refused; with it the table opens.
  TDataSession* other = NewSession();
  TDataDirectory* db = other->OpenDataDir("", dir_, {});
  EXPECT_EQ(ErrorOf([&] { Open("E", db); }), TARN_NOTSUFFTABLERIGHTS);
  // The earlier refusal does not stick: the same directory object opens the table once its session
  // has the password.
  other->AddPassword("Secret");
  TDataTable* again = Open("E", db);
  EXPECT_EQ(Data(again)->GetFieldDefAt(1)->Name(), "ID");
  EXPECT_EQ(Index(again)->GetIndexDef(31).Name(), "Sys Text");
  // Fetching the page by number in the second session shows that it is deciphered on its way into
  // the cache.
  ASSERT_TRUE(Index(again)->GetBuffer(nullptr, 0, 1, false, TReadDirection::None, b));
  EXPECT_EQ(static_cast<TPage*>(b)->GetKey(1)[4], 9);
  Index(again)->ReleaseBuffer(b);
  Close(again, db);
}

}  // namespace
}  // namespace tarn
