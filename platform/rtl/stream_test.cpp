/*
 * Checks the three stream classes against the shared stream contract. The memory and string
 * streams run through one parameterised suite, since they must behave alike; copying, string
 * access and files have tests of their own. File tests work inside a scratch folder and close each
 * stream by scope before the file is opened again.
 */
#include "platform/rtl/stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/rtl/exception.h"
#include "platform/rtl/scratch_folder.h"

namespace rtl {
namespace {

using rtl::test_support::ScratchFolder;

// The same behaviour is expected of every in-memory kind of stream.
class InMemoryStreams : public ::testing::TestWithParam<int> {
 protected:
  // Maps the suite's parameter to a stream class: 0 is the memory stream, anything else the string
  // stream. A new kind needs a branch here and a value in the instantiation below.
  std::unique_ptr<TStream> Make() {
    if (GetParam() == 0) return std::make_unique<TMemoryStream>();
    return std::make_unique<TStringStream>();
  }
};

TEST_P(InMemoryStreams, ReadWriteSeek) {
  auto s = Make();
  s->WriteBuffer("hello world", 11);
  EXPECT_EQ(s->Position(), 11);
  EXPECT_EQ(s->Size(), 11);
  EXPECT_EQ(s->Seek(-5, soFromEnd), 6);
  char buf[16] = {};
  // Asks for 16 bytes at position 6 of 11, so only the last 5 come back.
  EXPECT_EQ(s->Read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(s->Read(buf, 4), 0);  // at the end
  EXPECT_EQ(s->Seek(-11, soFromCurrent), 0);
  s->ReadBuffer(buf, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  // The position is 5 here, so 6 of the 7 wanted bytes exist and the short read must raise.
  EXPECT_THROW(s->ReadBuffer(buf, 7), EReadError);  // only 6 left
}

TEST_P(InMemoryStreams, WritingPastTheEndFillsTheGapWithZeros) {
  auto s = Make();
  s->SetPosition(4);
  char buf[8] = {};
  EXPECT_EQ(s->Read(buf, 1), 0);
  s->WriteBuffer("ab", 2);
  // Two bytes written at position 4 end at 6; the read at the gap before that must not have grown
  // the stream.
  EXPECT_EQ(s->Size(), 6);
  s->SetPosition(0);
  s->ReadBuffer(buf, 6);
  EXPECT_EQ(std::memcmp(buf, "\0\0\0\0ab", 6), 0);
  s->SetSize(3);
  // The position was 6 after the read and must follow the cut down to 3.
  EXPECT_EQ(s->Position(), 3);
  // In-memory streams accept a negative position, but then move no bytes either way.
  s->SetPosition(-2);
  EXPECT_EQ(s->Read(buf, 1), 0);
  EXPECT_EQ(s->Write("x", 1), 0);
  EXPECT_THROW(s->WriteBuffer("x", 1), EWriteError);
  EXPECT_THROW(s->SetSize(-1), EStreamError);
}

INSTANTIATE_TEST_SUITE_P(Kinds, InMemoryStreams, ::testing::Values(0, 1));

TEST(TStream, CopyFromWholeAndPart) {
  TStringStream src("0123456789");
  src.SetPosition(7);
  TMemoryStream dst;
  EXPECT_EQ(dst.CopyFrom(src, 0), 10);  // 0: the whole source from its start
  EXPECT_EQ(std::string(static_cast<const char*>(dst.Memory()), 10), "0123456789");
  src.SetPosition(3);
  TStringStream part;
  EXPECT_EQ(part.CopyFrom(src, 4), 4);
  EXPECT_EQ(part.DataString(), "3456");
  src.SetPosition(8);
  // Only "89" is left from position 8, fewer than the 5 wanted.
  EXPECT_THROW(part.CopyFrom(src, 5), EReadError);
  EXPECT_EQ(part.CopyFrom(src, -3), 0);
}

TEST(TStream, StringStreamReadString) {
  TStringStream s("abcdef");
  s.SetPosition(2);
  EXPECT_EQ(s.ReadString(3), "cde");
  EXPECT_EQ(s.ReadString(10), "f");
  EXPECT_EQ(s.ReadString(1), "");
  // The failed read left the position at the end, 6, so the write appends.
  s.WriteString("XY");
  EXPECT_EQ(s.DataString(), "abcdefXY");
}

TEST(TFileStream, CreateWriteReopenRead) {
  ScratchFolder dir;
  std::string name = (dir / "data.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("abcdef", 6);
    // Moves 4 bytes past the end, so bytes 6 to 9 become a zero gap, "Z" lands at 10 and the size
    // is 11.
    f.SetPosition(10);
    f.WriteBuffer("Z", 1);
    EXPECT_EQ(f.Size(), 11);
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(f.Size(), 11);
    char buf[16];
    EXPECT_EQ(f.Seek(2, soFromBeginning), 2);
    EXPECT_EQ(f.Read(buf, 16), 9);
    EXPECT_EQ(std::memcmp(buf, "cdef\0\0\0\0Z", 9), 0);
    EXPECT_EQ(f.Write("q", 1), 0);  // opened for reading only
    EXPECT_THROW(f.WriteBuffer("q", 1), EWriteError);
    // 11 - 20 is before the beginning, so the file stream answers -1 and stays at 11.
    EXPECT_EQ(f.Seek(-20, soFromCurrent), -1);
    EXPECT_EQ(f.Position(), 11);
  }
  {
    TFileStream f(name, fmOpenReadWrite);
    // Cuts "abcdef" and what follows to "abc"; the "!" written at the new end then makes "abc!".
    f.SetSize(3);
    EXPECT_EQ(f.Seek(0, soFromEnd), 3);
    f.WriteBuffer("!", 1);
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), 4), "abc!");
  m.SaveToFile((dir / "copy.bin"));
  TMemoryStream m2;
  m2.LoadFromFile((dir / "copy.bin"));
  EXPECT_EQ(m2.Size(), 4);
}

TEST(TFileStream, OpenAndCreateErrorsNameTheFile) {
  ScratchFolder dir;
  std::string missing = (dir / "missing.dat");
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  // Creating a file does not create its missing parent folders, so this fails with the same system
  // text.
  std::string bad = (dir / "no/such/dir.dat");
  try {
    TFileStream f(bad, fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + bad + "\". No such file or directory");
  }
  std::string folder = dir.Path();
  // A read-only open of a directory succeeds under POSIX, so this exercises the separate directory
  // check.
  EXPECT_THROW(TFileStream(folder, fmOpenRead), EFOpenError);
  TMemoryStream m;
  // Catching by EStreamError shows that open failures also belong to the general stream error
  // type.
  EXPECT_THROW(m.LoadFromFile(missing), EStreamError);
}

}  // namespace
}  // namespace rtl
