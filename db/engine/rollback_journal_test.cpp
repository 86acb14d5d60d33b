// The rollback journal's file format: what is encoded decodes whole, and a
// journal cut at any length or with any byte changed is refused, never read in
// part.
#include "db/engine/rollback_journal.h"

#include <gtest/gtest.h>

#include "db/engine/storage/journal_file.h"
#include "db/engine/master_journal.h"
#include "platform/os/os_file.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn {
namespace {

using TJ = TRollbackJournal;

TEST(RollbackJournalFormatTest, RoundTripsAndRefusesEveryCutAndEveryChangedByte) {
  const std::vector<TJ::TFileState> files = {{0, 4096 + 3 * 200, 3}, {1, 2048, 1}, {2, 512, 0}};
  std::vector<TJ::TImage> images = {{0, 0, TUninitializedBytes(300, 0xA1)},
                                    {0, 4096 + 200, TUninitializedBytes(200, 0xA2)},
                                    {1, 1024, TUninitializedBytes(1024, 0xB3)},
                                    {2, 0, {}}};
  const std::vector<uint8_t> bytes = TJ::Encode("Contacts", files, images, "tarn-00ff.mjr");
  const TJ::TContents c = TJ::Decode(bytes);
  ASSERT_TRUE(c.Valid) << c.Problem;
  EXPECT_EQ(c.TableName, "Contacts");
  EXPECT_EQ(c.Master, "tarn-00ff.mjr");
  EXPECT_EQ(TJ::Decode(TJ::Encode("Contacts", files, images)).Master, "");
  ASSERT_EQ(c.Files.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(c.Files[i].Kind, files[i].Kind);
    EXPECT_EQ(c.Files[i].OldLength, files[i].OldLength);
    EXPECT_EQ(c.Files[i].OldBlocks, files[i].OldBlocks);
  }
  ASSERT_EQ(c.Images.size(), images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(c.Images[i].Kind, images[i].Kind);
    EXPECT_EQ(c.Images[i].Offset, images[i].Offset);
    EXPECT_EQ(c.Images[i].Bytes, images[i].Bytes);
  }
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const TJ::TContents torn = TJ::Decode(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    ASSERT_FALSE(torn.Valid) << "cut at " << cut;
    EXPECT_TRUE(torn.Images.empty());
    EXPECT_FALSE(torn.Problem.empty());
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::vector<uint8_t> changed = bytes;
    changed[at] ^= 0x10;
    ASSERT_FALSE(TJ::Decode(changed).Valid) << "byte " << at;
  }
}

// The journal file is kept and each journal is written over the one before:
// bytes past a journal's length are no part of it, and a journal cut short
// over an older one, even one with the same head, never reads as whole.
TEST(RollbackJournalFormatTest, JournalWrittenOverAnOlderOneIsWholeOnlyWhenComplete) {
  const std::vector<TJ::TFileState> files = {{0, 4096 + 3 * 200, 3}};
  std::vector<TJ::TImage> older_images = {{0, 0, TUninitializedBytes(512, 0x11)},
                                          {0, 4096, TUninitializedBytes(600, 0x22)}};
  std::vector<TJ::TImage> newer_images = {{0, 0, TUninitializedBytes(512, 0x33)},
                                          {0, 4096, TUninitializedBytes(200, 0x44)}};
  const struct {
    const char* name;
    std::vector<uint8_t> older;
  } cases[] = {
      {"longer older journal", TJ::Encode("T", files, older_images, {}, 0x12345678)},
      {"same head, other salt", TJ::Encode("T", files, newer_images, {}, 0x12345678)},
  };
  const std::vector<uint8_t> newer = TJ::Encode("T", files, newer_images, {}, 0x9ABCDEF0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.older.size(), newer.size());
    // The older journal was marked finished.  The new magic, length and salt
    // (20 bytes) go out in the journal's first write and lie in the file's
    // first sector, which a disk writes whole: a cut comes after them.
    std::vector<uint8_t> older = c.older;
    std::copy(std::begin(TJournalFile::kFinishedMagic), std::end(TJournalFile::kFinishedMagic),
              older.begin());
    const TJ::TContents finished = TJ::Decode(older);
    EXPECT_FALSE(finished.Valid);
    EXPECT_TRUE(finished.Finished);
    EXPECT_FALSE(finished.Torn);
    for (std::size_t cut = 20; cut <= newer.size(); ++cut) {
      std::vector<uint8_t> file = older;
      std::copy(newer.begin(), newer.begin() + static_cast<std::ptrdiff_t>(cut), file.begin());
      const TJ::TContents read = TJ::Decode(file);
      ASSERT_EQ(read.Valid, cut == newer.size()) << "cut at " << cut;
      ASSERT_FALSE(read.Finished);
      if (cut == newer.size()) {
        EXPECT_EQ(read.Images[1].Bytes, newer_images[1].Bytes);
      }
    }
  }
}

// The file written part by part holds exactly the encoded bytes: images that
// go through the staging buffer, that cross its end, and that are written from
// their own bytes (a quarter of the 1 MiB stage and more).
TEST(RollbackJournalFormatTest, WrittenFileHoldsTheEncodedBytes) {
  const std::vector<TJ::TFileState> files = {{0, 1 << 24, 4000}, {1, 1 << 22, 1000}};
  struct TCase {
    const char* name;
    std::vector<std::size_t> sizes;
  };
  const TCase cases[] = {
      {"no images", {}},
      {"small images", {0, 1, 300, 4096}},
      {"many small crossing the stage", std::vector<std::size_t>(600, 4096)},
      {"large from their bytes", {262143, 262144, 3 << 20, 17}},
  };
  rtl::test_support::ScratchFolder folder;
  for (const TCase& c : cases) {
    std::vector<TJ::TImage> images;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      TJ::TImage image{static_cast<uint8_t>(i % 2), static_cast<int64_t>(i) * 4096, {}};
      image.Bytes.resize(c.sizes[i]);
      for (std::size_t b = 0; b < image.Bytes.size(); ++b)
        image.Bytes[b] = static_cast<uint8_t>(b * 31 + i);
      images.push_back(std::move(image));
    }
    const std::string path = folder / "t.jrn";
    {
      os::TOSFileHandle f = os::CreateOSFile(path, false, false);
      ASSERT_TRUE(f);
      ASSERT_TRUE(TJ::WriteEncoded(*f, "Orders", files, images, "tarn-1.mjr")) << c.name;
    }
    os::TOSFileHandle f = os::OpenOSFile(path, true, false, false, false);
    ASSERT_TRUE(f);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(f->GetSize()));
    ASSERT_EQ(f->ReadAt(bytes.data(), static_cast<int64_t>(bytes.size()), 0),
              static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(bytes, TJ::Encode("Orders", files, images, "tarn-1.mjr")) << c.name;
    EXPECT_TRUE(TJ::Decode(bytes).Valid) << c.name;
  }
}

TEST(MasterJournalFormatTest, RoundTripsAndRefusesEveryCutAndEveryChangedByte) {
  const std::vector<std::string> names = {"Contacts.jrn", "Orders.jrn", ""};
  const std::vector<uint8_t> bytes = TMasterJournal::Encode(names);
  std::vector<std::string> read;
  ASSERT_TRUE(TMasterJournal::Decode(bytes, read));
  EXPECT_EQ(read, names);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut)
    ASSERT_FALSE(TMasterJournal::Decode({bytes.begin(), bytes.begin() + cut}, read)) << cut;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::vector<uint8_t> changed = bytes;
    changed[at] ^= 0x04;
    ASSERT_FALSE(TMasterJournal::Decode(changed, read)) << "byte " << at;
  }
}

}  // namespace
}  // namespace tarn
