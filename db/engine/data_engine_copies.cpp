// TDataEngine's whole-file copies: forwarders to file_copy.h.
#include "db/engine/core/data_engine.h"
#include "db/engine/storage/file_copy.h"

namespace tarn {

// The name of an output file is given here instead of an open handle. The result code comes back
// unchanged, with 0 meaning success.
int32_t TDataEngine::CopyToNewFile(TBaseFile* source, int32_t source_handle, int progress_step,
                                   TFileProgressFn progress, void* progress_data, int level,
                                   const std::string& destination_name, bool in_memory) {
  // The full qualification is needed: a bare CopyToNewFile would find this member first and call
  // itself without end.
  return ::tarn::CopyToNewFile(source, source_handle, progress_step, progress, progress_data, level,
                               destination_name, in_memory);
}

// Reverses CopyToNewFile: the open file now receives and the name is the source. No level is
// passed, and a missing source comes back as a negative code.
int32_t TDataEngine::CopyFromNamedFile(TBaseFile* destination, int32_t destination_handle,
                                       int progress_step, TFileProgressFn progress,
                                       void* progress_data, const std::string& source_name,
                                       bool in_memory) {
  return ::tarn::CopyFromNamedFile(destination, destination_handle, progress_step, progress,
                                   progress_data, source_name, in_memory);
}

// Both files are already open, so several copies can be written one after another into the same
// destination.
int32_t TDataEngine::CopyIntoFile(TBaseFile* source, int32_t source_handle, int progress_step,
                                  TFileProgressFn progress, void* progress_data, int level,
                                  TBaseFile* destination, int32_t destination_handle) {
  return ::tarn::CopyIntoFile(source, source_handle, progress_step, progress, progress_data, level,
                              destination, destination_handle);
}

// The caller must supply size, the byte count of the original content, even when the stored copy
// is compressed.
int32_t TDataEngine::CopyFromFile(TBaseFile* destination, int32_t destination_handle,
                                  int progress_step, TFileProgressFn progress, void* progress_data,
                                  int64_t size, TBaseFile* source, int32_t source_handle) {
  return ::tarn::CopyFromFile(destination, destination_handle, progress_step, progress,
                              progress_data, size, source, source_handle);
}

// Passes over one stored copy without a destination; size is the same figure CopyFromFile would
// take for it.
int32_t TDataEngine::SkipStoredCopy(TBaseFile* file, int32_t handle, int64_t size) {
  return ::tarn::SkipStoredCopy(file, handle, size);
}

}  // namespace tarn
