// TClipboard: the clipboard of the process (text only).  Edit controls cut,
// copy and paste through it.
#pragma once

#include <string>

namespace gui {

class TClipboard {
 public:
  std::string AsText() const { return text_; }
  void SetAsText(const std::string& text) {
    text_ = text;
    has_text_ = true;
  }
  bool HasText() const { return has_text_; }
  void Clear() {
    text_.clear();
    has_text_ = false;
  }

 private:
  std::string text_;
  bool has_text_ = false;
};

TClipboard* Clipboard();

}  // namespace gui
