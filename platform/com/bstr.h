// BSTR: the length-prefixed UTF-16 string of automation calls, and Bstr, its
// owner.
//
// A BSTR points at the first character; the 32-bit byte length sits in front of
// it and a zero character follows the text.  A null BSTR is the empty string.
// Whoever receives a BSTR from a call frees it with SysFreeString; Bstr does so
// in its destructor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace com {

using BSTR = char16_t*;

BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length);
BSTR SysAllocString(std::u16string_view text);
void SysFreeString(BSTR s);
std::uint32_t SysStringLen(const char16_t* s);

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text) : s_(SysAllocString(text)) {}
  static Bstr FromAnsi(std::string_view text);
  static Bstr Attach(BSTR s) {
    Bstr b;
    b.s_ = s;
    return b;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Bstr& operator=(Bstr&& o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Bstr() { SysFreeString(s_); }

  BSTR Get() const { return s_; }
  BSTR Detach() { return std::exchange(s_, nullptr); }
  // Frees the held string and answers the slot for an out parameter.
  BSTR* Put() {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  std::u16string_view View() const { return s_ ? std::u16string_view(s_, SysStringLen(s_)) : std::u16string_view(); }
  std::string ToAnsi() const;

 private:
  BSTR s_ = nullptr;
};

}  // namespace com
