/*
 * Loads a file in binary mode into one string, raising EInvalidGraphic when it cannot be opened.
 */
#include "platform/gui/file_bytes.h"

#include <fstream>
#include <sstream>

namespace gui {

std::string ReadWholeFile(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) throw EInvalidGraphic("Cannot open " + file_name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace gui
