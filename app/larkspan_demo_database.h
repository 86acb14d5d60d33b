// A demo Larkspan database: the two tables of Larkspan's that the wizard reads
// and writes, in a folder of their own, for trying the wizard out and for its
// tests.  The wizard itself never creates them.
//
// MakeDemoLarkspanDatabase creates, in folder (which must exist), the tables
// Users (UserID autoinc key, UserName, Password, Receptionist) and AddressBook
// (AddressID autoinc key, Name with a case-blind index, and every column the
// import writes), both enciphered with Larkspan's table password, and adds the
// demo user.  Tables that already exist are left as they are (the user is only
// added to a new Users table).  The component layer must be started.
//
// Larkspan's own tables are always enciphered; dcPlain leaves the cipher off
// both tables, for measuring the wizard's import without the cipher's cost.
#pragma once

#include <string>

namespace app {

inline constexpr const char* kLarkspanTablePassword = "copperwoodhollow";
inline constexpr const char* kDemoUserName = "ADMIN";
inline constexpr const char* kDemoPassword = "larkspan";

enum class TDemoCipher { dcEnciphered, dcPlain };

void MakeDemoLarkspanDatabase(const std::string& folder, TDemoCipher cipher = TDemoCipher::dcEnciphered);

}  // namespace app
