// The vCard and Outlook CSV readers on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/outlook/csv_reader.h"
#include "platform/outlook/vcard_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  outlook_app::ReadVCards(text);
  outlook_app::ReadOutlookCsv(text);
  return 0;
}
