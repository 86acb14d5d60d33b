// The vCard and Outlook CSV readers on arbitrary bytes.  A file refused as not
// being contacts (EContactFileError, the readers' own answer) is fine; any
// other exception or a crash is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/outlook/contact_file_error.h"
#include "platform/outlook/csv_reader.h"
#include "platform/outlook/vcard_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    outlook_app::ReadVCards(text);
  } catch (const outlook_app::EContactFileError&) {
  }
  try {
    outlook_app::ReadOutlookCsv(text);
  } catch (const outlook_app::EContactFileError&) {
  }
  return 0;
}
