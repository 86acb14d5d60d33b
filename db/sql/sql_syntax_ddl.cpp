// CREATE TABLE, CREATE INDEX and ALTER TABLE syntax: column definitions and
// their options, index definitions and the table options.
#include "db/expr/exp_evaluate.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_type_codes.h"
#include "db/expr/exp_type_sets.h"
#include "db/sql/sql_syntax.h"
#include "platform/rtl/short_string.h"

namespace tarn {
namespace {

// The words that end a CREATE TABLE column list.
constexpr std::string_view kColumnListEnd[] = {
    "CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION", "BLOB", "LOCALE", "ENCRYPTED", "USER"};

// The words after REDEFINE's column name that are not a new name.
constexpr std::string_view kRedefineNotNewName[] = {
    "AT",    "DESCRIPTION", "NOT",    "NULLABLE", "DEFAULT", "MIN",    "MINIMUM",   "MAX",  "MAXIMUM",
    "CHARCASE", "COMPRESS", "TEXT",   "STOP",     "SPACE",   "INCLUDE", "INDEX",    "BLOB", "LOCALE",
    "ENCRYPTED", "USER",    "LAST",   "NOBACKUP"};

// The words a primary key clause may open with. ParseCreateTable and ParseAlterTable use the list
// to choose ParsePrimaryKeyConstraint, so it has to match what that method accepts first:
// CONSTRAINT with a name, the UNIQUE and NOCASE options, or PRIMARY itself.
constexpr std::string_view kIndexConstraint[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};

}  // namespace

// Adds an index to q_.CreateIndexes and stamps it with the position of the current token, so it
// has to be called before the clause's first word is passed. The vector holds owning pointers, so
// the returned reference stays valid when later calls make the vector grow.
TCreateIndex& TSqlSyntax::NewIndex() {
  auto index = std::make_unique<TCreateIndex>(&q_);
  index->Line = p_.TokenLine();
  index->Column = p_.TokenColumn();
  q_.CreateIndexes.push_back(std::move(index));
  return *q_.CreateIndexes.back();
}

// Reads a column name and the data type after it. ParseAlterTable may call it twice on one field
// for REDEFINE: the first call fills Name, the second NewName. With type_required false a missing
// type is accepted and the field's type members keep their values.
void TSqlSyntax::ParseColumnDefinition(TCreateField& field, bool type_required) {
  p_.MarkSpanStart();
  TExpTree node = p_.ParsePrimary(0);
  if (node->Kind != TExpNodeKind::Column) v_.RaiseExpectedKinds(*node, 1u << 5);
  field.Text = rtl::ShortString(p_.GetSpanText());
  // A name node that is already set marks this as the second call for the field, so the name just
  // read is the new one.
  const bool second = field.NameNode != nullptr;
  if (second) {
    field.NewName = rtl::ShortString(node->ColumnName);
    field.NewNameNode = std::move(node);
  } else {
    field.Name = rtl::ShortString(node->ColumnName);
    field.NameNode = std::move(node);
  }
  // The type is read and sized as CAST reads and sizes its target type.
  TExpToken cast;
  // A CAST node that joins no expression tree and serves to carry the type. It takes its position
  // before ParseDataType moves on, so that a bad length is reported at the type's own word: column
  // 19 for CREATE TABLE t (a VARCHAR(0)).
  cast.Kind = TExpNodeKind::Function;
  cast.Operator = eoCast;
  cast.Line = p_.TokenLine();
  cast.Column = p_.TokenColumn();
  cast.Text = p_.RawTokenText();
  // Reached with no type for DROP d, for REDEFINE x AT 1, and for the old name in REDEFINE b b2
  // VARCHAR(10), where b2 is then left for the second call.
  if (!p_.ParseDataType(cast, 0, !type_required)) return;
  v_.Verify(cast, TExpVerifyOptions{.ConditionRewrite = false, .NullAllowed = true});
  field.DataType = cast.DataType;
  field.SubType = cast.SubType;
  field.Size = 0;
  field.Scale = 0;
  switch (cast.DataType) {
    // The cast's string size is one more than the declared length: VARCHAR(20) arrives as 21 and
    // is stored as 20. Byte types are stored without this adjustment.
    case exptype::kString: field.Size = static_cast<std::uint16_t>(cast.Size - 1); break;
    case exptype::kBytes:
    case exptype::kVarBytes: field.Size = static_cast<std::uint16_t>(cast.Size); break;
    case exptype::kBcd: field.Scale = cast.Scale; break;
    default: break;
  }
}

// Returns the literal after DEFAULT, MIN or MAX as text, without comparing it with the column's
// type. The kind, 0 to 2, indexes kWhat and so affects nothing but the error message; a value
// outside that range would read past the array.
std::string TSqlSyntax::ParseColumnLiteral(int kind) {
  static constexpr std::string_view kWhat[] = {"default expression", "minimum expression", "maximum expression"};
  std::string sign;
  if (p_.TokenIs('-') || p_.TokenIs('+')) {
    sign = p_.RawTokenText();
    p_.NextToken();
    // A sign has to be followed by a number, so -1 and +99.5 pass, while a signed string or
    // CURRENT_DATE is refused.
    if (!p_.TokenIs(ttInteger) && !p_.TokenIs(ttFloat)) RaiseExpected(kWhat[kind]);
  } else if (!IsAnyKeyword({"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID", "TRUE", "FALSE"}) &&
             !p_.TokenIs(ttString) && !p_.TokenIs(ttInteger) && !p_.TokenIs(ttFloat)) {
    RaiseExpected(kWhat[kind]);
  }
  // The sign stays in the stored text, giving "-1" for MIN -1 and "+99.5" for MAX +99.5.
  std::string text = rtl::ShortString(sign + p_.TokenText());
  p_.NextToken();
  return text;
}

// Reads a whole primary key clause into an index the caller has already created: optional
// constraint name, options, PRIMARY KEY, column list and compression. The caller sets IsAdd or
// IsRedefine, as this method does not know which statement it serves.
void TSqlSyntax::ParsePrimaryKeyConstraint(TCreateIndex& index) {
  if (p_.IsKeyword("CONSTRAINT")) {
    // Two tokens are passed, the keyword and the constraint's name. The name is not stored, so
    // index.Name stays as it was.
    p_.NextToken();
    p_.NextToken();
  }
  ParseIndexOptions(index);
  if (!p_.IsKeyword("PRIMARY")) RaiseExpected("PRIMARY");
  p_.NextToken();
  if (!p_.IsKeyword("KEY")) RaiseExpected("KEY");
  p_.NextToken();
  ParseIndexColumns(index);
  ParseIndexCompression(index);
}

// Reads the column options in one fixed order, testing for each once. An option out of order is
// left unread and the caller then rejects it: in DEFAULT 'x' NOT NULL the test for NOT has already
// gone by, so CREATE TABLE reports that it expected a closing parenthesis. The Given flags tell an
// option that was written from a value that was merely left at its default.
void TSqlSyntax::ParseColumnOptions(TCreateField& field) {
  if (p_.IsKeyword("DESCRIPTION")) {
    p_.NextToken();
    field.Description = rtl::ShortString(p_.TokenText());
    p_.NextToken();
    field.DescriptionGiven = true;
  }
  if (p_.IsKeyword("NOT")) {
    p_.NextToken();
    if (!p_.IsKeyword("NULL")) RaiseExpected("NULL");
    p_.NextToken();
    field.Required = true;
    field.RequiredGiven = true;
  } else if (p_.IsKeyword("NULLABLE")) {
    p_.NextToken();
    field.Required = false;
    field.RequiredGiven = true;
  }
  if (p_.IsKeyword("PRIMARY") || p_.IsKeyword("UNIQUE")) {
    // PRIMARY KEY or UNIQUE on a column becomes an index of its own with that column as its one
    // field. NewIndex has to run while the keyword is still the current token, since it records
    // the position.
    TCreateIndex& index = NewIndex();
    if (p_.IsKeyword("PRIMARY")) {
      p_.NextToken();
      if (!p_.IsKeyword("KEY")) RaiseExpected("KEY");
    } else {
      index.Unique = true;
      // A unique index made this way takes the column's name, while a primary key is left without
      // one.
      index.Name = field.Name;
    }
    p_.NextToken();
    auto key = std::make_unique<TCreateIndexField>(&q_);
    // The index field owns its node and the column keeps NameNode, so the tree is copied, not
    // moved. The position is then set from the original, which lets errors about the key point at
    // the column.
    key->Node = CopyExpressionTree(field.NameNode.get());
    key->Node->Arguments.clear();
    key->Node->Line = field.NameNode->Line;
    key->Node->Column = field.NameNode->Column;
    key->Name = field.Name;
    key->Text = field.NameNode->Text;
    index.Fields.push_back(std::move(key));
  }
  if (p_.IsKeyword("DEFAULT")) {
    p_.NextToken();
    field.DefaultValue = ParseColumnLiteral(0);
    field.DefaultGiven = true;
  }
  if (p_.IsKeyword("MIN") || p_.IsKeyword("MINIMUM")) {
    p_.NextToken();
    field.MinValue = ParseColumnLiteral(1);
    field.MinGiven = true;
  }
  if (p_.IsKeyword("MAX") || p_.IsKeyword("MAXIMUM")) {
    p_.NextToken();
    field.MaxValue = ParseColumnLiteral(2);
    field.MaxGiven = true;
  }
  if (p_.IsKeyword("CHARCASE")) {
    p_.NextToken();
    if (p_.IsKeyword("UPPER")) field.CharCase = 2;
    else if (p_.IsKeyword("LOWER")) field.CharCase = 1;
    else if (p_.IsKeyword("NOCHANGE")) field.CharCase = 0;
    else RaiseExpected("UPPER, LOWER, or NOCHANGE");
    p_.NextToken();
    field.CharCaseGiven = true;
  }
  if (p_.IsKeyword("COMPRESS")) {
    p_.NextToken();
    const std::int32_t level = ParseIntegerToken();
    // Levels that do not fit a byte become 255 instead of wrapping round: 256 would otherwise be
    // stored as 0.
    field.Compression = static_cast<std::uint8_t>(level < 0 || level > 255 ? 255 : level);
    field.CompressionGiven = true;
  }
}

// Sets flags but does not clear them, so ParseCreateIndex can preset both and let this method add
// to them. UNIQUE is tested before NOCASE.
void TSqlSyntax::ParseIndexOptions(TCreateIndex& index) {
  if (p_.IsKeyword("UNIQUE")) {
    p_.NextToken();
    index.Unique = true;
  }
  if (p_.IsKeyword("NOCASE")) {
    p_.NextToken();
    index.NoCase = true;
  }
}

// Reads one indexed column with its optional direction. Without a direction word, Descending keeps
// the value it was created with.
void TSqlSyntax::ParseIndexField(TCreateIndexField& field) {
  p_.MarkSpanStart();
  field.Node = p_.ParsePrimary(0);
  if (p_.IsKeyword("ASC") || p_.IsKeyword("ASCENDING")) {
    field.Descending = false;
    p_.NextToken();
  } else if (p_.IsKeyword("DESC") || p_.IsKeyword("DESCENDING")) {
    field.Descending = true;
    p_.NextToken();
  }
  // The span is taken after the direction has been passed, so Text covers it too, as in "a DESC",
  // while Name holds just the column.
  field.Text = rtl::ShortString(p_.GetSpanText());
  if (field.Node->Kind != TExpNodeKind::Column) v_.RaiseExpectedKinds(*field.Node, 1u << 5);
  field.Name = rtl::ShortString(field.Node->ColumnName);
}

// Reads a parenthesised list with at least one column and appends to index.Fields. The length is
// checked before each new field is added.
void TSqlSyntax::ParseIndexColumns(TCreateIndex& index) {
  if (!p_.TokenIs('(')) RaiseExpected("(");
  p_.NextToken();
  do {
    CheckListLength(index.Fields.size());
    index.Fields.push_back(std::make_unique<TCreateIndexField>(&q_));
    ParseIndexField(*index.Fields.back());
  } while (p_.SkipToken(','));
  if (!p_.TokenIs(')')) RaiseExpected(")");
  p_.NextToken();
}

void TSqlSyntax::ParseIndexCompression(TCreateIndex& index) {
  if (!p_.IsKeyword("COMPRESS")) return;
  p_.NextToken();
  if (p_.IsKeyword("FULL")) index.Compression = 3;
  else if (p_.IsKeyword("DUPBYTE")) index.Compression = 1;
  else if (p_.IsKeyword("TRAILBYTE")) index.Compression = 2;
  else if (p_.IsKeyword("NONE")) index.Compression = 0;
  else RaiseExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
  p_.NextToken();
}

// Reads a string expression and evaluates it during parsing, so 'a ' || 'an the' works as well as
// a single literal. Verify has to come first, because the type test and the evaluation depend on
// the checked tree. A null result becomes an empty string.
std::string TSqlSyntax::ParseConstantText() {
  p_.MarkSpanStart();
  TExpTree tree = p_.ParseAdditive(0);
  v_.Verify(*tree, TExpVerifyOptions{.ConditionRewrite = false, .NullAllowed = true});
  if (tree->DataType != exptype::kString) v_.RaiseTypeError(*tree, ExpTypes::Strings);
  EvaluateExpression(*tree, TExpEvalContext{});
  return rtl::ShortString(tree->IsNull ? std::string_view{} : tree->TextValue());
}

// Reads TEXT INDEX, STOP WORDS, SPACE CHARS and INCLUDE CHARS in that order. Each part is optional
// and independent of the others, so stop words can be given without a text index.
void TSqlSyntax::ParseTextIndex() {
  if (p_.IsKeyword("TEXT")) {
    p_.NextToken();
    if (!p_.IsKeyword("INDEX")) RaiseExpected("INDEX");
    p_.NextToken();
    if (!p_.TokenIs('(')) RaiseExpected("(");
    p_.NextToken();
    q_.TextIndex = std::make_unique<TCreateIndex>(&q_);
    // Empty parentheses are valid and leave a TextIndex with no fields, which differs from a null
    // TextIndex, where the clause was not written.
    if (!p_.SkipToken(')')) {
      do {
        CheckListLength(q_.TextIndex->Fields.size());
        q_.TextIndex->Fields.push_back(std::make_unique<TCreateIndexField>(&q_));
        ParseIndexField(*q_.TextIndex->Fields.back());
      } while (p_.SkipToken(','));
      if (!p_.TokenIs(')')) RaiseExpected(")");
      p_.NextToken();
    }
  }
  if (p_.IsKeyword("STOP")) {
    p_.NextToken();
    if (!p_.IsKeyword("WORDS")) RaiseExpected("WORDS");
    p_.NextToken();
    const std::string words = ParseConstantText();
    // The given words replace the current list, so an empty string leaves no stop words at all,
    // with StopWordsGiven still set.
    q_.StopWords.Clear();
    std::size_t start = 0;
    while (start < words.size()) {
      std::size_t end = words.find(' ', start);
      if (end == std::string::npos) end = words.size();
      // An empty piece between two spaces is skipped. In 'a an  the' the words start at 0, 2 and
      // 6; at 5 the start and end are equal, so nothing is added.
      if (end > start) q_.StopWords.Add(words.substr(start, end - start));
      start = end + 1;
    }
    q_.StopWordsGiven = true;
  }
  if (p_.IsKeyword("SPACE")) {
    p_.NextToken();
    if (!p_.IsKeyword("CHARS")) RaiseExpected("CHARS");
    p_.NextToken();
    // Characters are added to the set and its existing members stay. The cast keeps bytes above
    // 127 from turning negative where char is signed.
    for (char c : ParseConstantText()) q_.SpaceChars.Include(static_cast<std::uint8_t>(c));
    q_.SpaceCharsGiven = true;
  }
  if (p_.IsKeyword("INCLUDE")) {
    p_.NextToken();
    if (!p_.IsKeyword("CHARS")) RaiseExpected("CHARS");
    p_.NextToken();
    for (char c : ParseConstantText()) q_.IncludeChars.Include(static_cast<std::uint8_t>(c));
    q_.IncludeCharsGiven = true;
  }
}

// Reads at most one USER MAJOR VERSION or USER MINOR VERSION clause and does nothing when USER is
// not the current word.
void TSqlSyntax::ParseUserVersion() {
  if (!p_.IsKeyword("USER")) return;
  p_.NextToken();
  const bool major = p_.IsKeyword("MAJOR");
  if (!major && !p_.IsKeyword("MINOR")) RaiseExpected("MAJOR or MINOR");
  p_.NextToken();
  if (!p_.IsKeyword("VERSION")) RaiseExpected("VERSION");
  p_.NextToken();
  const std::int32_t version = ParseIntegerToken();
  // Versions that do not fit 16 bits are stored as 65535, so 70000 does not wrap to 4464.
  const auto value = static_cast<std::uint16_t>(version < 0 || version > UINT16_MAX ? UINT16_MAX : version);
  if (major) {
    q_.UserMajorVersion = value;
    q_.UserMajorVersionGiven = true;
  } else {
    q_.UserMinorVersion = value;
    q_.UserMinorVersionGiven = true;
  }
}

// Reads the options CREATE TABLE and ALTER TABLE share, in a fixed order. What is out of place
// stays unread and fails in the caller: LOCALE after USER MAJOR VERSION is too late, since
// ParseLocale has already run.
void TSqlSyntax::ParseTableOptions() {
  ParseTextIndex();
  if (p_.IsKeyword("DESCRIPTION")) {
    p_.NextToken();
    q_.Description = rtl::ShortString(p_.TokenText());
    p_.NextToken();
    q_.DescriptionGiven = true;
  }
  if (p_.IsKeyword("INDEX")) {
    p_.NextToken();
    if (!p_.IsKeyword("PAGE")) RaiseExpected("PAGE");
    p_.NextToken();
    if (!p_.IsKeyword("SIZE")) RaiseExpected("SIZE");
    p_.NextToken();
    q_.IndexPageSize = ParseIntegerToken();
    q_.IndexPageSizeGiven = true;
  }
  if (p_.IsKeyword("BLOB")) {
    p_.NextToken();
    if (!p_.IsKeyword("BLOCK")) RaiseExpected("BLOCK");
    p_.NextToken();
    if (!p_.IsKeyword("SIZE")) RaiseExpected("SIZE");
    p_.NextToken();
    q_.BlobBlockSize = ParseIntegerToken();
    q_.BlobBlockSizeGiven = true;
  }
  ParseLocale();
  ParseEncryption();
  // Called twice so that the major and the minor version can both be given, in either order.
  ParseUserVersion();
  ParseUserVersion();
  if (p_.IsKeyword("LAST")) {
    p_.NextToken();
    if (!p_.IsKeyword("AUTOINC")) RaiseExpected("AUTOINC");
    p_.NextToken();
    q_.LastAutoInc = ParseIntegerToken();
    q_.LastAutoIncGiven = true;
  }
}

void TSqlSyntax::ParseAlterTableOptions() {
  ParseTableOptions();
  if (p_.IsKeyword("NOBACKUP")) {
    p_.NextToken();
    q_.NoBackup = true;
  }
}

// Reads the name, the columns, an optional primary key clause and the table options. The options
// stand inside the parentheses, so they are parsed before the closing one is demanded.
void TSqlSyntax::ParseCreateTable() {
  ParseIfNotExists();
  q_.TargetTableName = ParseTableName();
  if (!p_.TokenIs('(')) RaiseExpected("(");
  p_.NextToken();
  // The comma before a key clause or table option may be written or left out; this test ends the
  // list after a comma. INDEX, STOP, SPACE, INCLUDE and LAST are not among the ending words, so
  // after a comma they are read as column names.
  while (!p_.TokenIs(')') && !IsAnyKeyword(kColumnListEnd)) {
    CheckListLength(q_.CreateFields.size());
    q_.CreateFields.push_back(std::make_unique<TCreateField>(&q_));
    TCreateField& field = *q_.CreateFields.back();
    ParseColumnDefinition(field, true);
    // A DESCRIPTION directly after the type is taken here as the column's own. After a comma it
    // ends the column list and describes the table.
    if (!p_.TokenIs(',')) ParseColumnOptions(field);
    if (!p_.SkipToken(',')) break;
  }
  if (IsAnyKeyword(kIndexConstraint)) ParsePrimaryKeyConstraint(NewIndex());
  ParseTableOptions();
  if (!p_.TokenIs(')')) RaiseExpected(")");
  p_.NextToken();
  ParseEndOfStatement();
}

// Handles CREATE INDEX with UNIQUE and NOCASE in either order. The first of these words arrives
// through q_.CreateUnique or q_.CreateNoCase, and ParseIndexOptions picks up the second.
void TSqlSyntax::ParseCreateIndex() {
  TCreateIndex& index = NewIndex();
  index.Unique = q_.CreateUnique;
  index.NoCase = q_.CreateNoCase;
  ParseIndexOptions(index);
  // In a plain CREATE INDEX the word INDEX has already been passed. It is still to be read when an
  // option stood before it.
  if (index.Unique || index.NoCase) {
    if (!p_.IsKeyword("INDEX")) RaiseExpected("INDEX");
    p_.NextToken();
  }
  ParseIfNotExists();
  if (!p_.IsNameToken()) RaiseExpected("index name");
  index.Name = rtl::ShortString(p_.TokenText());
  p_.NextToken();
  if (!p_.IsKeyword("ON")) RaiseExpected("ON");
  p_.NextToken();
  q_.TargetTableName = ParseTableName();
  ParseIndexColumns(index);
  ParseIndexCompression(index);
  ParseEndOfStatement();
}

// Reads a comma-separated run of ADD, REDEFINE and DROP actions, then the table options. Column
// actions go to q_.CreateFields and key actions to q_.CreateIndexes, so the written order between
// the two kinds is not kept by the lists. Every action has to repeat its verb: in ADD a INTEGER, b
// INTEGER the loop stops at b and the end-of-statement test rejects it.
void TSqlSyntax::ParseAlterTable() {
  ParseIfExists();
  q_.TargetTableName = ParseTableName();
  while (IsAnyKeyword({"ADD", "REDEFINE", "DROP"})) {
    // Columns and indexes count together here, including the indexes that ParseColumnOptions adds
    // for PRIMARY KEY or UNIQUE.
    CheckListLength(q_.CreateFields.size() + q_.CreateIndexes.size());
    const bool add = p_.IsKeyword("ADD");
    const bool redefine = p_.IsKeyword("REDEFINE");
    p_.NextToken();
    if (!add && !redefine) {
      if (p_.IsKeyword("CONSTRAINT") || p_.IsKeyword("PRIMARY")) {
        TCreateIndex& index = NewIndex();
        index.IsDrop = true;
        if (p_.IsKeyword("CONSTRAINT")) {
          p_.NextToken();
          p_.NextToken();
        }
        if (!p_.IsKeyword("PRIMARY")) RaiseExpected("PRIMARY");
        p_.NextToken();
        if (!p_.IsKeyword("KEY")) RaiseExpected("KEY");
        p_.NextToken();
      } else {
        if (p_.IsKeyword("COLUMN")) p_.NextToken();
        q_.CreateFields.push_back(std::make_unique<TCreateField>(&q_));
        TCreateField& field = *q_.CreateFields.back();
        field.IsDrop = true;
        if (p_.IsKeyword("IF")) {
          p_.NextToken();
          if (!p_.IsKeyword("EXISTS")) RaiseExpected("EXISTS");
          p_.NextToken();
          field.IfExists = true;
        }
        ParseColumnDefinition(field, false);
      }
    } else if (IsAnyKeyword(kIndexConstraint)) {
      TCreateIndex& index = NewIndex();
      index.IsAdd = add;
      index.IsRedefine = redefine;
      ParsePrimaryKeyConstraint(index);
    } else {
      if (p_.IsKeyword("COLUMN")) p_.NextToken();
      q_.CreateFields.push_back(std::make_unique<TCreateField>(&q_));
      TCreateField& field = *q_.CreateFields.back();
      field.IsAdd = add;
      field.IsRedefine = redefine;
      if (p_.IsKeyword("IF")) {
        p_.NextToken();
        // REDEFINE takes IF EXISTS and ADD takes IF NOT EXISTS. Both branches stop on EXISTS,
        // which the shared NextToken below then passes.
        if (redefine) {
          if (!p_.IsKeyword("EXISTS")) RaiseExpected("EXISTS");
          field.IfExists = true;
        } else {
          if (!p_.IsKeyword("NOT")) RaiseExpected("NOT");
          p_.NextToken();
          if (!p_.IsKeyword("EXISTS")) RaiseExpected("EXISTS");
          field.IfNotExists = true;
        }
        p_.NextToken();
      }
      if (add) {
        ParseColumnDefinition(field, true);
      } else {
        ParseColumnDefinition(field, false);
        // After the old name, and a type if one was given, a further word is the new name unless
        // it can begin a column option, a table option or AT. Any word added to those clauses has
        // to join kRedefineNotNewName too, or it will be read as a name.
        if (!p_.TokenIs(ttEnd) && !p_.TokenIs(';') && !p_.TokenIs(',') &&
            !IsAnyKeyword(kRedefineNotNewName))
          ParseColumnDefinition(field, false);
      }
      if (!p_.TokenIs(',')) {
        if (p_.IsKeyword("AT")) {
          p_.NextToken();
          const std::int32_t position = ParseIntegerToken();
          // A position outside 0 to 65535 is stored as 0, unlike the versions and compression
          // levels, which go to their maximum.
          field.Position = static_cast<std::uint16_t>(position < 0 || position > UINT16_MAX ? 0 : position);
        }
        ParseColumnOptions(field);
      }
    }
    if (!p_.SkipToken(',')) break;
  }
  ParseAlterTableOptions();
  ParseEndOfStatement();
}

}  // namespace tarn
