// The Outlook download page: every contact of Outlook's default contacts
// folder copied into the work table ImportData, replacing its rows.
//
// The folder is reached before the table is emptied, so a failure there keeps
// the last download.  Each contact with a full name becomes one row: its 49
// text properties go into the columns of the same names, its job title into
// JobTitle, and whether the conversion of its full name to Windows-1252
// replaced characters into FullNameReplaced; a value longer than its column
// is cut to the column and gets a memo line after the contact's name.  A
// contact that cannot be read is skipped and its row, as far as it was
// filled, is cancelled, never stored.  The bar steps once per folder item and
// the memo's last line counts the rows stored.  The loop runs as busy work
// (busy_work.h).
#include <memory>
#include <string>
#include <vector>

#include "app/busy_work.h"
#include "app/column_text.h"
#include "app/main_form.h"
#include "app/work_data_module.h"
#include "db/components/tarn_table.h"
#include "outlook/ox_contact_item.h"
#include "platform/com/ole_error.h"
#include "platform/data/field.h"
#include "platform/gui/message_box.h"

#include "ui/edit.h"
#include "ui/progress_bar.h"
#include "app/wizard_state.h"

namespace app {

namespace {

constexpr const char* kDownloadIntro =
    "The first step is to download your contacts from Outlook into the Ferrovane database.  This database is used "
    "to store the Outlook contacts <u>before</u> importing them into your Larkspan Address Book.<BR><BR>Click the "
    "<B>Download Outlook Contacts</B> button to download contacts from Outlook into the Ferrovane database.  Any "
    "contacts already in the database will be deleted.<BR><BR>Just click <B>Next </B>if you have already imported "
    "contacts and don't want to import any more.";

com::ComPtr<outlook_app::_Items> FolderItems(outlook_app::MAPIFolder* folder) {
  com::ComPtr<outlook_app::_Items> items;
  com::OleCheck(folder->get_Items(items.Put()));
  return items;
}

std::int32_t ItemCount(outlook_app::MAPIFolder* folder) {
  std::int32_t count = 0;
  com::OleCheck(FolderItems(folder)->get_Count(&count));
  return count;
}

// The item as a contact, or nothing for an item that is not one.
std::unique_ptr<ox::TOxContactItem> ContactAt(outlook_app::MAPIFolder* folder, std::int32_t index,
                                              outlook_app::ReadableAnsi& ansi) {
  com::ComPtr<com::IDispatch> item;
  com::OleVariant at = com::OleVariant::Int(index);
  com::OleCheck(FolderItems(folder)->Item(at.Ref(), item.Put()));
  com::ComPtr<outlook_app::_ContactItem> contact;
  com::OleCheck(item->QueryInterface(outlook_app::_ContactItem::kIID, contact.PutVoid()));
  return std::make_unique<ox::TOxContactItem>(contact.Get(), &ansi);
}

// Answers the memo lines of values that their columns cut.
std::vector<std::string> CopyContact(const ox::TOxContactItem& contact, const outlook_app::AnsiText& full_name,
                                     tarn::TTarnTable& table) {
  std::vector<std::string> cuts;
  auto put = [&](const char* column, const std::string& value) {
    std::string cut = PutColumnText(*table.FieldByName(column), value, full_name.text);
    if (!cut.empty()) cuts.push_back(std::move(cut));
  };
  for (int p = 0; p < outlook_app::kContactPropertyCount; ++p)
    put(outlook_app::ContactPropertyName(p), p == outlook_app::kFullName ? full_name.text : contact.Property(p));
  put("JobTitle", contact.JobTitle());
  table.FieldByName(kFullNameReplacedColumn)->SetAsBoolean(full_name.replaced);
  return cuts;
}

}  // namespace

void TfrmMain::BuildDownloadPage() {
  lblDownloadIntro = AddPageText(tabFerrovane, "lblDownloadIntro", kDownloadIntro, 110);
  btnDownloadFromOutlook = AddPageButton(tabFerrovane, "btnDownloadFromOutlook", "Download Outlook Contacts", 16,
                                         126, 170);
  btnDownloadFromOutlook->OnClick = [this](gui::TObject*) { btnDownloadFromOutlookClick(); };
  mmoContacts = AddPageMemo(tabFerrovane, "mmoContacts", 158, 120);
  barProgress = new ui::TVnProgressBar(this);
  barProgress->SetName("barProgress");
  barProgress->SetParent(tabFerrovane);
  barProgress->SetBounds(16, 284, 500, 16);
}

void TfrmMain::btnDownloadFromOutlookClick() {
  if (busy_) return;
  DownloadOutlookContacts();
}

void TfrmMain::DownloadOutlookContacts() {
  bool completed = false;
  {
    TBusyWork busy(*this, {btnDownloadFromOutlook});
    barProgress->SetPartsComplete(0);
    if (!Outlook->Connected()) {
      AddMemoLine(mmoContacts, "Connecting to Outlook...");
      try {
        Outlook->SetConnected(true);
      } catch (const std::exception& e) {
        std::string text = e.what();
        if (!outlook_source_problem_.empty()) text += "\n" + outlook_source_problem_;
        gui::MessageDlg(text, gui::mtError, gui::mbOK, 0);
        return;
      }
    }
    com::ComPtr<outlook_app::MAPIFolder> folder;
    com::OleCheck(Outlook->NameSpace()->GetDefaultFolder(outlook_app::olFolderContacts, folder.Put()));
    const std::int32_t count = ItemCount(folder.Get());
    dmWizard->EmptyImportData();
    contact_list_stale_ = true;
    AddMemoLine(mmoContacts, "Retrieving contacts from Outlook...");
    AddMemoLine(mmoContacts, "");
    barProgress->SetTotalParts(static_cast<std::uint32_t>(count));
    barProgress->SetPartsComplete(0);
    tarn::TTarnTable& table = *dmWizard->tblImportData;
    if (!table.Active()) table.Open();
    int stored = 0;
    bool stopped = false;
    outlook_app::ReadableAnsi ansi;  // one transliterator for the whole folder
    for (std::int32_t i = 1; i <= count && !stopped; ++i) {
      try {
        std::unique_ptr<ox::TOxContactItem> contact = ContactAt(folder.Get(), i, ansi);
        const outlook_app::AnsiText full_name = contact->Text(outlook_app::kFullName);
        if (!full_name.text.empty()) {
          table.Append();
          const std::vector<std::string> cuts = CopyContact(*contact, full_name, table);
          table.Post();
          ++stored;
          AddMemoLine(mmoContacts, full_name.text);
          for (const std::string& cut : cuts) AddMemoLine(mmoContacts, cut);
        }
      } catch (const std::exception&) {
        // Not a contact, or one that cannot be read: skipped, and a row it had
        // begun is dropped rather than stored half-filled later.
        if (table.State() == data::dsInsert) table.Cancel();
      }
      barProgress->IncPartsByOne();
      stopped = StopRequested();
    }
    if (!stopped) {
      AddMemoLine(mmoContacts, "");
      AddMemoLine(mmoContacts, std::to_string(stored) + " Outlook contacts downloaded.");
      completed = true;
    }
  }
  if (completed) gui::MessageDlg("Contact download has been completed.", gui::mtInformation, gui::mbOK, 0);
  CloseIfAsked();
}

}  // namespace app
