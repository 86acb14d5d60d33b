// Destination strings: whatever parses renders to a text that parses back to
// the same destination.
#include <cstddef>
#include <cstdint>
#include <string>

#include "logging/destination.h"
#include "logging/destination_error.h"
#include "platform/rtl/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  beacon::TBeaconDestination first(nullptr);
  try {
    first.SetDestinationString(text);
  } catch (const rtl::Exception&) {
    return 0;
  }
  std::string rendered;
  try {
    rendered = first.GetDestinationString();
  } catch (const rtl::Exception&) {
    return 0;  // a path macro that cannot be expanded
  }
  beacon::TBeaconDestination second(nullptr);
  second.SetDestinationString(rendered);
  if (second.GetDestinationString() != rendered) __builtin_trap();
  return 0;
}
