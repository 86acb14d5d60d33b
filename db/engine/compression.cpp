#include "db/engine/compression.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <limits>
#include <string>

#include "platform/rtl/exception.h"
#include "platform/rtl/short_string.h"

namespace tarn {
namespace {

constexpr std::size_t RoundUp256(std::size_t n) { return (n + 255) & ~std::size_t{255}; }

// zlib counts in 32-bit units; larger buffers are fed in slices of this size.
constexpr std::size_t kMaxSlice = std::numeric_limits<uInt>::max() & ~std::size_t{255};

[[noreturn]] void Fail(const char* prefix, std::size_t max_length, const z_stream& stream,
                       int code) {
  std::string text = prefix;
  text += stream.msg != nullptr ? stream.msg : zError(code);
  throw rtl::Exception(rtl::CutString(text, max_length));
}

// Ends a stream on every way out of the routine.
struct DeflateEnd {
  z_stream* stream;
  ~DeflateEnd() { deflateEnd(stream); }
};
struct InflateEnd {
  z_stream* stream;
  ~InflateEnd() { inflateEnd(stream); }
};

// Level 1 through ISA-L's deflate in one call: a standard zlib stream too
// (header 78 01, deflate blocks over a 32 KiB window, Adler-32), which any
// inflater reads, made several times faster than zlib makes its own level 1
// (the bytes differ from zlib's).  False when the stream did not fit the
// output, which then holds nothing of use.
bool CompressLevel1(const uint8_t* input, std::size_t length, std::vector<uint8_t>& output) {
  if (length > kMaxSlice || output.size() > kMaxSlice) return false;
  // The stream's state (some 80 KiB) lives on the heap, not the caller's stack.
  const auto stream = std::make_unique<isal_zstream>();
  isal_deflate_stateless_init(stream.get());
  stream->level = 1;
  stream->gzip_flag = IGZIP_ZLIB;
  stream->end_of_stream = 1;
  stream->flush = NO_FLUSH;
  stream->next_in = const_cast<uint8_t*>(input);
  stream->avail_in = static_cast<uint32_t>(length);
  stream->next_out = output.data();
  stream->avail_out = static_cast<uint32_t>(output.size());
  if (isal_deflate_stateless(stream.get()) != COMP_OK) return false;
  output.resize(stream->total_out);
  return true;
}

}  // namespace

std::vector<uint8_t> CompressBuffer(const void* input, std::size_t length, int level) {
  constexpr const char* kPrefix = "Compression error: ";
  constexpr std::size_t kMaxText = 40;
  std::vector<uint8_t> output(RoundUp256(length + length / 10 + 12));
  if (level == 1) {
    if (CompressLevel1(static_cast<const uint8_t*>(input), length, output)) return output;
    output.assign(RoundUp256(length + length / 10 + 12), 0);
  }
  z_stream stream{};
  int rc = deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) Fail(kPrefix, kMaxText, stream, rc);
  DeflateEnd end{&stream};
  const uint8_t* in = static_cast<const uint8_t*>(input);
  std::size_t in_left = length;
  std::size_t produced = 0;
  for (;;) {
    if (stream.avail_in == 0 && in_left > 0) {
      std::size_t slice = std::min(in_left, kMaxSlice);
      stream.next_in = const_cast<Bytef*>(in);
      stream.avail_in = static_cast<uInt>(slice);
      in += slice;
      in_left -= slice;
    }
    if (produced == output.size()) output.resize(output.size() + 256);
    std::size_t room = std::min(output.size() - produced, kMaxSlice);
    stream.next_out = output.data() + produced;
    stream.avail_out = static_cast<uInt>(room);
    rc = deflate(&stream, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
    produced += room - stream.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) Fail(kPrefix, kMaxText, stream, rc);
  }
  output.resize(produced);
  return output;
}

std::vector<uint8_t> DecompressBuffer(const void* input, std::size_t length,
                                      std::size_t max_output, std::size_t expected_size) {
  constexpr const char* kPrefix = "Decompression error: ";
  constexpr std::size_t kMaxText = 42;
  auto fail_with = [&](const char* what) -> void {
    throw rtl::Exception(rtl::CutString(std::string(kPrefix) + what, kMaxText));
  };
  // The inflated size is not known in advance.  The output vector itself takes
  // the first piece (a few times the input, at most the cap), which is all there
  // is for most streams; what does not fit goes into further pieces, each twice
  // the size of the one before, joined once at the end.
  std::size_t piece_size =
      expected_size > 0
          ? expected_size
          : std::clamp<std::size_t>(RoundUp256(length) * 4, 256, std::size_t{1} << 20);
  piece_size = std::max<std::size_t>(std::min(piece_size, max_output), 1);
  std::vector<uint8_t> output(piece_size);
  std::vector<std::pair<std::unique_ptr<uint8_t[]>, std::size_t>> more;  // buffer, bytes used
  uint8_t* piece = output.data();
  std::size_t used = 0;      // bytes in the current piece
  std::size_t room = piece_size;
  std::size_t produced = 0;
  z_stream stream{};
  int rc = inflateInit2(&stream, 15);
  if (rc != Z_OK) Fail(kPrefix, kMaxText, stream, rc);
  InflateEnd end{&stream};
  const uint8_t* in = static_cast<const uint8_t*>(input);
  std::size_t in_left = length;
  for (;;) {
    if (stream.avail_in == 0 && in_left > 0) {
      std::size_t slice = std::min(in_left, kMaxSlice);
      stream.next_in = const_cast<Bytef*>(in);
      stream.avail_in = static_cast<uInt>(slice);
      in += slice;
      in_left -= slice;
    }
    if (room == 0) {
      if (produced >= max_output) fail_with("output exceeds its limit");
      piece_size = std::min(piece_size * 2, max_output - produced);
      if (!more.empty()) more.back().second = used;
      more.emplace_back(std::make_unique_for_overwrite<uint8_t[]>(piece_size), 0);
      piece = more.back().first.get();
      used = 0;
      room = piece_size;
    }
    const std::size_t ask = std::min(room, kMaxSlice);
    stream.next_out = piece + used;
    stream.avail_out = static_cast<uInt>(ask);
    rc = inflate(&stream, Z_NO_FLUSH);
    const std::size_t got = ask - stream.avail_out;
    used += got;
    produced += got;
    room -= got;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
    if (rc != Z_OK && rc != Z_BUF_ERROR) Fail(kPrefix, kMaxText, stream, rc);
    // No progress with room left and no input left: the stream was cut short.
    if (got == 0 && room > 0 && stream.avail_in == 0 && in_left == 0) {
      fail_with("unexpected end of data");
    }
  }
  if (produced > max_output) fail_with("output exceeds its limit");
  if (more.empty()) {
    output.resize(produced);
    return output;
  }
  more.back().second = used;
  std::size_t at = output.size();
  output.resize(produced);
  for (const auto& [buffer, bytes] : more) {
    std::memcpy(output.data() + at, buffer.get(), bytes);
    at += bytes;
  }
  return output;
}

}  // namespace tarn
