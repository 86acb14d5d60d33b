// Whole-file copies between files of the shared file table.
//
// A copy with level 0 is the bytes as they are.  A copy with level 1..9 is the
// 16-byte marker (MD5 of "TARN_COMP"), the level byte, then the file in chunks
// of 65,528 bytes, each stored as a 4-byte little-endian length and one complete
// zlib stream made by TDataEngine::Compress.  A copy inside another file (a
// backup) is read back by its recorded uncompressed size.
//
// Each copy holds the access lock of every file object it touches for its whole
// run.  Create and open failures of the other file answer minus the engine code;
// read, write, compression failures and a stored chunk larger than the read
// buffer raise (9217, 9218, 15001, 15002, 12036) with the file's name.
#pragma once

#include <cstdint>
#include <string>

#include "db/engine/storage/base_file.h"
#include "db/engine/codec/digest.h"
#include "db/engine/storage/engine_file.h"

namespace tarn {

inline constexpr int32_t kCopyChunkSize = 65528;

// MD5 of "TARN_COMP".
const TDigest& CompressedCopyMarker();

// Writes a copy of the whole source into a new file (exclusive) and closes it;
// the closed entry stays in the file table without users.
int32_t CopyToNewFile(TBaseFile* source, int32_t source_handle, int progress_step,
                      TFileProgressFn progress, void* progress_data, int level,
                      const std::string& destination_name, bool in_memory);
// Replaces the destination's content (from position 0) with the named file's,
// expanding a compressed copy.
int32_t CopyFromNamedFile(TBaseFile* destination, int32_t destination_handle, int progress_step,
                          TFileProgressFn progress, void* progress_data,
                          const std::string& source_name, bool in_memory);
// Appends a copy of the whole source at the destination's position.
int32_t CopyIntoFile(TBaseFile* source, int32_t source_handle, int progress_step,
                     TFileProgressFn progress, void* progress_data, int level,
                     TBaseFile* destination, int32_t destination_handle);
// Reads a copy of the given uncompressed size stored at the source's position
// into the destination from position 0 (never more than size bytes); a stored
// copy that ends before that size raises 9217.
int32_t CopyFromFile(TBaseFile* destination, int32_t destination_handle, int progress_step,
                     TFileProgressFn progress, void* progress_data, int64_t size,
                     TBaseFile* source, int32_t source_handle);
// Moves the file's position past a stored copy of that uncompressed size.
int32_t SkipStoredCopy(TBaseFile* file, int32_t handle, int64_t size);

}  // namespace tarn
