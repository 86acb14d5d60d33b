// The delimited-text tokenizer of imports over arbitrary text: every token is
// read to the end without reading past the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "db/engine/text/import_parser.h"
#include "platform/rtl/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The text is zero-terminated; the first byte is the delimiter.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  tarn::TImportParser parser(nullptr);
  parser.Delimiter = static_cast<char>(data[0]);
  parser.SetText(text.c_str());
  try {
    for (std::size_t n = 0; n <= text.size() + 1 && parser.NextToken() != 0; ++n) {
      parser.TokenText();
      parser.TokenValue();
      parser.Column();
    }
  } catch (const rtl::Exception&) {
  }
  return 0;
}
