// Buffer compression with zlib: one memory buffer into a new one.
//
// CompressBuffer writes one complete zlib stream (header, deflate data, Adler-32;
// window 15 bits) at level 0 to 9; even an empty input gives a non-empty
// stream.  Level 1 is libdeflate's deflate (much faster; its bytes are not
// zlib's, but any inflater reads them), the others zlib's (memory level 8,
// default strategy); at every level the bytes depend on the input alone.
// DecompressBuffer inflates one zlib stream and stops at its end
// (bytes after it are ignored): libdeflate reads it whole when it fits the
// stated size (else a first guess), ISA-L piece by piece otherwise, and zlib
// what both refuse, for its message.  Failures raise
// rtl::Exception with "Compression error: " or "Decompression error: " and
// zlib's message (cut to 40 and 42 characters); a truncated stream, a damaged
// one, and one that would inflate to more than max_output bytes all fail.  A
// caller that knows the inflated size (a stored length) passes it as
// expected_size: the output is then made that size at once and needs neither
// pieces nor a joining copy; 0 means unknown.  DecompressBufferInto inflates
// into a buffer the caller keeps from one stream to the next: its bytes are
// reused (grown to the first guess when smaller, never cleared nor shrunk)
// and it answers the inflated size, the bytes before it being the output.  The
// engine reaches these through TDataEngine::Compress/Decompress, which turn any
// failure into engine errors 15001 and 15002.  CompressBufferInto deflates into
// a buffer the caller keeps in the same way (at level 1 grown to the output's
// bound when smaller, never cleared nor shrunk) and answers the stream's
// size, the bytes before it being the stream.  It is for streams inflated and
// dropped (messages on a link): at level 1 it takes ISA-L's deflate, about
// twice as fast, whose bytes may differ with the thread that makes them
// (where its state lies), though any inflater reads them; at the other levels
// its stream is CompressBuffer's.  At level 1 a long input (32 KiB and more)
// is deflated in two halves, the first ended by a full flush (nothing after
// it refers back), and DecompressBufferInto given an assist thread inflates
// such a stream's halves on two threads at once; any other stream, and a
// stream whose halves do not check out, it inflates as ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn {

class TAssistThread;

std::vector<uint8_t> CompressBuffer(const void* input, std::size_t length, int level);

std::size_t CompressBufferInto(const void* input, std::size_t length, int level,
                               std::vector<uint8_t>& output);

std::vector<uint8_t> DecompressBuffer(const void* input, std::size_t length,
                                      std::size_t max_output, std::size_t expected_size = 0);

std::size_t DecompressBufferInto(const void* input, std::size_t length, std::size_t max_output,
                                 std::vector<uint8_t>& output, TAssistThread* assist = nullptr);

// The halves of a stream made in two (as above) inflated on the caller's
// thread and assist at once into output, kept as DecompressBufferInto keeps
// it; produced is the inflated size.  False, output's bytes undefined, for a
// stream of any other shape, one too short to be worth it, and one whose
// halves do not check out (the four bytes of a full flush can occur by
// chance): DecompressBufferInto then inflates it the usual way.
bool DecompressHalvesInto(const void* input, std::size_t length, std::size_t max_output,
                          std::vector<uint8_t>& output, TAssistThread& assist,
                          std::size_t& produced);

}  // namespace tarn
