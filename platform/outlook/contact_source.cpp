/*
 * Finds the contact file and loads it into a list of contacts. FindContactSource returns the first
 * candidate that is a regular file, or an empty string; LoadContactFile then reads a path whole,
 * picks the vCard or CSV reader and reports failure as false with an optional message.
 */
#include "platform/outlook/contact_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/com/wide_text.h"
#include "platform/outlook/contact_file_error.h"
#include "platform/outlook/csv_reader.h"
#include "platform/outlook/text_decoding.h"
#include "platform/outlook/vcard_reader.h"
#include "platform/rtl/ansi_case.h"

namespace outlook_app {

namespace {

// stat follows symbolic links, so a link to a regular file counts, while a folder does not.
bool IsFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         rtl::SameText(std::string_view(s).substr(s.size() - suffix.size()), suffix);
}

}  // namespace

std::string ProgramFolder() {
  char buffer[4096];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "./";
  std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

std::vector<std::string> ContactSourceCandidates(const std::string& path) {
  std::string chosen = path;
  if (chosen.empty()) {
    const char* env = std::getenv("FERROVANE_CONTACTS");
    if (env && *env) chosen = env;
  }
  // A chosen path is the sole candidate: if it is missing, the default files are not tried.
  if (!chosen.empty()) return {chosen};
  return {ProgramFolder() + "OutlookContacts.vcf", ProgramFolder() + "OutlookContacts.csv"};
}

std::string FindContactSource(const std::string& path) {
  for (const std::string& candidate : ContactSourceCandidates(path))
    if (IsFile(candidate)) return candidate;
  return {};
}

bool LoadContactFile(const std::string& path, std::vector<ContactData>* contacts,
                     std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot be read");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("cannot be read");
  bool vcard;
  // The name decides first; only a file with another ending is decoded and searched for a vCard's
  // opening line.
  if (EndsWith(path, ".vcf") || EndsWith(path, ".vcard")) vcard = true;
  else if (EndsWith(path, ".csv")) vcard = false;
  else vcard = rtl::UpperCase(com::WideToUtf8(DecodeFileText(bytes))).find("BEGIN:VCARD") != std::string::npos;
  try {
    *contacts = vcard ? ReadVCards(bytes) : ReadOutlookCsv(bytes);
  } catch (const EContactFileError& e) {
    // The reader threw before the assignment, so the caller's list keeps its old contents.
    return fail(e.Message());
  }
  if (contacts->empty()) return fail(kNoReadableContact);
  return true;
}

}  // namespace outlook_app
