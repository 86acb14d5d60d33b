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
// is gone from the work table gets a memo line.  The loop runs as busy work
// (busy_work.h).
#include <cstdint>
#include <stdexcept>

#include "app/busy_work.h"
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
            std::int32_t address_id = 0;
            if (dmLarkspan->DoesContactExist(name, address_id)) {
              if (chkAddOnly->Checked()) {
                AddMemoLine(mmoImport, "Checked " + name + ". No need to add.");
              } else if (book.FindKey({rtl::Variant(address_id)})) {
                book.Edit();
                AddMemoLine(mmoImport, "Updating " + name);
              } else {
                AddMemoLine(mmoImport, "Skipped " + name + ": its address book entry has gone.");
              }
            } else {
              book.Insert();
              AddMemoLine(mmoImport, "Adding " + name);
            }
            if (book.State() == data::dsInsert || book.State() == data::dsEdit) {
              book.FieldByName("Name")->SetAsString(name);
              for (const TMappedColumn& m : mapped)
                book.FieldByName(m.Column)->SetAsString(work.FieldByName(m.Source)->AsString());
              book.FieldByName("CreatedBy")->SetAsInteger(Wizard().LoggedInUserID);
              book.FieldByName("CanUpdate")->SetAsBoolean(chkUpdateable->Checked());
              book.FieldByName("Private")->SetAsBoolean(chkPrivate->Checked());
              book.Post();
              ++imported;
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
