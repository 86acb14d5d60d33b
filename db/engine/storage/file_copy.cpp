/*
 * Copies whole files through the shared file table, either as plain bytes or as a marked sequence
 * of separately compressed chunks. WriteCopy produces both forms and ReadStoredCopy reads them
 * back by a known uncompressed size; the public functions add opening, locking and closing around
 * them. CopyFromNamedFile has its own loop for a compressed file, because there the end of the
 * file and not a known size ends the copy. Work on the file table happens outside the access
 * locks, and read or write errors leave by exception, so handles and locks are released by
 * destructors.
 */
#include "db/engine/storage/file_copy.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/storage/file_table.h"
#include "db/engine/storage/storage_errors.h"

namespace tarn {

namespace {

// Twice the chunk size, 131,056 bytes, leaves room for data that grows when compressed. A stored
// length above this is refused before anything is read into the buffer.
constexpr int32_t kReadBufferSize = 2 * kCopyChunkSize;

[[noreturn]] void Fail(TEngineErrorCode code, const std::string& name) {
  RaiseTableError(code, name);
}

// A short count is passed back to the caller, since it is how the copy loops notice the end of a
// file; only a negative result raises.
int32_t ReadSome(TBaseFile* file, int32_t handle, void* buffer, int32_t count) {
  int32_t n = file->Read(handle, buffer, count);
  if (n < 0) Fail(TARN_READERR, file->FileName);
  return n;
}

void ReadExact(TBaseFile* file, int32_t handle, void* buffer, int32_t count) {
  if (ReadSome(file, handle, buffer, count) != count) Fail(TARN_READERR, file->FileName);
}

void WriteExact(TBaseFile* file, int32_t handle, const void* buffer, int32_t count) {
  if (count == 0) return;
  if (file->Write(handle, buffer, count) != count) Fail(TARN_WRITEERR, file->FileName);
}

// Reports 0, then each rise of at least step since the last report (a step of 0
// reports at every chunk), then 100 at the end unless 100 was just reported.
class TProgress {
 public:
  // Raising a negative step to 0 keeps the threshold in Update from falling below the last
  // reported percentage.
  TProgress(TFileProgressFn fn, void* data, std::string name, int step)
      : fn_(fn), data_(data), name_(std::move(name)), step_(std::max(step, 0)) {
    Report(0);
  }
  void Update(int64_t done, int64_t total) {
    // An empty file has a total of 0, so this test also prevents a division by zero; Finish still
    // reports 100 for it.
    if (!fn_ || total <= 0) return;
    int percent = static_cast<int>(std::min<int64_t>(100, done * 100 / total));
    // With a step of 10 and a last report of 20, 29 stays silent and 30 is reported. The next
    // threshold counts from the percentage actually reported, so after a jump to 37 it is 47.
    if (percent >= last_ + step_) Report(percent);
  }
  void Finish() {
    if (last_ != 100) Report(100);
  }

 private:
  void Report(int percent) {
    last_ = percent;
    if (fn_) fn_(data_, name_, percent);
  }

  TFileProgressFn fn_;
  void* data_;
  std::string name_;
  int step_;
  int last_ = 0;
};

// Writes the whole source at the destination's position (both locks held).
void WriteCopy(TBaseFile* source, int32_t source_handle, int progress_step,
               TFileProgressFn progress, void* progress_data, int level, TBaseFile* destination,
               int32_t destination_handle) {
  TProgress report(progress, progress_data, source->FileName, progress_step);
  if (level > 0) {
    // The marker and the level byte make up the 17 bytes that the readers expect before the first
    // chunk. They are written even when the source is empty.
    WriteExact(destination, destination_handle, CompressedCopyMarker().data(), 16);
    uint8_t level_byte = static_cast<uint8_t>(std::min(level, 9));
    WriteExact(destination, destination_handle, &level_byte, 1);
  }
  // Origin 2 seeks from the end, so the result is the file's size. It serves only the progress
  // figures; the loop below stops on what the reads return.
  int64_t size = source->Seek(source_handle, 2, 0);
  source->Seek(source_handle, 0, 0);
  std::vector<uint8_t> chunk(kCopyChunkSize);
  int64_t done = 0;
  for (;;) {
    int32_t n = ReadSome(source, source_handle, chunk.data(), kCopyChunkSize);
    if (n <= 0) break;
    if (level > 0) {
      TEngineBuffer packed = GetEngine().Compress(chunk.data(), static_cast<std::size_t>(n),
                                                  std::min(level, 9));
      uint8_t length[4];
      uint32_t packed_size = static_cast<uint32_t>(packed.size());
      // Writes the length low byte first whatever the host's byte order: 0x1234 is stored as 34 12
      // 00 00.
      for (int i = 0; i < 4; ++i) length[i] = static_cast<uint8_t>(packed_size >> (8 * i));
      WriteExact(destination, destination_handle, length, 4);
      WriteExact(destination, destination_handle, packed.data(), static_cast<int32_t>(packed.size()));
    } else {
      WriteExact(destination, destination_handle, chunk.data(), n);
    }
    done += n;
    report.Update(done, size);
    // A short read marks the end of the source. A file of exactly 131,056 bytes gives two full
    // chunks, and the third read returns 0 and ends the loop above.
    if (n < kCopyChunkSize) break;
  }
  report.Finish();
}

// Reads (or skips, destination nullptr) a copy stored at the source's position.
void ReadStoredCopy(TBaseFile* destination, int32_t destination_handle, int progress_step,
                    TFileProgressFn progress, void* progress_data, int64_t size,
                    TBaseFile* source, int32_t source_handle) {
  std::vector<uint8_t> buffer(kReadBufferSize);
  // Origin 1 with offset 0 returns the current position, which is needed to step back if the next
  // 16 bytes turn out to be file data and not the marker.
  int64_t start = source->Seek(source_handle, 1, 0);
  uint8_t marker[16] = {};
  int32_t got = ReadSome(source, source_handle, marker, 16);
  bool compressed = got == 16 && SameDigest(marker, CompressedCopyMarker().data());
  if (compressed) {
    uint8_t level = 0;
    ReadExact(source, source_handle, &level, 1);
  } else {
    source->Seek(source_handle, 0, start);
  }
  if (destination) destination->Seek(destination_handle, 0, 0);
  std::optional<TProgress> report;
  if (destination) report.emplace(progress, progress_data, destination->FileName, progress_step);
  int64_t done = 0;
  while (done < size) {
    if (compressed) {
      uint8_t length[4] = {};
      if (ReadSome(source, source_handle, length, 4) != 4) break;
      // The top byte is widened to unsigned before the shift to avoid shifting into the sign bit
      // of an int. A length with that bit set becomes negative and stops the loop at the next
      // test.
      int32_t n = static_cast<int32_t>(length[0] | (length[1] << 8) | (length[2] << 16) |
                                       (static_cast<uint32_t>(length[3]) << 24));
      if (n < 1) break;
      if (n > kReadBufferSize) Fail(TARN_BADSIGNATURE, source->FileName);
      ReadExact(source, source_handle, buffer.data(), n);
      // A chunk holds the next part of the copy, at most one chunk's size.
      TEngineBuffer plain = GetEngine().Decompress(
          buffer.data(), static_cast<std::size_t>(n), kCopyChunkSize,
          static_cast<std::size_t>(std::min<int64_t>(kCopyChunkSize, size - done)));
      // Limits what is written to the rest of the copy. For a size of 70,000 the first chunk
      // supplies 65,528 bytes and the second the remaining 4,472. When skipping, chunks are still
      // expanded, because only their plain size advances done.
      int64_t keep = std::min<int64_t>(static_cast<int64_t>(plain.size()), size - done);
      if (destination) WriteExact(destination, destination_handle, plain.data(), static_cast<int32_t>(keep));
      done += static_cast<int64_t>(plain.size());
      if (plain.empty()) break;
    } else {
      // Never asks for more than the copy still holds, so the position ends right behind it and
      // whatever follows in the source stays unread.
      int32_t want = static_cast<int32_t>(std::min<int64_t>(size - done, kCopyChunkSize));
      int32_t n = ReadSome(source, source_handle, buffer.data(), want);
      if (n < 1) break;
      if (destination) WriteExact(destination, destination_handle, buffer.data(), n);
      done += n;
    }
    if (report) report->Update(done, size);
  }
  // A copy that ends before its recorded size is a damaged backup.
  if (done < size) Fail(TARN_READERR, source->FileName);
  if (report) report->Finish();
}

}  // namespace

const TDigest& CompressedCopyMarker() {
  static const TDigest marker = DigestString("TARN_COMP");
  return marker;
}

int32_t CopyToNewFile(TBaseFile* source, int32_t source_handle, int progress_step,
                      TFileProgressFn progress, void* progress_data, int level,
                      const std::string& destination_name, bool in_memory) {
  // The file table's lock is taken before any access lock (as opening does), so
  // the destination is made before the source's access lock is taken.
  TFileOpenResult created = EngineFiles().CreateFile(destination_name, in_memory, false, false);
  // No handle was obtained, so there is nothing to close, and the error answer goes to the caller
  // unchanged.
  if (created.Handle <= 0) return created.Handle;
  TBaseFile* destination = created.File;
  // The handle is closed on the object itself: the entry stays without users.
  struct Closer {
    TBaseFile* file;
    int32_t handle;
    // The closer is declared before the guards and so is destroyed after them: both access locks
    // are released before the handle is closed, also when WriteCopy raises.
    ~Closer() { file->Close(handle); }
  } closer{destination, created.Handle};
  TFileAccessGuard source_guard(source);
  TFileAccessGuard destination_guard(destination);
  WriteCopy(source, source_handle, progress_step, progress, progress_data, level, destination,
            created.Handle);
  return 0;
}

int32_t CopyFromNamedFile(TBaseFile* destination, int32_t destination_handle, int progress_step,
                          TFileProgressFn progress, void* progress_data,
                          const std::string& source_name, bool in_memory) {
  // Open (and, by the closer, close) the source outside the access locks: the
  // file table's lock always comes first.
  TFileOpenResult opened =
      EngineFiles().OpenFile(source_name, in_memory, false, false, true, false);
  if (opened.Handle <= 0) return opened.Handle;
  TBaseFile* source = opened.File;
  struct Closer {
    TBaseFile* file;
    int32_t handle;
    bool in_memory;
    // Closing here goes through the file table, whose lock must not be requested while an access
    // lock is held. Declaring the closer ahead of the guards ensures that order.
    ~Closer() { EngineFiles().CloseFile(file, in_memory, handle); }
  } closer{source, opened.Handle, in_memory};
  TFileAccessGuard destination_guard(destination);
  TFileAccessGuard source_guard(source);
  int64_t size = source->Seek(opened.Handle, 2, 0);
  source->Seek(opened.Handle, 0, 0);
  uint8_t marker[16] = {};
  bool compressed = ReadSome(source, opened.Handle, marker, 16) == 16 &&
                    SameDigest(marker, CompressedCopyMarker().data());
  if (!compressed) {
    // Undoes the probe, since ReadStoredCopy looks for the marker itself. The whole file size
    // serves as the copy's size.
    source->Seek(opened.Handle, 0, 0);
    ReadStoredCopy(destination, destination_handle, progress_step, progress, progress_data, size,
                   source, opened.Handle);
    return 0;
  }
  // A stand-alone compressed copy runs to the end of its file.
  std::vector<uint8_t> buffer(kReadBufferSize);
  uint8_t level = 0;
  ReadExact(source, opened.Handle, &level, 1);
  // Takes off the marker and the level byte. The uncompressed size is not stored, so progress is
  // measured in compressed bytes: a chunk counts n + 4, its data plus its length field, and a
  // complete file adds up to exactly 100 percent.
  size -= 17;
  destination->Seek(destination_handle, 0, 0);
  TProgress report(progress, progress_data, destination->FileName, progress_step);
  int64_t done = 0;
  for (;;) {
    uint8_t length[4] = {};
    // Running out of length fields is the normal way out of this loop.
    if (ReadSome(source, opened.Handle, length, 4) != 4) break;
    int32_t n = static_cast<int32_t>(length[0] | (length[1] << 8) | (length[2] << 16) |
                                     (static_cast<uint32_t>(length[3]) << 24));
    if (n <= 0) break;
    if (n > kReadBufferSize) Fail(TARN_BADSIGNATURE, source->FileName);
    ReadExact(source, opened.Handle, buffer.data(), n);
    TEngineBuffer plain =
        GetEngine().Decompress(buffer.data(), static_cast<std::size_t>(n), kCopyChunkSize,
                               kCopyChunkSize);
    WriteExact(destination, destination_handle, plain.data(), static_cast<int32_t>(plain.size()));
    done += n + 4;
    report.Update(done, size);
  }
  report.Finish();
  return 0;
}

int32_t CopyIntoFile(TBaseFile* source, int32_t source_handle, int progress_step,
                     TFileProgressFn progress, void* progress_data, int level,
                     TBaseFile* destination, int32_t destination_handle) {
  // The source is rewound by WriteCopy, but the destination is not, so the caller must have placed
  // its position where the copy should begin.
  TFileAccessGuard source_guard(source);
  TFileAccessGuard destination_guard(destination);
  WriteCopy(source, source_handle, progress_step, progress, progress_data, level, destination,
            destination_handle);
  return 0;
}

int32_t CopyFromFile(TBaseFile* destination, int32_t destination_handle, int progress_step,
                     TFileProgressFn progress, void* progress_data, int64_t size,
                     TBaseFile* source, int32_t source_handle) {
  TFileAccessGuard source_guard(source);
  TFileAccessGuard destination_guard(destination);
  ReadStoredCopy(destination, destination_handle, progress_step, progress, progress_data, size,
                 source, source_handle);
  return 0;
}

int32_t SkipStoredCopy(TBaseFile* file, int32_t handle, int64_t size) {
  TFileAccessGuard guard(file);
  // Without a destination nothing is sought, written or reported there; the read position of file
  // is the only result. A copy that ends too early raises just as it does when it is read.
  ReadStoredCopy(nullptr, 0, 0, nullptr, nullptr, size, file, handle);
  return 0;
}

}  // namespace tarn
