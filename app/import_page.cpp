// The import page: each ticked contact added to Larkspan's AddressBook, or,
// when an entry of the same name (ignoring case) exists, that entry updated
// (only reported with "Only add new contacts").
//
// Before anything is written every mapped column is checked against the work
// table: a choice that names no ImportData column (the "Other…" and
// "Callback…" items) stops the import, naming the field.  An error while the
// loop writes (a record locked by another user, say) cancels the entry being
// written, reports the count so far and the error in the memo and in an error
// box, and leaves the wizard on this page for another try; only a whole run
// reports completion and moves to the finish page.  A ticked entry whose row
// is gone from the work table gets a memo line, and so does a value that its
// address book column is too narrow for (it is cut to the column).  The loop
// runs as busy work (busy_work.h).
//
// Which entry a contact updates: only one that the logged-in user may change
// in Larkspan (address_entry.h); another user's private entry, or one its
// owner did not let others update, is treated as not found, so the contact
// becomes a new entry of the user's own.  An update of another user's entry
// keeps that entry's owner, CanUpdate and Private.  An entry that this run
// has already added or updated is never a contact's match: a second contact
// of the same name becomes a new entry, and the memo says why.  A name whose
// conversion to Windows-1252 replaced characters (the work table says so; in
// rows of older downloads, a "?" in it) stands for other names as well, so
// it is never matched: it becomes a new entry, and the memo says why.
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/address_entry.h"
#include "app/busy_work.h"
#include "app/column_text.h"
#include "app/larkspan_data_module.h"
#include "app/main_form.h"
#include "app/mapping_table.h"
#include "app/wizard_state.h"
#include "app/work_data_module.h"
#include "db/components/tarn_table.h"
#include "platform/data/field.h"
#include "platform/gui/message_box.h"
#include "platform/rtl/exception.h"

#include "ui/edit.h"
#include "ui/progress_bar.h"
#include "ui/check_list.h"
#include "ui/check_box.h"
#include "ui/combo_box.h"

namespace app {

namespace {

constexpr const char* kImportIntro =
    "You are now ready to import your Outlook contacts into the Larkspan Address Book.  Any existing contacts with "
    "the same name will be <FONT color=\"#FF0000\">overwritten</FONT>.<BR><BR><B>Import Options:</B>";

// Memo endings of a contact added although an entry of its name may exist.
constexpr const char* kNamesakeNote =
    " as a new entry: a contact of the same name was already imported in this run.";
constexpr const char* kReplacedNameNote = " (name converted to Windows-1252, so never matched)";

// Whether the row's full name may stand for other names too.
bool NameReplaced(tarn::TTarnTable& work, const std::string& name) {
  const data::TField* mark = work.FindField(kFullNameReplacedColumn);
  if (mark != nullptr && !mark->IsNull()) return mark->AsBoolean();
  return name.find('?') != std::string::npos;
}

struct TMappedColumn {
  const char* Column;  // AddressBook
  std::string Source;  // ImportData
};

ui::TVnCheckBox* AddOption(TfrmMain* form, gui::TWinControl* page, const char* name, const char* caption, int top) {
  auto* box = new ui::TVnCheckBox(form);
  box->SetName(name);
  box->SetParent(page);
  box->SetCaption(caption);
  box->SetBounds(24, top, 480, 17);
  return box;
}

}  // namespace

void TfrmMain::BuildImportPage() {
  lblImportIntro = AddPageText(tabAddressBookImport, "lblImportIntro", kImportIntro, 56);
  chkPrivate = AddOption(this, tabAddressBookImport, "chkPrivate",
                         "Imported contacts are private - they should not be accessible by other users", 70);
  chkUpdateable = AddOption(this, tabAddressBookImport, "chkUpdateable",
                            "Other users should be able to update these contacts (if they are not private)", 90);
  chkAddOnly = AddOption(this, tabAddressBookImport, "chkAddOnly",
                         "Only add new contacts - do NOT update existing contacts", 110);
  btnImportData = AddPageButton(tabAddressBookImport, "btnImportData", "Import Contacts into Address Book", 16,
                                134, 200);
  btnImportData->OnClick = [this](gui::TObject*) { btnImportDataClick(); };
  mmoImport = AddPageMemo(tabAddressBookImport, "mmoImport", 166, 112);
  barImport = new ui::TVnProgressBar(this);
  barImport->SetName("barImport");
  barImport->SetParent(tabAddressBookImport);
  barImport->SetBounds(16, 284, 500, 16);
}

void TfrmMain::btnImportDataClick() {
  if (busy_) return;
  ImportSelectedContacts();
}

void TfrmMain::ImportSelectedContacts() {
  tarn::TTarnTable& work = *dmWizard->tblImportData;
  tarn::TTarnTable& book = *dmLarkspan->tblAddressBook;
  // The columns to write and where they come from, checked before any write.
  std::vector<TMappedColumn> mapped;
  if (!work.Active()) work.Open();
  for (const TMappingEntry& e : kMappingEntries) {
    if (e.Column == nullptr) continue;
    std::string source = MappedColumn(this->*e.Member);
    if (source.empty()) continue;
    if (work.FindField(source) == nullptr)
      throw rtl::Exception("Field '" + source + "' not found: the Outlook download has no such field (chosen for " +
                           e.Column + ").  Choose another field on the mapping page.");
    mapped.push_back({e.Column, std::move(source)});
  }

  int imported = 0;
  std::set<std::int32_t> written;  // AddressIDs of the entries this run added or updated
  std::string error;
  bool stopped = false;
  {
    TBusyWork busy(*this, {btnImportData, chkPrivate, chkUpdateable, chkAddOnly});
    const int count = lstContacts->Items()->Count();
    barImport->SetTotalParts(static_cast<std::uint32_t>(count));
    barImport->SetPartsComplete(0);
    dmLarkspan->OpenAddressBook();
    TdmLarkspan::TLookupRun lookups(*dmLarkspan);
    mmoImport->Lines()->Clear();
    AddMemoLine(mmoImport, "Importing selected Outlook contacts into Larkspan Address Book...");
    AddMemoLine(mmoImport, "");
    try {
      for (int i = 0; i < count && !stopped; ++i) {
        if (lstContacts->ItemChecked(i)) {
          const auto rec_id = static_cast<std::int32_t>(
              reinterpret_cast<std::intptr_t>(lstContacts->Items()->GetObject(i)));
          CS->SendInteger("RecID", rec_id);
          if (!work.FindKey({rtl::Variant(rec_id)})) {
            AddMemoLine(mmoImport, "Skipped " + lstContacts->Items()->Get(i) +
                                       ": no longer among the downloaded contacts.");
          } else {
            const std::string name = work.FieldByName("Fullname")->AsString();
            CS->SendString("ContactName", name);
            const std::int32_t user = Wizard().LoggedInUserID;
            TChosenEntry entry;
            const char* note = "";
            if (NameReplaced(work, name)) {
              note = kReplacedNameNote;
            } else {
              entry = ChooseEntry(dmLarkspan->EntriesNamed(name), user, written);
              if (entry.Choice == TEntryChoice::ecWrittenByThisRun) note = kNamesakeNote;
            }
            bool add = entry.Choice != TEntryChoice::ecEntry;
            bool keep_owner = false;
            if (!add && chkAddOnly->Checked()) {
              AddMemoLine(mmoImport, "Checked " + name + ". No need to add.");
            } else if (!add && !book.FindKey({rtl::Variant(entry.AddressID)})) {
              AddMemoLine(mmoImport, "Skipped " + name + ": its address book entry has gone.");
            } else if (!add) {
              book.Edit();
              // The rights as they stand now that the entry is held for the edit.
              const TAddressEntry held = ReadAddressEntry(book);
              if (MayChange(held, user)) {
                keep_owner = OwnedByAnotherUser(held, user);
                AddMemoLine(mmoImport, "Updating " + name);
              } else {
                book.Cancel();
                add = true;
              }
            }
            if (add) {
              book.Insert();
              AddMemoLine(mmoImport, "Adding " + name + note);
            }
            if (book.State() == data::dsInsert || book.State() == data::dsEdit) {
              book.FieldByName("Name")->SetAsString(name);
              std::vector<std::string> cuts;
              for (const TMappedColumn& m : mapped) {
                std::string cut =
                    PutColumnText(*book.FieldByName(m.Column), work.FieldByName(m.Source)->AsString(), name);
                if (!cut.empty()) cuts.push_back(std::move(cut));
              }
              if (!keep_owner) {
                book.FieldByName("CreatedBy")->SetAsInteger(user);
                book.FieldByName("CanUpdate")->SetAsBoolean(chkUpdateable->Checked());
                book.FieldByName("Private")->SetAsBoolean(chkPrivate->Checked());
              }
              book.Post();
              written.insert(book.FieldByName("AddressID")->AsInteger());
              ++imported;
              for (const std::string& cut : cuts) AddMemoLine(mmoImport, cut);
            }
          }
        }
        barImport->IncPartsByOne();
        stopped = StopRequested();
      }
    } catch (const std::exception& e) {
      // The entry being written is dropped with its lock.
      if (book.State() == data::dsInsert || book.State() == data::dsEdit) book.Cancel();
      error = e.what();
    }
    AddMemoLine(mmoImport, "");
    AddMemoLine(mmoImport, std::to_string(imported) + " contacts have been imported.");
    if (!error.empty()) AddMemoLine(mmoImport, error);
  }
  if (!error.empty()) {
    gui::MessageDlg(error, gui::mtError, gui::mbOK, 0);
    CloseIfAsked();
    return;
  }
  if (stopped) {
    CloseIfAsked();
    return;
  }
  gui::MessageDlg("Import of Outlook contacts has been completed", gui::mtInformation, gui::mbOK, 0);
  ShowFinishPage();
}

}  // namespace app
