// Text written into a column of the work table or the address book.
//
// A string column keeps only as many characters as its size; PutColumnText
// writes the value and, when the column had to cut it, answers the memo line
// that says so: "Cut <column> of <contact> to <size> characters: "<kept>"
// (dropped: "<rest>")".  When the whole value fits, or the column is no
// string column, it answers "".
#pragma once

#include <string>

#include "platform/data/field.h"

namespace app {

std::string PutColumnText(data::TField& field, const std::string& value, const std::string& contact);

}  // namespace app
