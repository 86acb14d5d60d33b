// Contact text (UTF-16) as the system's Windows-1252 text, readable where it
// can be, and whether anything had to be replaced to get there.
//
// Characters that Windows-1252 holds are kept as they are (after composing
// the text to its canonical form, so that a letter written with a combining
// accent stays that letter).  Each run of characters it does not hold is
// written in Latin letters by ICU ("Иван" -> "Ivan", "Łódź" -> "Lodz",
// "王小明" -> "Wang Xiao Ming"); words of a script without letter case get
// capitals.  What has no Latin form becomes "?", the code page's default
// character.  `replaced` is true whenever the text is not the original one
// character for character: such a text may stand for several originals.
//
// A ReadableAnsi builds its transliterator on first need and keeps it, so one
// object converts many values cheaply; it is used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace outlook_app {

struct AnsiText {
  std::string text;
  bool replaced = false;
};

class ReadableAnsi {
 public:
  ReadableAnsi();
  ~ReadableAnsi();
  ReadableAnsi(const ReadableAnsi&) = delete;
  ReadableAnsi& operator=(const ReadableAnsi&) = delete;

  AnsiText Convert(std::u16string_view text);

 private:
  struct Latin;  // the transliterator, made on first need
  std::unique_ptr<Latin> latin_;
};

}  // namespace outlook_app
