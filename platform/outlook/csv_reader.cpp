#include "platform/outlook/csv_reader.h"

#include <functional>
#include <string>
#include <utility>

#include "platform/com/wide_text.h"
#include "platform/outlook/text_decoding.h"
#include "platform/rtl/ansi_case.h"

namespace outlook_app {

std::vector<std::vector<std::u16string>> SplitCsv(std::u16string_view text) {
  std::vector<std::vector<std::u16string>> records;
  std::vector<std::u16string> record;
  std::u16string field;
  bool quoted = false;
  bool any = false;  // the record has content (a character or a separator)
  auto end_record = [&] {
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
        field += u"\r\n";
      } else {
        field += c;
      }
      continue;
    }
    if (c == u'"') {
      quoted = true;
      any = true;
    } else if (c == u',') {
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
  end_record();
  return records;
}

namespace {

using Setter = std::function<void(ContactData&, const std::u16string&)>;

void AddLine(std::u16string& slot, const std::u16string& value) {
  slot = JoinNonEmpty(u"\r\n", {slot, value});
}

std::vector<std::pair<std::string, Setter>> Columns() {
  std::vector<std::pair<std::string, Setter>> cols;
  auto field = [&](const char* name, std::u16string ContactData::*member) {
    cols.emplace_back(name, [member](ContactData& c, const std::u16string& v) { c.*member = v; });
  };
  field("Title", &ContactData::title);
  field("First Name", &ContactData::first);
  field("Middle Name", &ContactData::middle);
  field("Last Name", &ContactData::last);
  field("Suffix", &ContactData::suffix);
  field("Company", &ContactData::company);
  field("Department", &ContactData::department);
  field("Job Title", &ContactData::job_title);
  field("Profession", &ContactData::profession);
  field("Office Location", &ContactData::office_location);
  field("Business Phone", &ContactData::business_phone);
  field("Business Phone 2", &ContactData::business_phone2);
  field("Business Fax", &ContactData::business_fax);
  field("Home Phone", &ContactData::home_phone);
  field("Home Phone 2", &ContactData::home_phone2);
  field("Home Fax", &ContactData::home_fax);
  field("Mobile Phone", &ContactData::mobile_phone);
  field("Car Phone", &ContactData::car_phone);
  field("Company Main Phone", &ContactData::company_main_phone);
  field("Primary Phone", &ContactData::primary_phone);
  field("Web Page", &ContactData::web_page);
  const char* kEmails[] = {"E-mail Address", "E-mail 2 Address", "E-mail 3 Address"};
  for (int i = 0; i < 3; ++i)
    cols.emplace_back(kEmails[i], [i](ContactData& c, const std::u16string& v) { c.emails[i] = v; });
  const char* kKinds[] = {"Business", "Home", "Other"};
  for (int kind = 0; kind < 3; ++kind) {
    std::string k = kKinds[kind];
    auto part = [&](const std::string& suffix, std::u16string PostalAddress::*member) {
      cols.emplace_back(k + suffix, [kind, member](ContactData& c, const std::u16string& v) {
        c.addresses[kind].*member = v;
      });
    };
    part(" City", &PostalAddress::city);
    part(" State", &PostalAddress::state);
    part(" Postal Code", &PostalAddress::postal_code);
    // Outlook's desktop export says "Country/Region", its web export "Country".
    part(" Country/Region", &PostalAddress::country);
    part(" Country", &PostalAddress::country);
    part(" Address PO Box", &PostalAddress::po_box);
    for (const char* street : {" Street", " Street 2", " Street 3"})
      cols.emplace_back(k + street, [kind](ContactData& c, const std::u16string& v) {
        AddLine(c.addresses[kind].street, v);
      });
  }
  return cols;
}

}  // namespace

std::vector<ContactData> ReadOutlookCsv(std::string_view bytes) {
  auto records = SplitCsv(DecodeFileText(bytes));
  std::vector<ContactData> contacts;
  if (records.empty()) return contacts;
  static const auto kColumns = Columns();
  // For each column of the file, the setter of its property (or none).
  std::vector<const Setter*> setters;
  bool known = false;
  for (const auto& header : records[0]) {
    std::string name = com::WideToAnsi(header);
    const Setter* found = nullptr;
    for (const auto& [column, setter] : kColumns)
      if (rtl::SameText(column, name)) found = &setter;
    setters.push_back(found);
    known = known || found != nullptr;
  }
  // A header without a single column of Outlook's would make every record a
  // contact without data; such a file is some other program's export.
  if (!known) throw EContactFileError(kNotAnOutlookExport);
  for (std::size_t r = 1; r < records.size(); ++r) {
    ContactData contact;
    const auto& fields = records[r];
    bool blank = true;
    for (const auto& f : fields) blank = blank && f.empty();
    if (blank) continue;
    for (std::size_t i = 0; i < fields.size() && i < setters.size(); ++i)
      if (setters[i] && !fields[i].empty()) (*setters[i])(contact, fields[i]);
    contacts.push_back(std::move(contact));
  }
  return contacts;
}

}  // namespace outlook_app
