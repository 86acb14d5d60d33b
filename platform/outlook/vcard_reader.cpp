/*
 * Reads vCard bytes into ContactData records in stages. ReadVCards brings the input to a form
 * without a byte-order mark, ForEachLogicalLine joins folded lines, and ParseProperty splits each
 * into name, group, parameters and raw value. The properties of a card are collected until its END
 * line; only then does MakeCard decode and apply them, since a group's label and the card's
 * version may affect values that stand earlier in the file. Apply chooses the contact field by
 * property name.
 */
#include "platform/outlook/vcard_reader.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/com/wide_text.h"
#include "platform/outlook/contact_placing.h"
#include "platform/outlook/text_decoding.h"
#include "platform/rtl/ansi_case.h"

namespace outlook_app {

namespace {

struct Property {
  std::string name;               // upper case, without group
  std::string group;              // as written ("item1", "work"), or empty
  std::vector<std::string> types; // upper case
  std::string encoding;           // upper case
  std::string charset;
  // Still the bytes of the file: ValueText decodes them later with encoding and charset.
  std::string raw_value;
  bool Has(std::string_view type) const {
    return std::find(types.begin(), types.end(), type) != types.end();
  }
};

// CR LF, a lone CR and a lone LF each end one line. Empty lines are kept, but nothing is added
// after a final line end. The views point into text, which must outlive them.
std::vector<std::string_view> PhysicalLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Position of the first ':' outside double quotes, or npos.
std::size_t ValueColon(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

// A logical line being unfolded.  The search for the value's colon resumes
// where it stopped, and the head is examined once the colon is found, so
// joining many physical lines costs time linear in their length.
class LogicalLine {
 public:
  const std::string& Text() const { return text_; }
  void Start(std::string_view line) {
    text_.assign(line);
    scanned_ = 0;
    quoted_ = false;
    colon_found_ = false;
    quoted_printable_ = false;
  }
  // The scan state stays as it is, so FindColon goes on at the first appended character.
  void Append(std::string_view part) { text_.append(part); }
  // A quoted-printable value whose text ends in "=" continues on the next line.
  bool ContinuesQuotedPrintable() {
    // The last character is tested first, so lines not ending in "=" cost no scan.
    if (text_.empty() || text_.back() != '=') return false;
    FindColon();
    return colon_found_ && quoted_printable_;
  }
  // Drops the soft break's "=".
  void DropSoftBreak() { text_.pop_back(); }

 private:
  void FindColon() {
    for (; !colon_found_ && scanned_ < text_.size(); ++scanned_) {
      if (text_[scanned_] == '"') {
        quoted_ = !quoted_;
      } else if (text_[scanned_] == ':' && !quoted_) {
        colon_found_ = true;
        // Only the text before the colon is searched, so the words in a value do not count. Both
        // the bare parameter and ENCODING=QUOTED-PRINTABLE match.
        quoted_printable_ = rtl::UpperCase(std::string_view(text_).substr(0, scanned_)).find("QUOTED-PRINTABLE") !=
                            std::string::npos;
      }
    }
  }

  std::string text_;
  std::size_t scanned_ = 0;
  bool quoted_ = false;
  bool colon_found_ = false;
  bool quoted_printable_ = false;
};

// Calls emit with each logical line (unfolded, soft breaks joined).
template <class Emit>
void ForEachLogicalLine(std::string_view text, Emit emit) {
  LogicalLine current;
  bool have = false;
  for (std::string_view line : PhysicalLines(text)) {
    // This test must come before the one for folding: a soft-broken value keeps a blank that
    // starts its next line. "NOTE;QUOTED-PRINTABLE:a=" followed by " b" gives "a b", where
    // unfolding would have removed the blank.
    if (have && current.ContinuesQuotedPrintable()) {
      current.DropSoftBreak();
      current.Append(line);
      continue;
    }
    if (have && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      current.Append(line.substr(1));
      continue;
    }
    // A line is complete only once the next one turns out not to continue it, so the last one is
    // emitted after the loop.
    if (have) emit(current.Text());
    current.Start(line);
    have = true;
  }
  if (have) emit(current.Text());
}

std::string Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return std::string(s);
}

void AddTypes(Property& p, std::string_view list) {
  std::string text = rtl::UpperCase(Unquote(list));
  std::size_t start = 0;
  // The quotes are removed from the list as a whole before it is split, so "work,voice" in quotes
  // gives WORK and VOICE. Empty entries are passed over.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) p.types.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

bool ParseProperty(std::string_view line, Property* p) {
  std::size_t colon = ValueColon(line);
  if (colon == std::string_view::npos) return false;
  std::string_view head = line.substr(0, colon);
  p->raw_value = line.substr(colon + 1);
  bool quoted = false;
  std::size_t start = 0;
  bool first = true;
  // i runs up to head.size() itself, so that the last part is handled like those that end in ';'.
  // A ';' inside quotes does not split.
  for (std::size_t i = 0; i <= head.size(); ++i) {
    if (i < head.size() && head[i] == '"') quoted = !quoted;
    if (i < head.size() && (head[i] != ';' || quoted)) continue;
    std::string_view part = head.substr(start, i - start);
    start = i + 1;
    if (first) {
      first = false;
      // The last dot divides group and name: "a.b.TEL" has the group "a.b".
      if (auto dot = part.rfind('.'); dot != std::string_view::npos) {
        p->group = part.substr(0, dot);
        part = part.substr(dot + 1);
      }
      p->name = rtl::UpperCase(part);
      continue;
    }
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      std::string bare = rtl::UpperCase(part);
      // Version 2.1 may write the encoding without "ENCODING="; such a word must not end up among
      // the types.
      if (bare == "QUOTED-PRINTABLE" || bare == "BASE64") p->encoding = bare;
      else if (!bare.empty()) p->types.push_back(bare);
      continue;
    }
    std::string key = rtl::UpperCase(part.substr(0, eq));
    std::string_view value = part.substr(eq + 1);
    if (key == "TYPE") AddTypes(*p, value);
    else if (key == "PREF") p->types.push_back("PREF");
    else if (key == "ENCODING") p->encoding = rtl::UpperCase(Unquote(value));
    else if (key == "CHARSET") p->charset = Unquote(value);
  }
  return !p->name.empty();
}

// Splits at unescaped ';' (or all of it when structured is false) and undoes
// the escapes of the version.
std::vector<std::u16string> Components(const std::u16string& text, bool v21, bool structured) {
  // There is at least one part even for empty text, which lets callers read element 0. With
  // structured set, "Doe;John\;Jr" gives "Doe" and "John;Jr".
  std::vector<std::u16string> parts(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A backslash that ends the text has nothing to escape and is added as it is further down.
    if (c == u'\\' && i + 1 < text.size()) {
      char16_t n = text[i + 1];
      if (n == u';') {
        parts.back() += u';';
        ++i;
        continue;
      }
      if (!v21) {
        ++i;
        if (n == u'n' || n == u'N') parts.back() += u"\r\n";
        else parts.back() += n;
        continue;
      }
      // In 2.1 only the backslash is added here; the character after it takes its own turn in the
      // loop, so "\n" stays two characters.
      parts.back() += c;
      continue;
    }
    if (c == u';' && structured) {
      parts.emplace_back();
      continue;
    }
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      parts.back() += u"\r\n";
      continue;
    }
    parts.back() += c;
  }
  return parts;
}

// Trailing components may be left out of a value; they read as empty.
std::u16string Part(const std::vector<std::u16string>& parts, std::size_t i) {
  return i < parts.size() ? parts[i] : std::u16string();
}

PostalAddress AddressOf(const std::vector<std::u16string>& parts) {
  PostalAddress a;
  a.po_box = Part(parts, 0);
  a.street = JoinNonEmpty(u"\r\n", {Part(parts, 2), Part(parts, 1)});
  a.city = Part(parts, 3);
  a.state = Part(parts, 4);
  a.postal_code = Part(parts, 5);
  a.country = Part(parts, 6);
  return a;
}

std::u16string ValueText(const Property& p) {
  // Quoted-printable is undone before the charset is applied, because a character may span several
  // bytes: "=C3=A9" must become two bytes before UTF-8 can make one é of them.
  if (p.encoding == "QUOTED-PRINTABLE") return DecodeText(DecodeQuotedPrintable(p.raw_value), p.charset);
  return DecodeText(p.raw_value, p.charset);
}

// group_types: what the property's group says of its kind (the group's name,
// "work.ADR", and its X-ABLabel), added to its own TYPE words.
void Apply(ContactData& c, const Property& p, bool v21, const TypeWords& group_types) {
  const std::string& n = p.name;
  bool structured = n == "N" || n == "ADR" || n == "ORG";
  auto parts = Components(ValueText(p), v21, structured);
  // For unstructured properties this is the whole text, semicolons included. Names not listed
  // below leave the card unchanged.
  const std::u16string& value = parts[0];
  TypeWords types = p.types;
  types.insert(types.end(), group_types.begin(), group_types.end());
  if (n == "N") {
    c.last = Part(parts, 0);
    c.first = Part(parts, 1);
    c.middle = Part(parts, 2);
    c.title = Part(parts, 3);
    c.suffix = Part(parts, 4);
  } else if (n == "FN") {
    c.full_name = value;
  } else if (n == "ORG") {
    c.company = Part(parts, 0);
    c.department = Part(parts, 1);
  } else if (n == "TITLE") {
    c.job_title = value;
  } else if (n == "ROLE") {
    c.profession = value;
  } else if (n == "ADR") {
    PlaceAddress(c, types, AddressOf(parts));
  } else if (n == "TEL") {
    PlacePhone(c, types, value);
  } else if (n == "EMAIL") {
    PlaceEmail(c, value);
  } else if (n == "URL") {
    PlaceWebAddress(c, types, value);
  } else if (n == "KIND" || n == "X-ADDRESSBOOKSERVER-KIND" || n == "X-KIND") {
    if (rtl::SameText(com::WideToAnsi(value), "group")) c.distribution_list = true;
  }
}

// One card from its properties (in file order): labels of groups first, as
// Apple writes a group's X-ABLabel after the value it names.
ContactData MakeCard(const std::vector<Property>& properties, bool v21) {
  std::map<std::string, TypeWords> groups;
  for (const Property& p : properties) {
    if (p.group.empty()) continue;
    TypeWords& types = groups[rtl::UpperCase(p.group)];
    // The group's own name is looked up while its list is still empty, before a label is added.
    // Keys are upper-cased, so "Item1" and "item1" are one group.
    if (types.empty()) types = LabelTypes(com::AnsiToWide(p.group));
    if (p.name == "X-ABLABEL") {
      TypeWords label = LabelTypes(Components(ValueText(p), v21, false)[0]);
      types.insert(types.end(), label.begin(), label.end());
    }
  }
  ContactData card;
  static const TypeWords kNone;
  for (const Property& p : properties) {
    // Encoded binary data is left out before Apply would try to decode it as text.
    if (p.encoding == "BASE64" || p.encoding == "B") continue;
    Apply(card, p, v21, p.group.empty() ? kNone : groups[rtl::UpperCase(p.group)]);
  }
  return card;
}

}  // namespace

std::vector<ContactData> ReadVCards(std::string_view bytes) {
  // A file in UTF-16 (known by its byte-order mark) is read as the same text
  // in UTF-8; its CHARSET parameters then no longer apply.  A UTF-8 mark goes.
  std::string utf8;
  bool recoded = false;
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    utf8 = com::WideToUtf8(DecodeFileText(bytes));
    // bytes now points into utf8, which therefore lives until the function returns.
    bytes = utf8;
    recoded = true;
  } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
  }
  std::vector<ContactData> cards;
  int depth = 0;
  bool v21 = true;
  std::vector<Property> properties;
  ForEachLogicalLine(bytes, [&](const std::string& line) {
    Property p;
    if (!ParseProperty(line, &p)) return;
    if (p.name == "BEGIN" || p.name == "END") {
      bool card = rtl::SameText(p.raw_value, "VCARD");
      if (!card) return;
      if (p.name == "BEGIN") {
        // Only the outermost BEGIN starts a new card. With one card nested in another, depth goes
        // 1, 2, 1, 0 and a single card is made, at the last END.
        if (depth++ == 0) {
          properties.clear();
          v21 = true;
        }
      } else if (depth > 0 && --depth == 0) {
        cards.push_back(MakeCard(properties, v21));
      }
      return;
    }
    // Drops lines outside cards and those of nested cards.
    if (depth != 1) return;
    if (p.name == "VERSION") {
      // The version is only noted here and used in MakeCard, so it also holds for properties that
      // came before it. A card without VERSION counts as 2.1.
      v21 = p.raw_value.substr(0, 2) == "2.";
      return;
    }
    if (recoded) p.charset.clear();
    properties.push_back(std::move(p));
  });
  // A file cut before its last END:VCARD still holds that card's lines.
  if (depth > 0) cards.push_back(MakeCard(properties, v21));
  return cards;
}

}  // namespace outlook_app
