#include "ui/html_entities.h"

#include "platform/rtl/ansi_case.h"

namespace ui {
namespace {

struct Entity {
  std::string_view name;  // lower case, with "&" and ";"
  std::string_view text;  // empty for "&amp;", whose text depends on the flag
};
constexpr Entity kEntities[] = {{"&amp;", ""},        {"&quot;", "\""},   {"&sect;", "\xA7"},
                                {"&permil;", "\x89"}, {"&reg;", "\xAE"},  {"&copy;", "\xA9"},
                                {"&para;", "\xB6"},   {"&trade;", "\x99"}, {"&euro;", "\x80"}};

bool TailIs(const std::string& out, std::string_view name) {
  if (out.size() < name.size()) return false;
  const std::size_t at = out.size() - name.size();
  for (std::size_t i = 0; i < name.size(); ++i)
    if (rtl::AnsiLowerChar(static_cast<unsigned char>(out[at + i])) != static_cast<unsigned char>(name[i]))
      return false;
  return true;
}

}  // namespace

std::string ReplaceMarkupEntities(std::string_view text, bool no_prefix) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    out += ch;
    if (ch != ';') continue;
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
