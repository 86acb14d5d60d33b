// Cutting the next statement out of an SQL script.
//
// ScanSqlStatement starts at state.Position (1-based) and copies the text of
// one statement: every parameter reference (a colon and a name, a "quoted"
// name or a [bracketed] name) becomes the engine's marker "?", and its name is
// appended to param_names (when given; a lone colon gives "?" and no name).
// Quoted strings, bracketed names, "--" line comments and "/* */" block
// comments are copied as they stand, so neither a ";" nor a ":" inside them
// counts.  A ";" ends the statement; it is not copied, the blanks and comments
// after it are.  CR, LF and CR LF each end one line.  On return Position is
// after the statement, Line and Column tell where that is, and StatementLine
// and StatementColumn where the scan began.  The scan never reads past the
// text and adds nothing to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarn {

struct TScriptScanState {
  int Position = 1;
  int Line = 1;
  int Column = 1;
  int StatementLine = 1;
  int StatementColumn = 1;
};

std::string ScanSqlStatement(std::string_view text, TScriptScanState& state,
                             std::vector<std::string>* param_names);

}  // namespace tarn
