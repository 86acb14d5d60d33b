// The writer thread puts every part handed to it at its offset, reusing its
// few buffers; a failed write drops what follows and is answered on the
// caller's side.
#include "db/table/run_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "db/engine/storage/memory_file.h"

namespace tarn {
namespace {

constexpr std::size_t kPart = 1000;

// Fails its fail_at-th write (1 = the first; 0 = none), writing nothing of it.
class TFailingFile : public TMemoryFile {
 public:
  TFailingFile(int fail_at) : TMemoryFile("failing"), fail_at_(fail_at) {}
  int32_t Write(int32_t handle, const void* buffer, int32_t count) override {
    if (++writes_ == fail_at_) return -1;
    return TMemoryFile::Write(handle, buffer, count);
  }

 private:
  int fail_at_;
  int writes_ = 0;
};

// Hands over `parts` parts of kPart bytes (part i filled with i + 1) for the
// offsets i * kPart, last to first, so that each lands by its offset alone.
// Returns whether every Write and the Wait answered true.
bool WriteParts(TRunWriter& writer, int parts) {
  bool ok = true;
  for (int i = parts - 1; i >= 0; --i) {
    std::vector<uint8_t> buffer = writer.TakeBuffer();
    std::memset(buffer.data(), i + 1, kPart);
    ok = writer.Write(std::move(buffer), kPart, static_cast<int64_t>(i) * kPart) && ok;
  }
  return writer.Wait() && ok;
}

TEST(RunWriterTest, EveryPartLandsAtItsOffsetWhileTheBuffersAreReused) {
  TFailingFile file(0);
  const int32_t handle = file.CreateNew();
  constexpr int kParts = 40;  // ten times the pool
  {
    TRunWriter writer(file, handle, kPart);
    ASSERT_TRUE(WriteParts(writer, kParts));
  }
  std::vector<uint8_t> back(kParts * kPart);
  file.Seek(handle, 0, 0);
  ASSERT_EQ(file.Read(handle, back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(back.size()));
  for (std::size_t at = 0; at < back.size(); ++at) ASSERT_EQ(back[at], at / kPart + 1) << at;
}

// A failure, wherever it comes, is answered by a Write or the Wait, and the
// maker is never left waiting for a buffer.
TEST(RunWriterTest, AFailedWriteIsAnsweredAndDropsTheRest) {
  for (int fail_at : {1, 5, 40}) {
    SCOPED_TRACE(fail_at);
    TFailingFile file(fail_at);
    const int32_t handle = file.CreateNew();
    TRunWriter writer(file, handle, kPart);
    EXPECT_FALSE(WriteParts(writer, 40));
    EXPECT_FALSE(writer.Wait());
    EXPECT_FALSE(writer.Write(writer.TakeBuffer(), kPart, 0));
  }
}

}  // namespace
}  // namespace tarn
