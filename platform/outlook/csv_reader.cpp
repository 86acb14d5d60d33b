/*
 * Reads a contact export in one pass: the bytes are decoded, the separator is guessed from the
 * first line, and the text is split into records. The first record is matched once, column by
 * column, against the known headings and then against Google's numbered pattern. Each later record
 * that is not blank fills a contact from these matches: named columns are applied at once, while
 * numbered ones are collected by group and number and applied afterwards, since a value can be
 * placed only when its type is known. Single fields are filled only while empty, so the earlier
 * source wins.
 */
#include "platform/outlook/csv_reader.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/com/wide_text.h"
#include "platform/outlook/contact_placing.h"
#include "platform/outlook/csv_columns.h"
#include "platform/outlook/text_decoding.h"

namespace outlook_app {

// Walks the text once with two states, inside and outside quotes. With the separator ';', the line
// a;"b;""c""" gives the two fields a and b;"c". A quote may also open in the middle of a field,
// and one that is never closed takes in the rest of the text.
std::vector<std::vector<std::u16string>> SplitCsv(std::u16string_view text, char16_t separator) {
  std::vector<std::vector<std::u16string>> records;
  std::vector<std::u16string> record;
  std::u16string field;
  bool quoted = false;
  bool any = false;  // the record has content (a character or a separator)
  auto end_record = [&] {
    // An empty line therefore leaves no record, while a line holding only "" gives one record with
    // one empty field.
    if (any) {
      record.push_back(std::move(field));
      records.push_back(std::move(record));
    }
    record.clear();
    field.clear();
    any = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (quoted) {
      if (c == u'"') {
        if (i + 1 < text.size() && text[i + 1] == u'"') {
          field += u'"';
          ++i;
        } else {
          quoted = false;
        }
      } else if (c == u'\r' || c == u'\n') {
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        // Any line break inside quotes becomes CR LF, whichever form the file uses, matching the
        // break put between street lines.
        field += u"\r\n";
      } else {
        field += c;
      }
      continue;
    }
    if (c == u'"') {
      quoted = true;
      any = true;
    } else if (c == separator) {
      record.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      end_record();
    } else {
      field += c;
      any = true;
    }
  }
  // Ends a last record that has no line break after it; after a final line break there is no
  // content and nothing is added.
  end_record();
  return records;
}

namespace {

// The form in which headings are compared: trimmed, then case-folded by ICU. Folding can lengthen
// text, as "Straße privat" (13 units) becomes "strasse privat" (14), hence the larger buffer.
// Blank text gives an empty string, and if ICU reports a failure the trimmed text is returned with
// its case unchanged.
std::u16string Folded(std::u16string_view text) {
  std::size_t first = text.find_first_not_of(u" \t");
  std::size_t last = text.find_last_not_of(u" \t");
  if (first == std::u16string_view::npos) return {};
  text = text.substr(first, last - first + 1);
  std::u16string out(text.size() * 2 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                            reinterpret_cast<const UChar*>(text.data()),
                            static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return std::u16string(text);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Separator of the file: a comma, or a semicolon when the first line has
// more of those (an export saved with a European list separator).
char16_t Separator(std::u16string_view text) {
  // "Vorname;Nachname;Firma" counts two semicolons and no comma, so the answer is a semicolon; a
  // tie, as in a file with one column, gives a comma.
  int commas = 0, semicolons = 0;
  bool quoted = false;
  for (char16_t c : text) {
    // Quoted text is not counted, because headings can hold commas themselves, as the Dutch
    // "Werkadres, straat" does. A doubled quote switches twice and so changes nothing.
    if (c == u'"') quoted = !quoted;
    else if (!quoted && (c == u'\r' || c == u'\n')) break;
    else if (!quoted && c == u',') ++commas;
    else if (!quoted && c == u';') ++semicolons;
  }
  return semicolons > commas ? u';' : u',';
}

const CsvColumn* FindColumn(std::u16string_view header) {
  static const auto kByName = [] {
    std::unordered_map<std::u16string, const CsvColumn*> map;
    for (const CsvColumn& column : CsvColumns()) {
      std::u16string name;
      com::Utf8ToWide(column.name, &name);
      // emplace keeps the entry already there, so the earlier column wins when two names fold
      // alike. The pointer stays good because CsvColumns returns the same unchanging list for the
      // whole run.
      map.emplace(Folded(name), &column);
    }
    return map;
  }();
  auto found = kByName.find(Folded(header));
  return found == kByName.end() ? nullptr : found->second;
}

// Google's numbered columns: "Phone 1 - Value", "Address 2 - City", ...
enum class NumberedGroup { kEmail, kPhone, kAddress, kWebsite, kOrganization };

struct NumberedColumn {
  NumberedGroup group;
  int number;
  std::u16string part;  // folded: "type", "value", "street", ...
};

// "Phone 1 - Value" folds to "phone 1 - value"; the text before " - " splits at its last blank
// into "phone" and 1, and the part is "value". The hyphen of "e-mail" has no blanks around it and
// does not split. out is written only on success.
bool ParseNumbered(std::u16string_view header, NumberedColumn* out) {
  static const std::pair<const char16_t*, NumberedGroup> kGroups[] = {
      {u"e-mail", NumberedGroup::kEmail},     {u"phone", NumberedGroup::kPhone},
      {u"address", NumberedGroup::kAddress},  {u"website", NumberedGroup::kWebsite},
      {u"organization", NumberedGroup::kOrganization},
  };
  std::u16string folded = Folded(header);
  std::size_t dash = folded.find(u" - ");
  if (dash == std::u16string::npos) return false;
  std::u16string_view left = std::u16string_view(folded).substr(0, dash);
  std::size_t space = left.rfind(u' ');
  if (space == std::u16string_view::npos || space + 1 == left.size()) return false;
  int number = 0;
  for (char16_t c : left.substr(space + 1)) {
    // Testing before the multiplication keeps the number at 99999 or less, so it cannot overflow.
    if (c < u'0' || c > u'9' || number > 9999) return false;
    number = number * 10 + (c - u'0');
  }
  for (const auto& [name, group] : kGroups) {
    if (left.substr(0, space) != name) continue;
    *out = {group, number, folded.substr(dash + 3)};
    return true;
  }
  return false;
}

void SetIfEmpty(std::u16string& slot, const std::u16string& value) {
  if (slot.empty()) slot = value;
}

void ApplyColumn(ContactData& c, const CsvColumn& column, const std::u16string& v) {
  using F = CsvField;
  // Must come first: the switch further down has no cases for address parts.
  if (column.kind >= 0) {
    PostalAddress& a = c.addresses[static_cast<std::size_t>(column.kind)];
    switch (column.field) {
      // The street alone gathers values: "1 Main St" and then "Floor 3" become two lines, in
      // column order.
      case F::kStreet: a.street = JoinNonEmpty(u"\r\n", {a.street, v}); return;
      case F::kCity: SetIfEmpty(a.city, v); return;
      case F::kState: SetIfEmpty(a.state, v); return;
      case F::kPostalCode: SetIfEmpty(a.postal_code, v); return;
      case F::kCountry: SetIfEmpty(a.country, v); return;
      case F::kPoBox: SetIfEmpty(a.po_box, v); return;
      default: return;
    }
  }
  std::u16string* slot = nullptr;
  switch (column.field) {
    case F::kTitle: slot = &c.title; break;
    case F::kFirst: slot = &c.first; break;
    case F::kMiddle: slot = &c.middle; break;
    case F::kLast: slot = &c.last; break;
    case F::kSuffix: slot = &c.suffix; break;
    case F::kFullName: slot = &c.full_name; break;
    case F::kCompany: slot = &c.company; break;
    case F::kDepartment: slot = &c.department; break;
    case F::kJobTitle: slot = &c.job_title; break;
    case F::kProfession: slot = &c.profession; break;
    case F::kOffice: slot = &c.office_location; break;
    case F::kBusinessPhone: slot = &c.business_phone; break;
    case F::kBusinessPhone2: slot = &c.business_phone2; break;
    case F::kBusinessFax: slot = &c.business_fax; break;
    case F::kHomePhone: slot = &c.home_phone; break;
    case F::kHomePhone2: slot = &c.home_phone2; break;
    case F::kHomeFax: slot = &c.home_fax; break;
    case F::kMobile: slot = &c.mobile_phone; break;
    case F::kCar: slot = &c.car_phone; break;
    case F::kCompanyMain: slot = &c.company_main_phone; break;
    case F::kPrimary: slot = &c.primary_phone; break;
    case F::kOtherPhone: slot = &c.other_phone; break;
    case F::kEmail1: slot = &c.emails[0]; break;
    case F::kEmail2: slot = &c.emails[1]; break;
    case F::kEmail3: slot = &c.emails[2]; break;
    case F::kWebPage: slot = &c.web_page; break;
    case F::kPersonalWebPage: slot = &c.personal_home_page; break;
    default: break;
  }
  if (slot) SetIfEmpty(*slot, v);
}

// Google puts several values of one kind in one cell, joined by " ::: ".
std::vector<std::u16string> Values(const std::u16string& cell) {
  std::vector<std::u16string> values;
  std::size_t start = 0;
  // For "a ::: b" the values are found at 0 and 6, five being the length of the separator. Empty
  // values are dropped, and an empty cell gives no values at all.
  while (start <= cell.size()) {
    std::size_t end = cell.find(u" ::: ", start);
    if (end == std::u16string::npos) end = cell.size();
    if (end > start) values.push_back(cell.substr(start, end - start));
    start = end + 5;
  }
  return values;
}

using Parts = std::map<std::u16string, std::u16string>;  // folded part name -> cell

// The name must be given in folded form, in lower case. Empty cells are never stored, so a missing
// column and an empty cell look the same.
std::u16string PartOf(const Parts& parts, const char16_t* name) {
  auto found = parts.find(name);
  return found == parts.end() ? std::u16string() : found->second;
}

void ApplyNumbered(ContactData& c, NumberedGroup group, const Parts& parts) {
  // Older exports call the kind "Type", newer ones "Label".
  std::u16string kind = PartOf(parts, u"type");
  TypeWords types = LabelTypes(kind.empty() ? PartOf(parts, u"label") : kind);
  switch (group) {
    case NumberedGroup::kEmail:
      for (const auto& v : Values(PartOf(parts, u"value"))) PlaceEmail(c, v);
      break;
    case NumberedGroup::kPhone:
      for (const auto& v : Values(PartOf(parts, u"value"))) PlacePhone(c, types, v);
      break;
    case NumberedGroup::kWebsite:
      for (const auto& v : Values(PartOf(parts, u"value"))) PlaceWebAddress(c, types, v);
      break;
    case NumberedGroup::kAddress: {
      PostalAddress a;
      a.street = JoinNonEmpty(u"\r\n", {PartOf(parts, u"street"), PartOf(parts, u"extended address")});
      a.po_box = PartOf(parts, u"po box");
      a.city = PartOf(parts, u"city");
      a.state = PartOf(parts, u"region");
      a.postal_code = PartOf(parts, u"postal code");
      a.country = PartOf(parts, u"country");
      // Only the one-line form: it stands as the street.
      if (a.Empty()) a.street = PartOf(parts, u"formatted");
      PlaceAddress(c, types, a);
      break;
    }
    case NumberedGroup::kOrganization:
      // Each part is filled on its own, so a second organization can supply a title that the first
      // one lacks.
      SetIfEmpty(c.company, PartOf(parts, u"name"));
      SetIfEmpty(c.job_title, PartOf(parts, u"title"));
      SetIfEmpty(c.department, PartOf(parts, u"department"));
      break;
  }
}

bool NamesTheContact(CsvField field) {
  return field == CsvField::kFirst || field == CsvField::kMiddle || field == CsvField::kLast ||
         field == CsvField::kFullName || field == CsvField::kCompany;
}

}  // namespace

std::vector<ContactData> ReadOutlookCsv(std::string_view bytes) {
  std::u16string text = DecodeFileText(bytes);
  auto records = SplitCsv(text, Separator(text));
  std::vector<ContactData> contacts;
  // An empty file gives an empty list, not the exception below.
  if (records.empty()) return contacts;
  // For each column of the file: what it fills (a known column, a numbered
  // one, or nothing).
  const auto& header = records[0];
  // Both lists run parallel to the header, and at most one of them has an entry for a column.
  std::vector<const CsvColumn*> known(header.size(), nullptr);
  std::vector<std::optional<NumberedColumn>> numbered(header.size());
  bool names = false;
  for (std::size_t i = 0; i < header.size(); ++i) {
    NumberedColumn n;
    if ((known[i] = FindColumn(header[i]))) {
      names = names || NamesTheContact(known[i]->field);
    } else if (ParseNumbered(header[i], &n)) {
      names = names || (n.group == NumberedGroup::kOrganization && n.part == u"name");
      numbered[i] = std::move(n);
    }
  }
  // Without a name or company column no record could become a contact:
  // the file is some other program's table.
  if (!names) throw EContactFileError(kNotAnOutlookExport);
  for (std::size_t r = 1; r < records.size(); ++r) {
    const auto& fields = records[r];
    // A line of separators alone, such as ",,,", is a record with empty fields and is dropped
    // here.
    bool blank = true;
    for (const auto& f : fields) blank = blank && f.empty();
    if (blank) continue;
    ContactData contact;
    // Sorted by group and then number, so "Phone 1" is placed before "Phone 2" even if the file
    // has them the other way round.
    std::map<std::pair<NumberedGroup, int>, Parts> groups;
    // Records may be shorter or longer than the header; fields beyond it have no heading and are
    // ignored.
    for (std::size_t i = 0; i < fields.size() && i < header.size(); ++i) {
      if (fields[i].empty()) continue;
      if (known[i]) ApplyColumn(contact, *known[i], fields[i]);
      else if (numbered[i]) groups[{numbered[i]->group, numbered[i]->number}][numbered[i]->part] = fields[i];
    }
    // Runs after all named columns, so a "Company" cell keeps its place over "Organization 1 -
    // Name".
    for (const auto& [key, parts] : groups) ApplyNumbered(contact, key.first, parts);
    contacts.push_back(std::move(contact));
  }
  return contacts;
}

}  // namespace outlook_app
