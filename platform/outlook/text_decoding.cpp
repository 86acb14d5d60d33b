/*
 * Turns bytes into UTF-16 by trying decoders in order. DecodeText compares the upper-cased charset
 * name with the sets handled here, then tries ICU, and when ICU fails it ends at DefaultDecode.
 * DecodeFileText looks at the leading bytes instead of a name. DecodeQuotedPrintable works a level
 * below: it gives bytes, not characters, so its result still has to go through DecodeText.
 */
#include "platform/outlook/text_decoding.h"

#include <unicode/ucnv.h>

#include <memory>

#include "platform/com/wide_text.h"
#include "platform/rtl/ansi_case.h"

namespace outlook_app {

namespace {

std::u16string DefaultDecode(std::string_view bytes) {
  std::u16string out;
  if (com::Utf8ToWide(bytes, &out)) return out;
  return com::AnsiToWide(bytes);
}

bool IcuDecode(std::string_view bytes, const std::string& charset, std::u16string* out) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open(charset.c_str(), &status),
                                                           ucnv_close);
  if (U_FAILURE(status) || !conv) return false;
  // The buffer has two units per input byte plus two; if ICU still needed more, it would report an
  // overflow as a failure status and the caller would fall back. Afterwards the string is cut to
  // the n units written: 5 bytes of ISO-8859-5 get 12 units and keep 5.
  out->assign(bytes.size() * 2 + 2, u'\0');
  int32_t n = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(out->data()),
                            static_cast<int32_t>(out->size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return false;
  out->resize(n);
  return true;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::u16string DecodeText(std::string_view bytes, std::string_view charset) {
  std::string name = rtl::UpperCase(charset);
  if (name.empty()) return DefaultDecode(bytes);
  if (name == "UTF-8" || name == "UTF8") {
    std::u16string out;
    if (com::Utf8ToWide(bytes, &out)) return out;
    // Text declared as UTF-8 that is not valid UTF-8 is read as ANSI instead of being refused.
    return com::AnsiToWide(bytes);
  }
  if (name == "WINDOWS-1252" || name == "CP1252" || name == "ISO-8859-1" ||
      name == "ISO8859-1" || name == "LATIN1" || name == "US-ASCII" || name == "ASCII")
    return com::AnsiToWide(bytes);
  std::u16string out;
  if (IcuDecode(bytes, name, &out)) return out;
  return DefaultDecode(bytes);
}

std::u16string DecodeFileText(std::string_view bytes) {
  auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
  if (starts("\xEF\xBB\xBF")) return DecodeText(bytes.substr(3), "UTF-8");
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    bool little = bytes[0] == '\xFF';
    std::u16string out;
    // Stopping at i + 1 leaves out an odd last byte. After FF FE, the bytes 41 00 give lo = 0x41
    // and hi = 0x00, so U+0041; after FE FF the two offsets swap.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      auto lo = static_cast<unsigned char>(bytes[i + (little ? 0 : 1)]);
      auto hi = static_cast<unsigned char>(bytes[i + (little ? 1 : 0)]);
      out.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return out;
  }
  return DefaultDecode(bytes);
}

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '=') {
      out.push_back(c);
      continue;
    }
    // Soft line break: "=" followed by the end of a line.
    std::size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j < text.size() && (text[j] == '\r' || text[j] == '\n')) {
      if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
      // i stops on the last character of the line end, and the loop's ++i moves past it.
      i = j;
      continue;
    }
    if (j == text.size()) {
      i = j;
      continue;
    }
    // Both digits must lie inside the text, so "cut=4" keeps its "=". For "=E9" the byte is 14 *
    // 16 + 9 = 233.
    if (i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace outlook_app
