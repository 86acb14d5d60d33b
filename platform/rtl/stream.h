// TStream and its memory, file and string forms.
//
// A stream is a byte sequence with a current position.  Read and Write move at
// most count bytes and return how many moved; ReadBuffer and WriteBuffer insist
// on all of them and raise EReadError "Stream read error" / EWriteError "Stream
// write error" otherwise.  Seek takes an offset from the beginning, the current
// position or the end and returns the new position.  Memory and string streams
// may be positioned past their end: reading there returns 0 bytes and writing
// fills the gap with zeros.
//
// TFileStream opens with POSIX open (O_CLOEXEC) and moves data with pread and
// pwrite at its own position.  Open failures raise EFOpenError "Cannot open file
// \"%s\". %s" or EFCreateError "Cannot create file \"%s\". %s" with the system's
// error text.  The share-mode bits of the mode are accepted and ignored here;
// byte-range share locks belong to the OS layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };
inline constexpr TSeekOrigin soBeginning = soFromBeginning;
inline constexpr TSeekOrigin soCurrent = soFromCurrent;
inline constexpr TSeekOrigin soEnd = soFromEnd;

class TStream {
 public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

  std::int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soFromBeginning); }
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t size);

  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies count bytes from source's position; count 0 copies the whole of
  // source from its beginning.  Returns the number of bytes copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  // A position past the new end moves back to the end.
  void SetSize(std::int64_t size) override;

  // The bytes; valid until the next change of size.
  void* Memory() { return data_.data(); }
  const void* Memory() const { return data_.data(); }
  void Clear();
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& dest);
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name);

 private:
  std::vector<unsigned char> data_;
  std::int64_t position_ = 0;
};

// File open modes: one access mode, or fmCreate; share bits may be or-ed in.
inline constexpr unsigned fmOpenRead = 0x0000;
inline constexpr unsigned fmOpenWrite = 0x0001;
inline constexpr unsigned fmOpenReadWrite = 0x0002;
inline constexpr unsigned fmShareCompat = 0x0000;
inline constexpr unsigned fmShareExclusive = 0x0010;
inline constexpr unsigned fmShareDenyWrite = 0x0020;
inline constexpr unsigned fmShareDenyRead = 0x0030;
inline constexpr unsigned fmShareDenyNone = 0x0040;
inline constexpr unsigned fmCreate = 0xFF00;

class TFileStream : public TStream {
 public:
  TFileStream(const std::string& file_name, unsigned mode);
  ~TFileStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override;
  // Raises EStreamError "Cannot set the size of file \"%s\". %s" on failure.
  void SetSize(std::int64_t size) override;

  const std::string& FileName() const { return file_name_; }
  int Handle() const { return fd_; }

 private:
  std::string file_name_;
  int fd_ = -1;
  std::int64_t position_ = 0;
};

class TStringStream : public TStream {
 public:
  explicit TStringStream(std::string data = std::string()) : data_(std::move(data)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t size) override;

  const std::string& DataString() const { return data_; }
  // Up to count characters from the position on.
  std::string ReadString(std::int64_t count);
  void WriteString(std::string_view s) { Write(s.data(), static_cast<std::int64_t>(s.size())); }

 private:
  std::string data_;
  std::int64_t position_ = 0;
};

// The text of errno value err ("No such file or directory").
std::string SysErrorMessage(int err);

}  // namespace rtl
