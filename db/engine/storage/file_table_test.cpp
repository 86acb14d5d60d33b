/*
 * Exercises the file table, the in-memory file object, and TEngineFile's reads, renames and stored
 * copies, with disk files kept in a scratch folder. The tests reach the table shared through
 * EngineFiles(), so the fixture clears it after each one to keep entries from leaking into the
 * next. The table's own calls are checked by their negative codes, while TEngineFile is checked by
 * the exceptions it raises with the positive code. The copy tests build on the same fixture and
 * send content from a source through a store to a target, comparing bytes, file positions and
 * progress reports.
 */
#include "db/engine/storage/file_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/engine/core/engine_error_exception.h"
#include "db/engine/storage/engine_file.h"
#include "db/engine/storage/file_copy.h"
#include "db/engine/storage/memory_file.h"
#include "db/engine/storage/physical_file.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn {
namespace {

class FileTableTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the file objects are released while
  // scratch_ still exists.
  void TearDown() override {
    EngineFiles().Clear();
  }
  // Joins without a separator, so dir_ has to end in a slash.
  std::string Path(const std::string& name) const { return dir_ + name; }
  // Writes straight to disk, past the table. The stream is a temporary that closes at the end of
  // the statement, so the bytes are in the file when the next call opens it.
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // Must stay declared before dir_, whose initial value is taken from it.
  rtl::test_support::ScratchFolder scratch_;
  const std::string dir_ = scratch_.Path();
};

TEST_F(FileTableTest, TwoSharedUsersShareOneObjectWithHandlesOneAndTwo) {
  WriteFile("a.dat", "hello");
  TFileTable& files = EngineFiles();
  TFileOpenResult first = files.OpenFile(Path("a.dat"), false, false, false, false, false);
  // The other spelling must lead to the entry of a.dat, because names are compared without regard
  // to case. A second entry would show up in the count below.
  TFileOpenResult second = files.OpenFile(Path("A.DAT"), false, false, false, false, false);
  ASSERT_EQ(first.Handle, 1);
  ASSERT_EQ(second.Handle, 2);
  EXPECT_EQ(first.File, second.File);
  EXPECT_EQ(first.File->OpenCount, 2);
  EXPECT_EQ(files.EntryCount(false), 1u);
  // The first close leaves one handle, so the entry stays; the second close drops the entry and
  // frees the object.
  EXPECT_EQ(files.CloseFile(first.File, false, first.Handle), 0);
  EXPECT_EQ(files.EntryCount(false), 1u);
  EXPECT_EQ(files.CloseFile(second.File, false, second.Handle), 0);
  EXPECT_EQ(files.EntryCount(false), 0u);
  // The pointer is stale by now. The call only compares its address with the table's entries,
  // finds none and answers "not there".
  EXPECT_EQ(files.CloseFile(second.File, false, second.Handle), -11010);
}

TEST_F(FileTableTest, ExclusiveConflictsGiveAccessDenied) {
  struct Case {
    bool first_exclusive, second_exclusive;
    int32_t second_result;
  };
  // One exclusive side, whichever it is, is enough to refuse the second open. Only two shared
  // opens succeed, and the second then gets handle 2.
  const Case cases[] = {{true, false, -11013}, {false, true, -11013}, {true, true, -11013},
                        {false, false, 2}};
  WriteFile("t.dat", "x");
  for (const Case& c : cases) {
    TFileTable& files = EngineFiles();
    TFileOpenResult a = files.OpenFile(Path("t.dat"), false, false, false, c.first_exclusive, false);
    ASSERT_GT(a.Handle, 0);
    TFileOpenResult b = files.OpenFile(Path("t.dat"), false, false, false, c.second_exclusive, false);
    EXPECT_EQ(b.Handle, c.second_result) << c.first_exclusive << c.second_exclusive;
    // A refused open returned no file object, so only a successful one has something to close.
    if (b.Handle > 0) files.CloseFile(b.File, false, b.Handle);
    files.CloseFile(a.File, false, a.Handle);
  }
}

TEST_F(FileTableTest, ReadOnlyAttributeForcesReadOnlyOpen) {
  WriteFile("r.dat", "abc");
  ASSERT_EQ(::chmod(Path("r.dat").c_str(), 0444), 0);
  // Read-only access is not requested here; both flags in the result come from the file's mode on
  // disk.
  TFileOpenResult r = EngineFiles().OpenFile(Path("r.dat"), false, false, false, false, false);
  ASSERT_GT(r.Handle, 0);
  EXPECT_TRUE(r.ReadOnly);
  EXPECT_TRUE(r.ReadOnlyOnDisk);
  EngineFiles().CloseFile(r.File, false, r.Handle);
}

TEST_F(FileTableTest, MissingFileAndCreateDeleteRename) {
  TFileTable& files = EngineFiles();
  EXPECT_EQ(files.OpenFile(Path("none.dat"), false, false, false, false, false).Handle, -11010);
  // The same code comes from two places: for the disk file from the failed open, for the memory
  // file from the missing entry.
  EXPECT_EQ(files.OpenFile("none.dat", true, false, false, false, false).Handle, -11010);
  TFileOpenResult c = files.CreateFile(Path("n.dat"), false, false, false);
  ASSERT_GT(c.Handle, 0);
  // While the creator's handle is open, deleting, renaming and creating again must all be refused.
  EXPECT_EQ(files.DeleteFile(Path("n.dat"), false), -11013);
  EXPECT_EQ(files.RenameFile(Path("n.dat"), false, Path("m.dat")), -11013);
  EXPECT_EQ(files.CreateFile(Path("n.dat"), false, false, false).Handle, -11013);
  files.CloseFile(c.File, false, c.Handle);
  // This file has no entry in the table, so the refusal of the rename below has to come from the
  // file's own Rename and not from the search for the new name.
  WriteFile("exists.dat", "e");
  EXPECT_EQ(files.RenameFile(Path("n.dat"), false, Path("exists.dat")), -11013);
  EXPECT_EQ(files.RenameFile(Path("n.dat"), false, Path("m.dat")), 0);
  EXPECT_TRUE(files.FileExists(Path("m.dat"), false));
  EXPECT_FALSE(files.FileExists(Path("n.dat"), false));
  EXPECT_EQ(files.DeleteFile(Path("m.dat"), false), 0);
  EXPECT_FALSE(files.FileExists(Path("m.dat"), false));
  // With no entry and no file on disk, the code is the one the disk delete gives.
  EXPECT_EQ(files.DeleteFile(Path("m.dat"), false), -11010);
}

TEST_F(FileTableTest, MemoryFileKeepsContentAcrossCloseAndTemporaryVanishes) {
  TFileTable& files = EngineFiles();
  TFileOpenResult c = files.CreateFile("keep.dat", true, false, false);
  ASSERT_GT(c.Handle, 0);
  EXPECT_EQ(c.File->Write(c.Handle, "abcdef", 6), 6);
  // The last close of a memory file that is not temporary keeps its entry, so the open below finds
  // the content again under another spelling.
  files.CloseFile(c.File, true, c.Handle);
  TFileOpenResult o = files.OpenFile("KEEP.dat", true, false, false, false, false);
  ASSERT_GT(o.Handle, 0);
  // Zero-filled, so the six bytes read are followed by a terminator for the string comparison.
  // Asking for 8 bytes also checks that the read stops at the end of the file.
  char back[8] = {};
  EXPECT_EQ(o.File->Read(o.Handle, back, 8), 6);
  EXPECT_STREQ(back, "abcdef");
  EXPECT_EQ(files.DeleteFile("keep.dat", true), -11013);
  files.CloseFile(o.File, true, o.Handle);
  EXPECT_EQ(files.DeleteFile("keep.dat", true), 0);
  EXPECT_EQ(files.DeleteFile("keep.dat", true), -11010);

  // The last argument marks the file temporary: its last close deletes it and drops the entry,
  // unlike keep.dat above.
  TFileOpenResult t = files.CreateFile("temp.dat", true, false, true);
  ASSERT_GT(t.Handle, 0);
  EXPECT_TRUE(files.FileExists("temp.dat", true));
  files.CloseFile(t.File, true, t.Handle);
  EXPECT_FALSE(files.FileExists("temp.dat", true));
}

TEST_F(FileTableTest, MemoryFileSpansBlocksAndTruncatesOnZeroWrite) {
  TMemoryFile file("m");
  int32_t h = file.CreateNew();
  std::vector<uint8_t> data(200000);
  // Bytes repeat only after 256 positions, so a block stored or read at a slightly wrong place
  // would be noticed.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_EQ(file.Write(h, data.data(), static_cast<int32_t>(data.size())), 200000);
  // Space is taken in whole blocks, whatever the number of bytes written.
  EXPECT_EQ(file.Capacity() % kMemoryFileBlockSize, 0);
  std::vector<uint8_t> back(data.size());
  file.Seek(h, 0, 0);
  ASSERT_EQ(file.Read(h, back.data(), static_cast<int32_t>(back.size())), 200000);
  EXPECT_EQ(back, data);
  // A zero-byte write at position 100 of a 300-byte file makes it 100 bytes.
  TMemoryFile small("s");
  int32_t s = small.CreateNew();
  small.Write(s, data.data(), 300);
  small.Seek(s, 0, 100);
  EXPECT_EQ(small.Write(s, nullptr, 0), 0);
  EXPECT_EQ(small.GetSize(), 100);
  // Position 400 is now beyond the 100 bytes left. Reading there gives 0 bytes and not an error.
  small.Seek(s, 0, 400);
  EXPECT_EQ(small.Read(s, back.data(), 10), 0);
}

TEST_F(FileTableTest, MemoryLockEmulation) {
  struct Step {
    bool lock;
    int64_t offset, length;
    bool expected;
  };
  // Touching ranges may coexist, overlapping ones may not: with 10..19 held, 5..9 is granted and
  // 5..10 is refused. Unlock goes by the starting offset: 11 fails because no lock starts there,
  // while 10 with length 99 releases 10..19. The lock at 15 still fails then, because byte 20 is
  // held, and succeeds once that is released.
  const Step steps[] = {
      {true, 10, 10, true},  {true, 15, 10, false}, {true, 5, 5, true},   {true, 5, 6, false},
      {true, 20, 1, true},   {false, 11, 1, false}, {false, 10, 99, true}, {true, 15, 10, false},
      {true, 0, 5, true},    {true, 4, 2, false},   {false, 20, 1, true},  {true, 15, 10, true},
  };
  TMemoryFile file("locks");
  for (const Step& s : steps) {
    bool got = s.lock ? file.Lock(s.offset, s.length) : file.Unlock(s.offset, s.length);
    EXPECT_EQ(got, s.expected) << (s.lock ? "lock " : "unlock ") << s.offset << "+" << s.length;
  }
  // Held now: 0..4, 5..9, 15..24.  A run goes at once only when its locks
  // cover it byte for byte and none reaches out of it.
  EXPECT_FALSE(file.UnlockRun(15, 9));
  EXPECT_FALSE(file.UnlockRun(14, 11));
  EXPECT_FALSE(file.UnlockRun(0, 25));
  EXPECT_EQ(file.LockCount(), 3u);
  EXPECT_TRUE(file.UnlockRun(0, 10));
  EXPECT_EQ(file.LockCount(), 1u);
  // Byte 15 is still held, so 0..14 is the longest range from 0 that can be granted. The run after
  // it must release 15..24 without being disturbed by this neighbour.
  EXPECT_TRUE(file.Lock(0, 15));
  EXPECT_TRUE(file.UnlockRun(15, 10));
}

TEST_F(FileTableTest, PhysicalLocksConflictBetweenHandlesOfOneProcess) {
  WriteFile("l.dat", "0123456789");
  TFileOpenResult a = EngineFiles().OpenFile(Path("l.dat"), false, false, false, false, false);
  TFileOpenResult b = EngineFiles().OpenFile(Path("l.dat"), false, false, false, false, false);
  ASSERT_GT(b.Handle, 0);
  EXPECT_TRUE(a.File->Lock(0xFFFFFFFEll, 1));
  // Both handles belong to one process and one file object, and the lock must still keep them
  // apart.
  EXPECT_FALSE(b.File->Lock(0xFFFFFFFEll, 1));
  // 0xF4143DFF plus 200000000 is 0xFFFFFFFF, so the last byte of this range is 0xFFFFFFFE, the
  // very byte that a holds. It is granted once a lets go, and then shuts a out of the bytes inside
  // it.
  EXPECT_FALSE(b.File->Lock(0xF4143DFFll, 200000000));
  EXPECT_TRUE(a.File->Unlock(0xFFFFFFFEll, 1));
  EXPECT_TRUE(b.File->Lock(0xF4143DFFll, 200000000));
  EXPECT_FALSE(a.File->Lock(0xFFFFFFFEll - 5, 1));
  EngineFiles().CloseFile(a.File, false, a.Handle);
  EngineFiles().CloseFile(b.File, false, b.Handle);
}

TEST_F(FileTableTest, TempNameUsesThreadDigitsAndFirstFreeNumber) {
  // Repeats the table's own calculation on the same thread, so both get the same digits.
  std::string digits = std::to_string(std::labs(static_cast<long>(::syscall(SYS_gettid))));
  if (digits.size() > 5) digits.resize(5);
  std::string first = EngineFiles().MakeTempFileName(dir_, ".tmp", false);
  EXPECT_EQ(first, dir_ + digits + "0.tmp");
  // Taking number 0 on disk forces the next name on to number 1.
  WriteFile(digits + "0.tmp", "");
  EXPECT_EQ(EngineFiles().MakeTempFileName(dir_, ".tmp", false), dir_ + digits + "1.tmp");
}

TEST_F(FileTableTest, ListFilesMatchesCaseInsensitively) {
  WriteFile("One.DAT", "");
  WriteFile("two.dat", "");
  WriteFile("three.idx", "");
  std::vector<std::string> names;
  EngineFiles().ListFiles(false, dir_ + "*.dat", names, false);
  // The order of a disk search is not part of the test, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"One", "two"}));
}

// In memory the pattern is matched in file-name mode: "*" is the only
// wildcard, "?" an ordinary character.
TEST_F(FileTableTest, MemoryListFilesTakesAQuestionMarkLiterally) {
  TFileTable& files = EngineFiles();
  // Each file is closed again but stays listed, since closing does not remove a memory file that
  // is not temporary.
  for (const char* name : {"a?c.dat", "abc.dat", "ABC.idx", "b.dat"}) {
    TFileOpenResult c = files.CreateFile(name, true, false, false);
    ASSERT_GT(c.Handle, 0);
    files.CloseFile(c.File, true, c.Handle);
  }
  // If "?" stood for any character, "a?c.dat" would also find abc and "?.dat" would find b. The
  // other patterns check that "*" covers extensions and that letter case is ignored, while the
  // names come back in their stored spelling.
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {{"a?c.dat", {"a?c"}},
               {"A?C.*", {"a?c"}},
               {"*.DAT", {"a?c", "abc", "b"}},
               {"a*", {"a?c", "abc", "ABC"}},
               {"?.dat", {}}};
  for (const auto& c : cases) {
    std::vector<std::string> names;
    files.ListFiles(true, c.pattern, names, false);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = c.names;
    // Sorted in the same way as the result, so the order in which a case lists its names does not
    // matter.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << c.pattern;
  }
}

TEST_F(FileTableTest, EngineFileErrorsAndRename) {
  TEngineFile file;
  file.FileName = Path("missing.dat");
  try {
    file.Open();
    FAIL() << "open of a missing file succeeded";
  } catch (const ETarnEngineError& e) {
    // The table returns -11010; the exception carries the positive value together with the name of
    // the file.
    EXPECT_EQ(e.ErrorCode(), 11010);
    EXPECT_EQ(e.TableName(), Path("missing.dat"));
  }
  EXPECT_FALSE(file.IsOpen);
  file.CreateFile();
  EXPECT_TRUE(file.IsOpen);
  file.WriteBytes("abc", 3);
  file.Seek(0, 0);
  char buf[8];
  // Only 3 bytes exist, so asking for 8 raises unless the third argument allows a short read, as
  // it does below.
  EXPECT_THROW(file.ReadBytes(buf, 8), ETarnEngineError);
  // Goes back to the start so that the next read does not depend on where the failed one left the
  // position.
  file.Seek(0, 0);
  EXPECT_EQ(file.ReadBytes(buf, 8, true), 3);
  EXPECT_EQ(file.GetSize(), 3);
  file.Close();
  EXPECT_THROW(file.ReadBytes(buf, 1), ETarnEngineError);
  WriteFile("taken.dat", "");
  // A failed rename must leave FileName as it was, or the object would from then on refer to
  // somebody else's file.
  EXPECT_THROW(file.Rename(Path("taken.dat")), ETarnEngineError);
  EXPECT_EQ(file.FileName, Path("missing.dat"));
  file.Rename(Path("moved.dat"));
  EXPECT_EQ(file.FileName, Path("moved.dat"));
}

// Positioned reads, on disk and in memory: the bytes at the offset, a short
// read only when allowed, the shared position of a disk file where it was;
// threads reading one disk file at once each get their own bytes.
TEST_F(FileTableTest, PositionedReadsTakeTheBytesAtTheirOffset) {
  std::string content(10000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  for (bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory);
    TEngineFile file;
    file.InMemory = in_memory;
    file.FileName = in_memory ? "positioned.dat" : Path("positioned.dat");
    file.CreateFile();
    file.WriteBytes(content.data(), static_cast<int32_t>(content.size()));
    file.Seek(0, 5);
    char buf[8] = {};
    // Letters repeat every 26 bytes, so offset 27 holds "b". The position set to 5 just before
    // must play no part.
    EXPECT_EQ(file.ReadBytesAt(buf, 4, 27), 4);
    EXPECT_EQ(std::string(buf, 4), "bcde");
    // Only 4 of the 10000 bytes lie at or after 9996, so a full 8 cannot be had.
    EXPECT_THROW(file.ReadBytesAt(buf, 8, 9996), ETarnEngineError);
    EXPECT_EQ(file.ReadBytesAt(buf, 8, 9996, true), 4);
    EXPECT_EQ(std::string(buf, 4), content.substr(9996));
    if (!in_memory) {
      // A seek of 0 from the current position reports the position without moving it.
      EXPECT_EQ(file.Seek(1, 0), 5) << "the shared position stays";
      std::vector<std::thread> readers;
      std::atomic<int> wrong{0};
      for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
          char mine[64];
          for (int i = 0; i < 500; ++i) {
            // Offsets stay below 9000, so 64 bytes are there for every read and a short count is a
            // real failure. The factor for t makes the threads read at different places.
            const int64_t offset = (t * 997 + i * 61) % 9000;
            if (file.ReadBytesAt(mine, 64, offset) != 64 ||
                std::string(mine, 64) != content.substr(static_cast<std::size_t>(offset), 64))
              ++wrong;
          }
        });
      for (std::thread& r : readers) r.join();
      EXPECT_EQ(wrong, 0);
    }
    file.Close();
    EXPECT_THROW(file.ReadBytesAt(buf, 1, 0), ETarnEngineError);
    if (in_memory) EngineFiles().DeleteFile("positioned.dat", true);
  }
}

class FileCopyTest : public FileTableTest {
 protected:
  // Stores content between two markers and reads it back. HEAD makes the copy start at a position
  // other than 0, and TAIL shows that reading it stops exactly where writing it ended. stored_size
  // receives the store's size without the 8 marker bytes.
  std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& content, int level,
                                 int64_t* stored_size) {
    TEngineFile source;
    source.FileName = Path("src.bin");
    source.CreateFile();
    if (!content.empty()) source.WriteBytes(content.data(), static_cast<int32_t>(content.size()));
    TEngineFile store;
    store.FileName = Path("store.bin");
    store.CreateFile();
    store.WriteBytes("HEAD", 4);
    source.CopyIntoFile(store, level, 20, nullptr, nullptr);
    store.WriteBytes("TAIL", 4);
    *stored_size = store.GetSize() - 8;
    store.Seek(0, 4);
    TEngineFile target;
    target.FileName = Path("dst.bin");
    target.CreateFile();
    target.CopyFromFile(store, 20, nullptr, nullptr, static_cast<int64_t>(content.size()));
    char tail[4];
    store.ReadBytes(tail, 4);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
    // One byte longer than the content, so that a target that came out too long would also differ
    // in the comparison.
    std::vector<uint8_t> back(content.size() + 1);
    target.Seek(0, 0);
    back.resize(static_cast<std::size_t>(target.ReadBytes(back.data(), static_cast<int32_t>(back.size()), true)));
    return back;
  }
};

TEST_F(FileCopyTest, StoredCopiesRoundTripAtEveryKindOfSize) {
  struct Case {
    std::size_t size;
    int level;
  };
  // Covers an empty file, exactly one chunk of 65528 bytes, one byte more than a chunk, and
  // several chunks with a partial last one, both as they are at level 0 and compressed.
  const Case cases[] = {{0, 0}, {0, 6}, {65528, 1}, {65529, 9}, {200000, 0}, {200000, 9}};
  for (const Case& c : cases) {
    std::vector<uint8_t> content(c.size);
    for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<uint8_t>((i / 100) ^ (i % 7));
    int64_t stored = 0;
    EXPECT_EQ(RoundTrip(content, c.level, &stored), content) << c.size << " level " << c.level;
    // At level 0 the bytes are stored with nothing added, while an empty source at a higher level
    // still takes 17 bytes.
    if (c.level == 0) {
      EXPECT_EQ(stored, static_cast<int64_t>(c.size));
    }
    if (c.level > 0 && c.size == 0) {
      EXPECT_EQ(stored, 17);
    }
    // Drops the entries so that the next round can create the same names again without being
    // refused for one still open.
    EngineFiles().Clear();
  }
}

TEST_F(FileCopyTest, SkipStoredCopyLandsAfterTheCopy) {
  for (int level : {0, 5}) {
    TEngineFile source;
    source.FileName = Path("s.bin");
    source.CreateFile();
    std::vector<uint8_t> content(100000, 0x5A);
    source.WriteBytes(content.data(), 100000);
    TEngineFile store;
    store.FileName = Path("b.bin");
    store.CreateFile();
    source.CopyIntoFile(store, level, 0, nullptr, nullptr);
    store.WriteBytes("END!", 4);
    store.Seek(0, 0);
    // The size passed is that of the original content, not the space it takes in the store.
    // Skipping has to work out the latter, which differs between the two levels.
    store.SkipStoredCopy(store, 100000);
    char end[4];
    store.ReadBytes(end, 4);
    EXPECT_EQ(std::string(end, 4), "END!") << level;
    EngineFiles().Clear();
  }
}

TEST_F(FileCopyTest, ProgressReportsStepsAndEnds) {
  TEngineFile source;
  source.FileName = Path("p.bin");
  source.CreateFile();
  std::vector<uint8_t> content(1 << 20, 1);
  source.WriteBytes(content.data(), static_cast<int32_t>(content.size()));
  std::vector<int> reports;
  // Captures nothing; the vector to fill arrives through the data pointer given along with the
  // callback.
  auto record = [](void* data, const std::string&, int percent) {
    static_cast<std::vector<int>*>(data)->push_back(percent);
  };
  source.CopyToNewFile(Path("copy.bin"), 0, 20, record, &reports);
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), 0);
  EXPECT_EQ(reports.back(), 100);
  // The last report is left out, because 100 is given at the end even when it follows the one
  // before by less than 20.
  for (std::size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_GE(reports[i] - reports[i - 1], 20);
  EXPECT_EQ(std::filesystem::file_size(Path("copy.bin")), content.size());
}

// A stored copy that ends before its recorded size (a cut backup) is a read
// error, whether it ends inside a chunk or between two.
TEST_F(FileCopyTest, ShortStoredCopyIsAReadError) {
  std::vector<uint8_t> content(3 * 65528);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 / 13);
  // A cut at a chunk end is tried on compressed data, where each chunk present is complete and
  // only the expected total shows that one is missing.
  const struct {
    int level;
    bool at_chunk_end;
  } cases[] = {{0, false}, {6, false}, {6, true}};
  for (const auto& c : cases) {
    TEngineFile source;
    source.FileName = Path("s.bin");
    source.CreateFile();
    // At a chunk end: the store holds the copy of the first two chunks only.
    const std::size_t stored = c.at_chunk_end ? 2 * 65528 : content.size();
    source.WriteBytes(content.data(), static_cast<int32_t>(stored));
    TEngineFile store;
    store.FileName = Path("b.bin");
    store.CreateFile();
    source.CopyIntoFile(store, c.level, 0, nullptr, nullptr);
    if (!c.at_chunk_end) {
      // The zero-byte write cuts the store at the current position, so it loses its last 10 bytes.
      store.Seek(0, store.GetSize() - 10);
      store.WriteBytes("", 0);
    }
    store.Seek(0, 0);
    TEngineFile target;
    target.FileName = Path("t.bin");
    target.CreateFile();
    try {
      // Asks for all three chunks in every case, although the store holds less.
      target.CopyFromFile(store, 0, nullptr, nullptr, static_cast<int64_t>(content.size()));
      ADD_FAILURE() << "a short copy was read as whole, level " << c.level;
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), 9217) << c.level;
    }
    EngineFiles().Clear();
  }
}

// With a progress step of 0 every chunk is reported; 100 is reported once.
TEST_F(FileCopyTest, ProgressStepZeroReportsEveryChunk) {
  TEngineFile source;
  source.FileName = Path("p.bin");
  source.CreateFile();
  std::vector<uint8_t> content(4 * 65528 + 100, 3);
  source.WriteBytes(content.data(), static_cast<int32_t>(content.size()));
  auto record = [](void* data, const std::string&, int percent) {
    static_cast<std::vector<int>*>(data)->push_back(percent);
  };
  for (int level : {0, 6}) {
    std::vector<int> reports;
    const std::string copy = Path("copy" + std::to_string(level) + ".bin");
    source.CopyToNewFile(copy, level, 0, record, &reports);
    // The percentage is rounded down: one chunk of 65528 out of 262212 bytes is 24.99, reported as
    // 24, and four chunks are 99.96, reported as 99. Only the last 100 bytes bring it to 100.
    EXPECT_EQ(reports, (std::vector<int>{0, 24, 49, 74, 99, 100})) << level;
    reports.clear();
    TEngineFile back;
    back.FileName = Path("back.bin");
    back.CreateFile();
    back.CopyFromNamedFile(copy, 0, record, &reports);
    ASSERT_EQ(reports.size(), 6u) << level;  // 0 and five chunks, the last at 100
    EXPECT_EQ(reports.front(), 0);
    EXPECT_EQ(reports.back(), 100);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), 100), 1) << level;
    EXPECT_EQ(back.GetSize(), static_cast<int64_t>(content.size()));
  }
}

}  // namespace
}  // namespace tarn
