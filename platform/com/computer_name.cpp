/*
 * Derives the short computer name from gethostname; withholding the zeroed buffer's last byte
 * keeps even a truncated name terminated.
 */
#include "platform/com/computer_name.h"

#include <unistd.h>

namespace com {

std::string ComputerName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  std::string name(buffer);
  if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (name.size() > 15) name.resize(15);
  return name;
}

}  // namespace com
