#include "ui/html_entities.h"


namespace ui {
namespace {

struct Entity {
  std::string_view name;  // lower case, with "&" and ";"
  std::string_view text;  // empty for "&amp;", whose text depends on the flag
};
constexpr Entity kEntities[] = {{"&amp;", ""},        {"&quot;", "\""},   {"&sect;", "\xA7"},
                                {"&permil;", "\x89"}, {"&reg;", "\xAE"},  {"&copy;", "\xA9"},
                                {"&para;", "\xB6"},   {"&trade;", "\x99"}, {"&euro;", "\x80"}};

// The entity names are ASCII letters, whose case folds by one bit; no other
// byte folds onto them.
bool TailIs(const std::string& out, std::string_view name) {
  if (out.size() < name.size()) return false;
  const char* tail = out.data() + out.size() - name.size();
  if (tail[0] != '&') return false;
  for (std::size_t i = 1; i + 1 < name.size(); ++i)
    if ((tail[i] | 0x20) != name[i]) return false;
  return true;
}

}  // namespace

std::string ReplaceMarkupEntities(std::string_view text, bool no_prefix) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Copy up to and including the next ";", then look at the output's tail.
    const std::size_t semi = text.find(';', pos);
    if (semi == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, semi + 1 - pos));
    pos = semi + 1;
    for (const Entity& e : kEntities) {
      if (!TailIs(out, e.name)) continue;
      out.resize(out.size() - e.name.size());
      out += e.text.empty() ? (no_prefix ? "&" : "&&") : e.text;
      break;
    }
  }
  return out;
}

}  // namespace ui
