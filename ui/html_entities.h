// The entity pass of the HTML label's markup.
//
// ReplaceMarkupEntities replaces &amp; &quot; &sect; &permil; &reg; &copy; &para;
// &trade; &euro; (matched ignoring case) by their Windows-1252 characters until
// none is left: a replacement that forms a new entity with the text after it
// ("&amp;quot;") is replaced too.  "&amp;" becomes "&" when no_prefix is set and
// "&&" otherwise (where "&" marks accelerators).  One pass over the text: a
// new entity can only end at a ";" still to come, so the output's tail is
// checked whenever a ";" is appended.
#pragma once

#include <string>
#include <string_view>

namespace ui {

std::string ReplaceMarkupEntities(std::string_view text, bool no_prefix);

}  // namespace ui
