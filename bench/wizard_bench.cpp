// The wizard's download, list load and import of 10,000 contacts into an
// AddressBook of 10,000 entries (5,000 of them the contacts' names in upper
// case) against SQLite 3 doing the same rows in the same run; and the wizard
// as a user sees it, 2,000 contacts from Download to the finish page.
//
// The Tarn side is the wizard itself, headless: the program folder with
// LARKSPAN.INI and the demo Larkspan database, the stand-in Outlook over a
// vCard export, the window and both data modules; it clicks Download, Next
// (the list load) and Import as a user would.  The SQLite side does the same
// with statements: the work-table inserts, the list read, then per contact the
// work row, a lookup by the lowered name with the entries' owner and rights,
// the wizard's own choice among them (address_entry.h: one the user may
// change and the run has not written), and an UPDATE or an INSERT
// (autocommit, synchronous=OFF, Name under a NOCASE index).  The entries
// there before are another user's who lets others update them, so half the
// contacts update one (keeping its owner) and half are added.  The export is
// parsed before timing on both sides (the stand-in reads it when registered).
// Both sides are first run once and their AddressBook rows compared, every
// column of every entry; every timed run checks its rows against that result
// again.
//
// Settings held equal in the comparison: neither side enciphers (the demo
// database is made without Larkspan's table cipher, which the SQLite build
// here does not offer) and neither draws (the wizard's window is hidden
// during its download and import loops, so their memo lines, progress bar
// and message loop do their bookkeeping but paint nothing, and the run checks
// that no frame was presented then; the list load between them draws only
// its "loading" panel and the filled list, once each).  Neither side syncs a
// commit to disk (SQLite synchronous=OFF; the engine syncs only when a flush
// is asked to be durable, which an autocommit post is not), and both write a
// rollback journal per commit (SQLite's default journal_mode=DELETE; the
// engine journals each flush).  Caches: both get SQLite's default budget of 2000 KiB, which its
// page cache spends on table and index pages alike; the engine's data and
// index caches get half each (their defaults, 32 KB and 64 KB, would read
// most index pages of the 20,000-entry AddressBook from the system again at
// every look-up and post).
//
// The 2,000-contact run is the wizard as shipped: enciphered tables, the
// window shown and drawn, and everything from the Download click to the
// finish page timed, the page moves and the ticking of every contact too.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/address_entry.h"
#include "app/larkspan_data_module.h"
#include "app/larkspan_demo_database.h"
#include "app/main_form.h"
#include "app/mapping_table.h"
#include "app/wizard_state.h"
#include "app/work_data_module.h"
#include "db/components/component_globals.h"
#include "db/components/tarn_database.h"
#include "db/components/tarn_engine.h"
#include "db/components/tarn_session.h"
#include "db/components/tarn_table.h"
#include "db/engine/core/data_engine.h"
#include "outlook/ox_shared.h"
#include "platform/com/ole_init.h"
#include "platform/com/wide_text.h"
#include "platform/data/field.h"
#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/message_box.h"
#include "platform/os/system_info.h"
#include "platform/outlook/contact_data.h"
#include "platform/outlook/stand_in_registration.h"
#include "platform/outlook/vcard_reader.h"
#include "platform/rtl/scratch_folder.h"
#include "ui/check_list.h"
#include "ui/edit.h"

namespace {

constexpr int kUserID = 1;       // the demo user's
constexpr int kOtherUserID = 9;  // the owner of the entries there before, who lets others update them
constexpr int kCacheKiB = 2000;  // SQLite's default page cache

// Whether the wizard's window is drawn while it works.
enum class TDrawing { dwHidden, dwShown };

// What one run imports into what, and how the wizard does it.
struct TRunShape {
  int Contacts;
  int OtherEntries;  // AddressBook entries no contact matches
  app::TDemoCipher Cipher;
  TDrawing Drawing;
  bool operator<(const TRunShape& o) const {
    return std::tie(Contacts, OtherEntries, Cipher, Drawing) < std::tie(o.Contacts, o.OtherEntries, o.Cipher, o.Drawing);
  }
};
constexpr TRunShape kCompared{10000, 5000, app::TDemoCipher::dcPlain, TDrawing::dwHidden};
constexpr TRunShape kAsShipped{2000, 1000, app::TDemoCipher::dcEnciphered, TDrawing::dwShown};

// The AddressBook columns compared between the two sides.
const char* const kBookColumns[] = {
    "Name",           "Title",          "Position",       "From",          "Address1",     "Address2",
    "City",           "State",          "PostCode",       "Country",       "Telephone",    "AltPhone",
    "Fax",            "Mobile",         "Email",          "WebSite",       "PostalAddress1", "PostalAddress2",
    "PostalCity",     "PostalState",    "PostalPostCode", "PostalCountry", "HomeAddress1", "HomeAddress2",
    "HomeCity",       "HomeState",      "HomePostcode",   "HomeCountry",   "HomeTelephone", "HomeAltPhone",
    "HomeFax",        "HomeMobile",     "HomeEmail",      "HomeWebSite",   "CreatedBy"};

std::string ContactName(int i) { return "Ann Contact" + std::to_string(100000 + i); }
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// The names in AddressBook before the import: every second contact's name in
// upper case, and names no contact has.
std::vector<std::string> EntryNames(const TRunShape& shape) {
  std::vector<std::string> names;
  for (int i = 0; i < shape.Contacts; i += 2) names.push_back(Upper(ContactName(i)));
  for (int i = 0; i < shape.OtherEntries; ++i) names.push_back("Other Entry " + std::to_string(i));
  return names;
}

std::string MakeVCards(int contacts) {
  std::string text;
  for (int i = 0; i < contacts; ++i) {
    const std::string n = std::to_string(i);
    text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Contact" + std::to_string(100000 + i) + ";Ann;;Ms.;\r\n";
    text += "FN:" + ContactName(i) + "\r\nORG:Firm " + std::to_string(i % 97) + "\r\nTITLE:Buyer\r\n";
    text += "ADR;TYPE=work:;;" + n + " Elm St;Oslo;;0150;Norway\r\n";
    text += "ADR;TYPE=home:;;" + n + " Oak Rd;Bergen;;5003;Norway\r\n";
    text += "TEL;TYPE=work:+47 555 " + n + "\r\nTEL;TYPE=home:+47 444 " + n + "\r\n";
    text += "TEL;TYPE=cell:+47 900 " + n + "\r\nTEL;TYPE=work,fax:+47 555 0000\r\n";
    text += "EMAIL:ann" + n + "@example.com\r\nURL:http://example.com/" + n + "\r\nEND:VCARD\r\n";
  }
  return text;
}

// An export of so many contacts, written once into a folder of its own.
struct TExport {
  explicit TExport(int contacts) {
    text = MakeVCards(contacts);
    std::ofstream(path(), std::ios::binary) << text;
  }
  std::string path() const { return folder / "contacts.vcf"; }
  rtl::test_support::ScratchFolder folder;
  std::string text;
};
const TExport& Export(int contacts) {
  static std::map<int, std::unique_ptr<TExport>> exports;
  std::unique_ptr<TExport>& e = exports[contacts];
  if (!e) e = std::make_unique<TExport>(contacts);
  return *e;
}

using TRows = std::vector<std::string>;  // one line per AddressBook entry, sorted

// A session and database of their own on the demo Larkspan database.
struct TLarkspanAccess {
  explicit TLarkspanAccess(const std::string& data_folder) {
    session.SetAutoSessionName(true);
    session.SetPrivateDir(os::GetTempDirectory());
    session.Open();
    session.AddPassword(app::kLarkspanTablePassword);
    database.SetSessionName(session.SessionName());
    database.SetDatabaseName("BenchLarkspan");
    database.SetDirectory(data_folder);
    database.Open();
    table.SetSessionName(session.SessionName());
    table.SetDatabaseName("BenchLarkspan");
    table.SetTableName("AddressBook");
    table.Open();
  }
  tarn::TTarnSession session{nullptr};
  tarn::TTarnDatabase database{nullptr};
  tarn::TTarnTable table{nullptr};
};

// The units started as the program starts them, stopped in reverse order.
struct TWizardUnits {
  TWizardUnits() {
    ox::OxSharedInitialize();
    tarn::ComponentsStartup();
    tarn::TTarnEngine* engine = tarn::GetEngineComponent();
    if (engine->Active()) {
      // An earlier benchmark's fixture keeps the engine running: its settings
      // can only change in the running engine.
      tarn::TEngineSettings& s = tarn::GetEngine().Settings;
      s.MaxTableDataBufferSize = kCacheKiB / 2 * 1024;
      s.MaxTableDataBufferCount = INT32_MAX;
      s.MaxTableIndexBufferSize = kCacheKiB / 2 * 1024;
      s.MaxTableIndexBufferCount = INT32_MAX;
    } else {
      engine->SetMaxTableDataBufferSize(kCacheKiB / 2 * 1024);
      engine->SetMaxTableDataBufferCount(INT32_MAX);
      engine->SetMaxTableIndexBufferSize(kCacheKiB / 2 * 1024);
      engine->SetMaxTableIndexBufferCount(INT32_MAX);
    }
    com::OleInitialize();
  }
  ~TWizardUnits() {
    com::OleUninitialize();
    tarn::ComponentsShutdown();
    ox::OxSharedFinalize();
    outlook_app::UnregisterStandIn();
  }
};

// The wizard in a scratch program folder, on its download page; its window
// hidden there unless the shape has it drawn.
class TTarnSide {
 public:
  explicit TTarnSide(const TRunShape& shape) : shape_(shape) {
    app::Wizard() = app::TWizardState();
    app::Wizard().ProgramFolder = folder_.Path();
    std::filesystem::create_directories(folder_ / "Data");
    app::MakeDemoLarkspanDatabase(folder_ / "Data", shape.Cipher);
    std::ofstream(folder_ / "LARKSPAN.INI", std::ios::binary) << "[Settings]\r\nDataDirectory=Data\r\nConnectionMode=0\r\n";
    outlook_app::StandInOptions options;
    options.contacts_path = Export(shape.Contacts).path();
    ok_ = outlook_app::RegisterStandIn(options);
    gui::SetMessageBoxResponder([](const gui::TMessageBoxRequest& r) {
      return r.Buttons.empty() ? gui::mrOk : r.Buttons.front().second;
    });
    {
      TLarkspanAccess access(folder_ / "Data");
      tarn::TTarnTable& t = access.table;
      for (const std::string& name : EntryNames(shape)) {
        t.Append();
        t.FieldByName("Name")->SetAsString(name);
        t.FieldByName("Address2")->SetAsString("keep me");
        t.FieldByName("Telephone")->SetAsString("old");
        t.FieldByName("CreatedBy")->SetAsInteger(kOtherUserID);
        t.FieldByName("CanUpdate")->SetAsBoolean(true);
        t.Post();
      }
    }
    app_ = std::make_unique<gui::TApplication>(&backend_);
    form_ = app_->CreateForm<app::TfrmMain>();
    new app::TdmWizard(app_.get());
    new app::TdmLarkspan(app_.get());
    form_->Show();
    app_->ProcessMessages();
    while (form_->nbWizard->ActivePage() != form_->tabFerrovane) {
      if (form_->nbWizard->ActivePage() == form_->tabLogin && !app::Wizard().LoggedIn) {
        form_->edtUsername->SetText(app::kDemoUserName);
        form_->edtPassword->SetText(app::kDemoPassword);
        form_->btnLoginClick();
        if (!app::Wizard().LoggedIn) {
          ok_ = false;
          return;
        }
      }
      form_->btnNextClick();
    }
    presents_before_ = backend_.PresentCount();
  }
  ~TTarnSide() {
    app_.reset();
    gui::SetMessageBoxResponder(nullptr);
  }
  bool Ok() const { return ok_; }

  // Download, then Next to the selection page, which loads the list.
  void DownloadAndLoadList() {
    Loop(&app::TfrmMain::btnDownloadFromOutlookClick);
    form_->btnNextClick();
  }
  // Every contact ticked, on to the import page.
  void ToImportPage() {
    form_->btnCheckAllClick();
    form_->btnNextClick();
    form_->btnNextClick();
  }
  void Import() { Loop(&app::TfrmMain::btnImportDataClick); }

  // The AddressBook entries; empty when the wizard did not get through, or
  // drew what it was not to draw.
  TRows Rows() {
    if (!ok_ || form_->nbWizard->ActivePage() != form_->tabFinish ||
        form_->lstContacts->Items()->Count() != shape_.Contacts)
      return {};
    if (shape_.Drawing == TDrawing::dwHidden ? presents_in_loops_ > 0 : backend_.PresentCount() == presents_before_)
      return {};
    TLarkspanAccess access(folder_ / "Data");
    tarn::TTarnTable& t = access.table;
    TRows rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::string line;
      for (const char* column : kBookColumns) line += t.FieldByName(column)->AsString() + "\t";
      rows.push_back(std::move(line));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  // One of the window's long loops (download, import), with the window hidden
  // meanwhile when it is not to be drawn.  It is shown again afterwards, as
  // the page moves and the list load set the focus, which a hidden window
  // refuses; the list is off while it fills, so the list load draws only its
  // "loading" panel and the filled list once.
  void Loop(void (app::TfrmMain::*click)()) {
    if (shape_.Drawing == TDrawing::dwShown) return (form_->*click)();
    form_->Hide();
    const int before = backend_.PresentCount();
    (form_->*click)();
    presents_in_loops_ += backend_.PresentCount() - before;
    form_->Show();
  }

  TRunShape shape_;
  TWizardUnits units_;
  rtl::test_support::ScratchFolder folder_;
  gui::THeadlessBackend backend_;
  std::unique_ptr<gui::TApplication> app_;
  app::TfrmMain* form_ = nullptr;
  bool ok_ = false;
  int presents_before_ = 0;
  int presents_in_loops_ = 0;
};

// The AddressBook column and the work-table column it is filled from, as the
// mapping page sets them up without a mapping file.
std::vector<std::pair<std::string, std::string>> DefaultMapping() {
  std::vector<std::pair<std::string, std::string>> mapped;
  for (const app::TMappingEntry& e : app::kMappingEntries) {
    if (e.Column == nullptr) continue;
    const int index = e.Key != nullptr ? e.KeyDefault : e.Initial;
    const std::vector<const char*> items = app::MappingItems(e);
    if (index < 0 || index >= static_cast<int>(items.size()) || *items[static_cast<std::size_t>(index)] == 0) continue;
    mapped.emplace_back(e.Column, items[static_cast<std::size_t>(index)]);
  }
  return mapped;
}

class TStatement {
 public:
  TStatement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt* operator*() const { return stmt_; }
  void Text(int at, const std::string& value) {
    sqlite3_bind_text(stmt_, at, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  std::string Column(int at) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, at));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, at))) : std::string();
  }
  bool Step() { return sqlite3_step(stmt_) == SQLITE_ROW; }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string Joined(const std::vector<std::string>& parts, const std::string& each, const std::string& between) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += between;
    std::string part = each;
    for (std::size_t at = part.find('%'); at != std::string::npos; at = part.find('%', at + parts[i].size()))
      part.replace(at, 1, parts[i]);
    text += part;
  }
  return text;
}

// A database file with the two tables, AddressBook filled, the export parsed.
// It neither enciphers nor draws.
class TSqliteSide {
 public:
  explicit TSqliteSide(const TRunShape& shape) : shape_(shape), cards_(outlook_app::ReadVCards(Export(shape.Contacts).text)) {
    sqlite3_open((folder_ / "wizard.db").c_str(), &db_);
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA journal_mode=DELETE");
    Exec("PRAGMA cache_size=-" + std::to_string(kCacheKiB));
    for (int p = 0; p < outlook_app::kContactValueCount; ++p) work_columns_.push_back(outlook_app::ContactPropertyName(p));
    Exec("CREATE TABLE ImportData (RecID INTEGER PRIMARY KEY, " + Joined(work_columns_, "\"%\" TEXT", ", ") + ")");
    std::vector<std::string> book(std::begin(kBookColumns), std::end(kBookColumns));
    book.erase(book.begin());
    Exec("CREATE TABLE AddressBook (AddressID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE NOCASE, " +
         Joined(book, "\"%\" TEXT", ", ") + ", CanUpdate INTEGER, Private INTEGER)");
    Exec("CREATE INDEX AddressBookName ON AddressBook (Name)");
    Exec("BEGIN");
    {
      TStatement add(db_, "INSERT INTO AddressBook (Name, Address2, Telephone, CreatedBy, CanUpdate) VALUES (?, 'keep me', 'old', " +
                             std::to_string(kOtherUserID) + ", 1)");
      for (const std::string& name : EntryNames(shape)) {
        add.Text(1, name);
        add.Step();
        add.Reset();
      }
    }
    Exec("COMMIT");
  }
  ~TSqliteSide() { sqlite3_close(db_); }
  bool Ok() const { return db_ != nullptr && cards_.size() == static_cast<std::size_t>(shape_.Contacts); }

  // The work table refilled from the parsed export, then its list read.
  void DownloadAndLoadList() {
    Exec("DELETE FROM ImportData");
    TStatement insert(db_, "INSERT INTO ImportData (" + Joined(work_columns_, "\"%\"", ", ") + ") VALUES (" +
                               Joined(work_columns_, "?", ", ") + ")");
    for (const outlook_app::ContactData& card : cards_) {
      const outlook_app::ContactValues values = outlook_app::ComposeContact(card);
      if (values[outlook_app::kFullName].empty()) continue;
      for (int p = 0; p < outlook_app::kContactValueCount; ++p)
        insert.Text(p + 1, com::WideToUtf8(values[static_cast<std::size_t>(p)]));
      insert.Step();
      insert.Reset();
    }
    list_.clear();
    TStatement list(db_, "SELECT RecID, FullName FROM ImportData ORDER BY RecID");
    while (list.Step()) list_.emplace_back(sqlite3_column_int64(*list, 0), list.Column(1));
  }
  void ToImportPage() { mapped_ = DefaultMapping(); }

  // Per contact: its work row, the lookup of the entries of its name and
  // their rights, the choice among them (one the user may change and this run
  // has not written), then an UPDATE, which keeps another user's owner and
  // flags, or an INSERT.
  void Import() {
    std::vector<std::string> columns, sources;
    for (const auto& m : mapped_) {
      columns.push_back(m.first);
      sources.push_back(m.second);
    }
    const int n = static_cast<int>(columns.size());
    TStatement row(db_, "SELECT FullName, " + Joined(sources, "\"%\"", ", ") + " FROM ImportData WHERE RecID = ?");
    TStatement find(db_, "SELECT AddressID, CreatedBy, Private, CanUpdate FROM AddressBook WHERE Name = lower(?)");
    TStatement update(db_, "UPDATE AddressBook SET Name = ?, " + Joined(columns, "\"%\" = ?", ", ") +
                               ", CreatedBy = ?, CanUpdate = 0, Private = 0 WHERE AddressID = ?");
    TStatement update_kept(db_, "UPDATE AddressBook SET Name = ?, " + Joined(columns, "\"%\" = ?", ", ") +
                                    " WHERE AddressID = ?");
    std::set<std::int32_t> written;
    TStatement insert(db_, "INSERT INTO AddressBook (Name, " + Joined(columns, "\"%\"", ", ") +
                               ", CreatedBy, CanUpdate, Private) VALUES (?, " + Joined(columns, "?", ", ") +
                               ", ?, 0, 0)");
    for (const auto& entry : list_) {
      sqlite3_bind_int64(*row, 1, entry.first);
      if (!row.Step()) {
        row.Reset();
        continue;
      }
      const std::string name = row.Column(0);
      find.Text(1, name);
      std::vector<app::TAddressEntry> named;
      while (find.Step())
        named.push_back({sqlite3_column_int(*find, 0), sqlite3_column_int(*find, 1), sqlite3_column_int(*find, 2) != 0,
                         sqlite3_column_int(*find, 3) != 0});
      find.Reset();
      const app::TChosenEntry chosen = app::ChooseEntry(named, kUserID, written);
      const bool found = chosen.Choice == app::TEntryChoice::ecEntry;
      bool kept = false;
      if (found) {
        const auto held = std::find_if(named.begin(), named.end(),
                                       [&](const app::TAddressEntry& e) { return e.AddressID == chosen.AddressID; });
        kept = app::OwnedByAnotherUser(*held, kUserID);
      }
      TStatement& write = !found ? insert : kept ? update_kept : update;
      write.Text(1, name);
      for (int i = 0; i < n; ++i) write.Text(i + 2, row.Column(i + 1));
      if (!kept) sqlite3_bind_int(*write, n + 2, kUserID);
      if (found) sqlite3_bind_int64(*write, kept ? n + 2 : n + 3, chosen.AddressID);
      row.Reset();
      write.Step();
      write.Reset();
      written.insert(found ? chosen.AddressID : static_cast<std::int32_t>(sqlite3_last_insert_rowid(db_)));
    }
  }

  TRows Rows() {
    TRows rows;
    std::vector<std::string> book(std::begin(kBookColumns), std::end(kBookColumns));
    TStatement all(db_, "SELECT " + Joined(book, "\"%\"", ", ") + " FROM AddressBook");
    while (all.Step()) {
      std::string line;
      for (int i = 0; i < static_cast<int>(book.size()); ++i) line += all.Column(i) + "\t";
      rows.push_back(std::move(line));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // Whether the name lookup is served by the NOCASE index.
  bool LookupUsesIndex() {
    TStatement plan(db_, "EXPLAIN QUERY PLAN SELECT AddressID FROM AddressBook WHERE Name = lower(?)");
    bool uses = false;
    while (plan.Step()) uses = uses || plan.Column(3).find("AddressBookName") != std::string::npos;
    return uses;
  }

 private:
  void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

  TRunShape shape_;
  rtl::test_support::ScratchFolder folder_;
  sqlite3* db_ = nullptr;
  std::vector<outlook_app::ContactData> cards_;
  std::vector<std::string> work_columns_;
  std::vector<std::pair<sqlite3_int64, std::string>> list_;
  std::vector<std::pair<std::string, std::string>> mapped_;
};

template <typename Side>
TRows RunOnce(const TRunShape& shape, bool* index_used = nullptr) {
  Side side(shape);
  if (!side.Ok()) return {};
  side.DownloadAndLoadList();
  side.ToImportPage();
  side.Import();
  if constexpr (std::is_same_v<Side, TSqliteSide>) {
    if (index_used) *index_used = side.LookupUsesIndex();
  }
  return side.Rows();
}

// Both sides run once, untimed: the wizard's rows, and whether SQLite's
// agree with them, every entry and column.  The SQLite side is run plain
// whatever the shape: its rows do not depend on the cipher or the drawing.
struct TReference {
  explicit TReference(const TRunShape& shape) {
    bool index_used = false;
    rows = RunOnce<TTarnSide>(shape);
    const TRows sqlite_rows = RunOnce<TSqliteSide>(shape, &index_used);
    same = index_used && rows.size() == static_cast<std::size_t>(shape.Contacts + shape.OtherEntries) &&
           rows == sqlite_rows;
  }
  TRows rows;
  bool same = false;
};
const TReference& Reference(const TRunShape& shape) {
  static std::map<TRunShape, std::unique_ptr<TReference>> references;
  std::unique_ptr<TReference>& r = references[shape];
  if (!r) r = std::make_unique<TReference>(shape);
  return *r;
}

// Whether the page moves between the list load and the import are timed.
enum class TPageMoves { pmUntimed, pmTimed };

// Download and list load, then the import, timed; the set-up is not.
template <typename Side>
void WizardImport(benchmark::State& state, const TRunShape& shape, TPageMoves moves) {
  if (!Reference(shape).same) {
    state.SkipWithError("the AddressBook rows of the two sides differ");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto side = std::make_unique<Side>(shape);
    state.ResumeTiming();
    side->DownloadAndLoadList();
    if (moves == TPageMoves::pmUntimed) state.PauseTiming();
    side->ToImportPage();
    if (moves == TPageMoves::pmUntimed) state.ResumeTiming();
    side->Import();
    state.PauseTiming();
    const bool same = side->Rows() == Reference(shape).rows;
    side.reset();
    state.ResumeTiming();
    if (!same) {
      state.SkipWithError("the AddressBook rows differ from the checked result");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * shape.Contacts);
}

void BM_Tarn_WizardImport10000(benchmark::State& state) {
  WizardImport<TTarnSide>(state, kCompared, TPageMoves::pmUntimed);
}
void BM_Sqlite_WizardImport10000(benchmark::State& state) {
  WizardImport<TSqliteSide>(state, kCompared, TPageMoves::pmUntimed);
}
// The wizard as shipped, from the Download click to the finish page.
void BM_Tarn_Wizard2000DownloadToFinish(benchmark::State& state) {
  WizardImport<TTarnSide>(state, kAsShipped, TPageMoves::pmTimed);
}
BENCHMARK(BM_Tarn_WizardImport10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite_WizardImport10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Tarn_Wizard2000DownloadToFinish)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
