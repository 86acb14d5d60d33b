// Facts about the running program that the settings store and the version
// information need: the program file's full name and the application title.
#pragma once

#include <string>

namespace ui {

// Full name of the program file (the target of /proc/self/exe).
std::string ProgramFileName();
// The application title used for default registry keys.
std::string ApplicationTitle();
void SetApplicationTitle(std::string title);

// "a/b/prog.bin" -> "a/b/prog.ini": the extension (after the last dot of the
// last name) replaced, or added when there is none.
std::string ChangeFileExt(const std::string& file_name, const std::string& ext);
// "a/b/prog.bin" -> "prog".
std::string BaseNameWithoutExt(const std::string& file_name);

}  // namespace ui
