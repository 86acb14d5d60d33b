#include "db/engine/codec/compression.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <limits>
#include <string>

#include "db/engine/codec/assist_thread.h"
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

// Level 1 through libdeflate's whole-buffer deflate: a standard zlib stream
// too (header 78 01, deflate blocks over a 32 KiB window, Adler-32), which any
// inflater reads, made in about half the instructions zlib takes for its own
// level 1 (the bytes differ from zlib's), into the size bytes at output;
// produced is the stream's size.  False when the stream did not fit the
// output, which then holds nothing of use.  Its bytes depend on the input
// alone: what is stored (a BLOB, a backup) is the same bytes whichever thread
// or process wrote it.
bool CompressLevel1Stable(const uint8_t* input, std::size_t length, uint8_t* output,
                          std::size_t size, std::size_t& produced) {
  struct TFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  // The compressor (its match finder's tables) is the calling thread's, kept
  // between calls as the inflaters' states are; each call starts its tables
  // afresh.
  thread_local const std::unique_ptr<libdeflate_compressor, TFree> kept(
      libdeflate_alloc_compressor(1));
  if (!kept) return false;
  produced = libdeflate_zlib_compress(kept.get(), input, length, output, size);
  return produced != 0;
}

// The first half of a long link message's stream: deflated apart from the
// rest and ended with a full flush, an empty stored block (its last four
// bytes 00 00 FF FF) after which nothing refers back, so that a receiver may
// inflate the two halves on two threads (InflateHalves); any inflater reads
// the stream as one.
constexpr std::size_t kHalvesMinimum = 32 * 1024;
constexpr std::size_t FirstHalf(std::size_t length) { return length / 2; }
constexpr uint8_t kFullFlushMark[] = {0x00, 0x00, 0xff, 0xff};

// Level 1 through ISA-L's deflate, in about half the instructions of the
// stable one above, for streams that are inflated and dropped (the messages
// between client and server): the same kind of stream, but for some inputs
// its bytes depend on the address the deflate state lies at (about one
// 64 KiB window in sixty-four), whatever that state holds, so the same input
// deflated on two threads can give two streams, both valid.  An input of
// kHalvesMinimum bytes or more is deflated in two halves.  Same contract as
// the stable one otherwise.
bool CompressLevel1Fast(const uint8_t* input, std::size_t length, uint8_t* output,
                        std::size_t size, std::size_t& produced) {
  if (length > kMaxSlice || size > kMaxSlice) return false;
  // The stream's state (some 80 KiB) is the calling thread's, kept between
  // calls: made and freed at every call, its pages went back to the system
  // and were faulted in again each time (ten times the deflate of 64 KiB).
  thread_local const std::unique_ptr<isal_zstream> kept = std::make_unique<isal_zstream>();
  isal_zstream* const stream = kept.get();
  const bool halves = length >= kHalvesMinimum;
  if (halves) {
    // The halves need the deflate that keeps its state between calls, and
    // its level's buffer, kept as the state is.
    thread_local const std::unique_ptr<uint8_t[]> level_buffer =
        std::make_unique_for_overwrite<uint8_t[]>(ISAL_DEF_LVL1_SMALL);
    isal_deflate_init(stream);
    stream->level_buf = level_buffer.get();
    stream->level_buf_size = ISAL_DEF_LVL1_SMALL;
  } else {
    isal_deflate_stateless_init(stream);
  }
  stream->level = 1;
  stream->gzip_flag = IGZIP_ZLIB;
  stream->next_out = output;
  stream->avail_out = static_cast<uint32_t>(size);
  // Each half in one call, the first ended by the flush.
  const std::size_t first = halves ? FirstHalf(length) : length;
  stream->next_in = const_cast<uint8_t*>(input);
  stream->avail_in = static_cast<uint32_t>(first);
  if (!halves) {
    stream->flush = NO_FLUSH;
    stream->end_of_stream = 1;
    if (isal_deflate_stateless(stream) != COMP_OK) return false;
  } else {
    stream->flush = FULL_FLUSH;
    stream->end_of_stream = 0;
    if (isal_deflate(stream) != COMP_OK || stream->avail_in != 0) return false;
    stream->next_in = const_cast<uint8_t*>(input + first);
    stream->avail_in = static_cast<uint32_t>(length - first);
    stream->flush = NO_FLUSH;
    stream->end_of_stream = 1;
    if (isal_deflate(stream) != COMP_OK || stream->internal_state.state != ZSTATE_END) return false;
  }
  produced = stream->total_out;
  return true;
}

// zlib's working memory for a deflate at levels 2 to 9 (some 260 KiB in five
// blocks: the window, the hash chains and heads, the pending output), kept by
// the calling thread between calls.  Made and freed at every call, the blocks
// left the top of the heap free past the allocator's trim threshold, or not,
// depending on what the process had freed before: a deflate of 512 bytes
// took 16 µs, or 115 µs when every page was given back to the system and
// faulted in again.  Only the memory is kept: each call starts a new stream
// in it, and zlib's output does not depend on what the memory it is given
// held before (it clears what it reads before writing it).
class TKeptDeflateBlocks {
 public:
  TKeptDeflateBlocks() = default;
  TKeptDeflateBlocks(const TKeptDeflateBlocks&) = delete;
  TKeptDeflateBlocks& operator=(const TKeptDeflateBlocks&) = delete;
  ~TKeptDeflateBlocks() {
    for (TBlock& b : free_) std::free(b.Start);
  }

  // The calling thread's blocks.
  static TKeptDeflateBlocks& Mine() {
    thread_local TKeptDeflateBlocks kept;
    return kept;
  }
  static voidpf Alloc(voidpf opaque, uInt items, uInt size) {
    return static_cast<TKeptDeflateBlocks*>(opaque)->Take(std::size_t{items} * size);
  }
  static void Free(voidpf opaque, voidpf address) {
    static_cast<TKeptDeflateBlocks*>(opaque)->Give(address);
  }

 private:
  // Each block starts with its size, kept apart from what zlib is given by
  // a maximally aligned header.
  static constexpr std::size_t kHeader = alignof(std::max_align_t);
  // What one level's stream takes, with room to spare; more is freed.
  static constexpr std::size_t kMaxKeptBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxKeptBlocks = 8;
  struct TBlock {
    void* Start;
    std::size_t Size;
  };

  void* Take(std::size_t size) {
    for (std::size_t i = 0; i < free_.size(); ++i) {
      if (free_[i].Size != size) continue;
      void* const start = free_[i].Start;
      kept_bytes_ -= size;
      free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
      return static_cast<uint8_t*>(start) + kHeader;
    }
    void* const start = std::malloc(size + kHeader);
    if (!start) return nullptr;
    std::memcpy(start, &size, sizeof size);
    return static_cast<uint8_t*>(start) + kHeader;
  }
  void Give(void* address) {
    void* const start = static_cast<uint8_t*>(address) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, start, sizeof size);
    if (free_.size() >= kMaxKeptBlocks || kept_bytes_ + size > kMaxKeptBytes) {
      std::free(start);
      return;
    }
    free_.push_back({start, size});
    kept_bytes_ += size;
  }

  std::vector<TBlock> free_;
  std::size_t kept_bytes_ = 0;
};

// The output's first size: room for the stream of an input that does not
// shrink, as zlib's bound gives it.
std::size_t DeflateBound(std::size_t length) { return RoundUp256(length + length / 10 + 12); }

}  // namespace

std::vector<uint8_t> CompressBuffer(const void* input, std::size_t length, int level) {
  constexpr const char* kPrefix = "Compression error: ";
  constexpr std::size_t kMaxText = 40;
  std::vector<uint8_t> output(DeflateBound(length));
  if (level == 1) {
    std::size_t produced = 0;
    if (CompressLevel1Stable(static_cast<const uint8_t*>(input), length, output.data(),
                             output.size(), produced)) {
      output.resize(produced);
      return output;
    }
    output.assign(DeflateBound(length), 0);
  }
  z_stream stream{};
  stream.zalloc = TKeptDeflateBlocks::Alloc;
  stream.zfree = TKeptDeflateBlocks::Free;
  stream.opaque = &TKeptDeflateBlocks::Mine();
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

// Level 1 into the kept buffer, grown to the bound when smaller, by the fast
// deflate: its bytes are overwritten, so it needs no clearing.  Any other
// level, and a stream that does not fit, goes the whole way.
std::size_t CompressBufferInto(const void* input, std::size_t length, int level,
                               std::vector<uint8_t>& output) {
  if (level == 1) {
    const std::size_t bound = DeflateBound(length);
    if (output.size() < bound) output.resize(bound);
    std::size_t produced = 0;
    // The bound, not the kept size, is the room: the stream does not depend
    // on what the buffer held before.
    if (CompressLevel1Fast(static_cast<const uint8_t*>(input), length, output.data(), bound,
                           produced))
      return produced;
  }
  output = CompressBuffer(input, length, level);
  return output.size();
}

namespace {

// The output of an inflate whose size is not known in advance.  The output
// vector itself takes the first piece (a few times the input, at most the
// cap), which is all there is for most streams; what does not fit goes into
// further pieces, each twice the size of the one before, joined once at the
// end.
class TOutputPieces {
 public:
  TOutputPieces(std::size_t first_size, std::size_t max_output)
      : output_(first_size), piece_size_(first_size), max_output_(max_output),
        piece_(output_.data()), room_(first_size) {}

  // Where the next bytes go and how many fit there (at most one slice);
  // false, with no room, when the cap is reached.
  bool Room(uint8_t*& at, std::size_t& size) {
    if (room_ == 0) {
      if (produced_ >= max_output_) {
        at = piece_ + used_;
        size = 0;
        return false;
      }
      piece_size_ = std::min(piece_size_ * 2, max_output_ - produced_);
      if (!more_.empty()) more_.back().second = used_;
      more_.emplace_back(std::make_unique_for_overwrite<uint8_t[]>(piece_size_), 0);
      piece_ = more_.back().first.get();
      used_ = 0;
      room_ = piece_size_;
    }
    at = piece_ + used_;
    size = std::min(room_, kMaxSlice);
    return true;
  }
  void Took(std::size_t got) {
    used_ += got;
    produced_ += got;
    room_ -= got;
  }
  bool Full() const { return room_ == 0; }

  std::vector<uint8_t> Join() && {
    if (more_.empty()) {
      output_.resize(produced_);
      return std::move(output_);
    }
    more_.back().second = used_;
    std::size_t at = output_.size();
    output_.resize(produced_);
    for (const auto& [buffer, bytes] : more_) {
      std::memcpy(output_.data() + at, buffer.get(), bytes);
      at += bytes;
    }
    return std::move(output_);
  }

 private:
  std::vector<uint8_t> output_;
  std::vector<std::pair<std::unique_ptr<uint8_t[]>, std::size_t>> more_;  // buffer, bytes used
  std::size_t piece_size_;
  std::size_t max_output_;
  uint8_t* piece_;
  std::size_t used_ = 0;  // bytes in the current piece
  std::size_t room_;
  std::size_t produced_ = 0;
};

constexpr const char* kInflatePrefix = "Decompression error: ";
constexpr std::size_t kMaxInflateText = 42;

[[noreturn]] void FailInflate(const char* what) {
  throw rtl::Exception(rtl::CutString(std::string(kInflatePrefix) + what, kMaxInflateText));
}

// libdeflate's decompressor (some 10 KiB of tables), kept in the same way;
// null when it could not be made.
libdeflate_decompressor* KeptDecompressor() {
  struct TFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  thread_local const std::unique_ptr<libdeflate_decompressor, TFree> kept(
      libdeflate_alloc_decompressor());
  return kept.get();
}

// The stream through ISA-L's inflate, piece by piece as zlib reads it: true,
// with the inflated bytes in pieces, once the stream's end and its Adler-32
// check are read.  False when the stream is damaged, asks for a dictionary or
// is cut short: zlib then reads it again and reports what it finds.  More
// output than the cap fails at once.
bool InflateIsal(const uint8_t* input, std::size_t length, TOutputPieces& pieces) {
  if (length > kMaxSlice) return false;
  // The state (some 85 KiB) is the calling thread's, kept between calls: made
  // and freed at every call it left the heap's top free past the allocator's
  // trim threshold, so each call gave its pages back to the system and
  // faulted them in again (ten times the inflate itself for 64 KiB).  Init
  // sets every field inflate reads before it writes it.
  thread_local const std::unique_ptr<inflate_state> kept = std::make_unique_for_overwrite<inflate_state>();
  inflate_state* const state = kept.get();
  isal_inflate_init(state);
  state->crc_flag = ISAL_ZLIB;
  state->next_in = const_cast<uint8_t*>(input);
  state->avail_in = static_cast<uint32_t>(length);
  for (;;) {
    uint8_t* at = nullptr;
    std::size_t ask = 0;
    // At the cap the stream may still end (its check needs no room).
    const bool below_cap = pieces.Room(at, ask);
    state->next_out = at;
    state->avail_out = static_cast<uint32_t>(ask);
    if (isal_inflate(state) != ISAL_DECOMP_OK) return false;
    pieces.Took(ask - state->avail_out);
    if (state->block_state == ISAL_BLOCK_FINISH) return true;
    if (!below_cap) FailInflate("output exceeds its limit");
    // Room left, no input left and not at the end: the stream was cut short.
    if (!pieces.Full() && state->avail_in == 0) return false;
  }
}

// The whole stream through libdeflate at once into output, made size bytes
// (the stated size, else the first piece's guess): true, with output cut to
// what the stream holds, once the stream's end and its Adler-32 check are
// read.  False when the stream does not fit, is damaged or asks for a
// dictionary: the piecewise inflate then reads it again and reports what it
// finds.  It is the fastest of the inflaters on a whole buffer.
// The same into size bytes at output; produced is the inflated size.
bool InflateWholeAt(const uint8_t* input, std::size_t length, uint8_t* output, std::size_t size,
                    std::size_t& produced) {
  libdeflate_decompressor* const decompressor = KeptDecompressor();
  if (!decompressor) return false;
  std::size_t used = 0;
  produced = 0;
  return libdeflate_zlib_decompress_ex(decompressor, input, length, output, size, &used,
                                       &produced) == LIBDEFLATE_SUCCESS;
}

// Raw deflate data that ends with a final block, inflated whole (on the
// assist thread, or the caller's when that one had not begun it); Ok once
// every byte of it was read.
class THalf final : public TAssistTask {
 public:
  THalf(const uint8_t* input, std::size_t length, uint8_t* output, std::size_t size)
      : input_(input), length_(length), output_(output), size_(size) {}
  void Run() noexcept override {
    libdeflate_decompressor* const decompressor = KeptDecompressor();
    std::size_t used = 0;
    ok_ = decompressor &&
          libdeflate_deflate_decompress_ex(decompressor, input_, length_, output_, size_, &used,
                                           &produced_) == LIBDEFLATE_SUCCESS &&
          used == length_;
  }
  bool Ok() const { return ok_; }
  std::size_t Produced() const { return produced_; }

 private:
  const uint8_t* input_;
  std::size_t length_;
  uint8_t* output_;
  std::size_t size_;
  bool ok_ = false;
  std::size_t produced_ = 0;
};

// A stream shorter than this is not worth a second thread.
constexpr std::size_t kHalvesInputMinimum = 8 * 1024;
// The first half's copy keeps its buffer up to this size.
constexpr std::size_t kKeptClosedSize = std::size_t{256} << 10;

// A stream of two halves (CompressLevel1Fast's for a long input) inflated on
// two threads at once into the size bytes at output: the first half here,
// the second on assist into the output's far half, then moved to follow the
// first.  The flush leaves the first half byte-aligned, so a copy of it
// closed by an empty final block (03 00: fixed codes, end of block) is a
// stream of its own.  The joined bytes must match the stream's Adler-32.
// False for any other stream and on any doubt (the four bytes of the flush
// may occur by chance, and another sender's flush may not be a full one):
// the caller then inflates the stream the usual way, which reports what is
// wrong with it.
bool InflateHalves(const uint8_t* input, std::size_t length, uint8_t* output, std::size_t size,
                   TAssistThread& assist, std::size_t& produced) {
  constexpr std::size_t kHeader = 2;
  constexpr std::size_t kTrailer = 4;
  constexpr uint8_t kEmptyFinalBlock[] = {0x03, 0x00};
  if (length < kHalvesInputMinimum || length > kMaxSlice || size > kMaxSlice) return false;
  // A zlib header: deflate, its check, no preset dictionary.
  if ((input[0] & 0x0f) != 8 || ((input[0] << 8) | input[1]) % 31 != 0 || (input[1] & 0x20) != 0)
    return false;
  const uint8_t* const start = input + kHeader;
  const uint8_t* const end = input + length - kTrailer;
  const auto* mark = static_cast<const uint8_t*>(
      memmem(start, static_cast<std::size_t>(end - start), kFullFlushMark, sizeof kFullFlushMark));
  if (!mark) return false;
  const uint8_t* const second = mark + sizeof kFullFlushMark;
  const std::size_t far = size / 2;
  THalf second_half(second, static_cast<std::size_t>(end - second), output + far, size - far);
  assist.Start(second_half);
  // The copy's buffer is the thread's, kept up to a size (as the inflate
  // states are kept).
  thread_local std::vector<uint8_t> closed;
  closed.assign(start, second);
  closed.insert(closed.end(), std::begin(kEmptyFinalBlock), std::end(kEmptyFinalBlock));
  THalf first_half(closed.data(), closed.size(), output, far);
  first_half.Run();
  if (closed.capacity() > kKeptClosedSize) std::vector<uint8_t>().swap(closed);
  if (!assist.Finish()) {
    if (!first_half.Ok()) return false;
    second_half.Run();
  }
  if (!first_half.Ok() || !second_half.Ok()) return false;
  std::memmove(output + first_half.Produced(), output + far, second_half.Produced());
  produced = first_half.Produced() + second_half.Produced();
  const uint32_t check = (uint32_t{end[0]} << 24) | (uint32_t{end[1]} << 16) |
                         (uint32_t{end[2]} << 8) | uint32_t{end[3]};
  return libdeflate_adler32(1, output, produced) == check;
}

bool InflateWhole(const uint8_t* input, std::size_t length, std::size_t size,
                  std::vector<uint8_t>& output) {
  output.resize(size);
  std::size_t produced = 0;
  if (!InflateWholeAt(input, length, output.data(), size, produced)) return false;
  output.resize(produced);
  return true;
}

// The output's first guess without a stated size: four times the input.
std::size_t FirstGuess(std::size_t length, std::size_t max_output) {
  const std::size_t guess = std::clamp<std::size_t>(RoundUp256(length) * 4, 256, std::size_t{1} << 20);
  return std::max<std::size_t>(std::min(guess, max_output), 1);
}

}  // namespace

std::vector<uint8_t> DecompressBuffer(const void* input, std::size_t length,
                                      std::size_t max_output, std::size_t expected_size) {
  const std::size_t piece_size = expected_size > 0
                                     ? std::max<std::size_t>(std::min(expected_size, max_output), 1)
                                     : FirstGuess(length, max_output);
  {
    std::vector<uint8_t> output;
    if (InflateWhole(static_cast<const uint8_t*>(input), length, piece_size, output)) return output;
  }
  {
    TOutputPieces pieces(piece_size, max_output);
    if (InflateIsal(static_cast<const uint8_t*>(input), length, pieces))
      return std::move(pieces).Join();
  }
  // zlib reads what ISA-L refused, for its message.
  TOutputPieces pieces(piece_size, max_output);
  z_stream stream{};
  int rc = inflateInit2(&stream, 15);
  if (rc != Z_OK) Fail(kInflatePrefix, kMaxInflateText, stream, rc);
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
    uint8_t* at = nullptr;
    std::size_t ask = 0;
    if (!pieces.Room(at, ask)) FailInflate("output exceeds its limit");
    stream.next_out = at;
    stream.avail_out = static_cast<uInt>(ask);
    rc = inflate(&stream, Z_NO_FLUSH);
    const std::size_t got = ask - stream.avail_out;
    pieces.Took(got);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
    if (rc != Z_OK && rc != Z_BUF_ERROR) Fail(kInflatePrefix, kMaxInflateText, stream, rc);
    // No progress with room left and no input left: the stream was cut short.
    if (got == 0 && !pieces.Full() && stream.avail_in == 0 && in_left == 0)
      FailInflate("unexpected end of data");
  }
  return std::move(pieces).Join();
}

namespace {
// The room the kept buffer is given for an inflate: what it has, at least
// the first guess, at most the cap.
std::size_t KeptRoom(std::size_t length, std::size_t max_output, std::vector<uint8_t>& output) {
  const std::size_t room = std::min(std::max(output.size(), FirstGuess(length, max_output)), max_output);
  if (output.size() < room) output.resize(room);
  return room;
}
}  // namespace

bool DecompressHalvesInto(const void* input, std::size_t length, std::size_t max_output,
                          std::vector<uint8_t>& output, TAssistThread& assist,
                          std::size_t& produced) {
  const std::size_t room = KeptRoom(length, max_output, output);
  return InflateHalves(static_cast<const uint8_t*>(input), length, output.data(), room, assist,
                       produced);
}

// The kept buffer, at least the first guess, takes the whole-buffer inflate
// without being cleared (its bytes are overwritten); what does not fit there,
// and any failure, goes the whole way, which reports it.
std::size_t DecompressBufferInto(const void* input, std::size_t length, std::size_t max_output,
                                 std::vector<uint8_t>& output, TAssistThread* assist) {
  std::size_t produced = 0;
  if (assist && DecompressHalvesInto(input, length, max_output, output, *assist, produced))
    return produced;
  const std::size_t room = KeptRoom(length, max_output, output);
  if (InflateWholeAt(static_cast<const uint8_t*>(input), length, output.data(), room, produced))
    return produced;
  output = DecompressBuffer(input, length, max_output);
  return output.size();
}

}  // namespace tarn
