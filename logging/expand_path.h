// ExpandPath: the folder of a log-file destination with its macro resolved.
//
// A path that starts with "$(Macro)" has the macro replaced: "MyDocs" is the
// user's documents folder ($XDG_DOCUMENTS_DIR, else $HOME/Documents),
// "AppExeDir" the running program's folder, "%NAME%" the environment variable
// NAME (empty when undefined).  The text after the ")" and the one character
// that follows it is then appended below that folder.  An unknown macro, a
// macro that does not stand at the start, or a documents folder that cannot be
// found leaves the path as given (so a rendered path renders to itself).  The result always ends in a path delimiter ("/"; a path
// that already ends in "/" or "\" keeps its own).  "$(" without a ")" raises
// EBeaconInvalidDestination for "File" and "FilePath".
#pragma once

#include <string>
#include <string_view>

namespace beacon {

std::string ExpandPath(std::string_view path);

// The path with a trailing "/" unless it already ends in "/" or "\".
std::string IncludeTrailingDelimiter(std::string_view path);
// The directory part of a file name, with its trailing delimiter ("/" or "\"),
// and the file name part.
std::string ExtractFileDir(std::string_view file_name);
std::string ExtractFileNamePart(std::string_view file_name);

// The user's documents folder (no trailing delimiter); empty when unknown.
std::string DocumentsFolder();

}  // namespace beacon
