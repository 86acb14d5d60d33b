// The rollback journal's file format: what is encoded decodes whole, and a
// journal cut at any length or with any byte changed is refused, never read in
// part.
#include "db/engine/rollback_journal.h"

#include <gtest/gtest.h>

#include "db/engine/master_journal.h"

namespace tarn {
namespace {

using TJ = TRollbackJournal;

TEST(RollbackJournalFormatTest, RoundTripsAndRefusesEveryCutAndEveryChangedByte) {
  const std::vector<TJ::TFileState> files = {{0, 4096 + 3 * 200, 3}, {1, 2048, 1}, {2, 512, 0}};
  std::vector<TJ::TImage> images = {{0, 0, std::vector<uint8_t>(300, 0xA1)},
                                    {0, 4096 + 200, std::vector<uint8_t>(200, 0xA2)},
                                    {1, 1024, std::vector<uint8_t>(1024, 0xB3)},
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
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(TJ::Decode(longer).Valid);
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
