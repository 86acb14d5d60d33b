// The name of this computer as the system reports it to COM: the host name's
// first label, cut to 15 characters (the size of the classic name buffer less
// its terminator).  Empty when the host name cannot be read.
#pragma once

#include <string>

namespace com {

std::string ComputerName();

}  // namespace com
