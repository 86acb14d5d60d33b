// Where the stand-in's contacts come from.
//
// FindContactSource: the given path when it is not empty; else the file named
// by the environment variable FERROVANE_CONTACTS when set and not empty; else
// OutlookContacts.vcf, then OutlookContacts.csv, in the program's folder (the
// folder of /proc/self/exe).  Answers "" when the chosen file does not exist.
// ContactSourceCandidates lists the files FindContactSource looks at, in its
// order, so that a message can say where nothing was found.
// LoadContactFile reads a file as vCard (extension .vcf or .vcard) or as CSV
// (.csv); any other name is read as vCard when its text (in whatever
// encoding its byte-order mark names) holds "BEGIN:VCARD", else as CSV.  It
// answers false when the file cannot be read, is no contact export (a CSV
// file without a name column, kNotAnOutlookExport) or holds no contact at all
// (an empty file, random bytes: kNoReadableContact); error, when given, then
// says so, naming the file.
#pragma once

#include <string>
#include <vector>

#include "platform/outlook/contact_data.h"

namespace outlook_app {

std::string ProgramFolder();
std::string FindContactSource(const std::string& path = {});
std::vector<std::string> ContactSourceCandidates(const std::string& path = {});
bool LoadContactFile(const std::string& path, std::vector<ContactData>* contacts,
                     std::string* error = nullptr);

}  // namespace outlook_app
