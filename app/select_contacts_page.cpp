// The contact selection page: one check-list entry per ImportData row, in the
// table's order, carrying the row's RecID, all unchecked.
//
// Coming back to a filled list asks "Reload contact data?" and keeps the list
// and its ticks on No; after a download the list reloads without asking, so
// an import never runs on the entries of an earlier download.  The entries are
// names, never group headers, whatever they begin with.  The load reads until
// the table's end and runs as busy work (busy_work.h).  Next is on while an
// entry is checked.
#include <cstdint>

#include "app/busy_work.h"
#include "app/main_form.h"
#include "app/work_data_module.h"
#include "db/components/tarn_table.h"
#include "platform/data/field.h"
#include "platform/gui/message_box.h"

#include "ui/check_list.h"
#include "app/wizard_state.h"

namespace app {

void TfrmMain::BuildSelectContactsPage() {
  lblSelectIntro = AddPageText(tabSelectContacts, "lblSelectIntro",
                               "Select the contacts to import into your Larkspan Address Book.", 20);
  lstContacts = new ui::TVnCheckList(this);
  lstContacts->SetName("lstContacts");
  lstContacts->SetParent(tabSelectContacts);
  lstContacts->SetBounds(16, 36, 500, 230);
  // Contact names are never group headers, even one that starts with "//".
  lstContacts->SetShowGroups(false);
  lstContacts->OnChange = [this](rtl::TPersistent*, int, ui::TCheckBoxState) { lstContactsChange(); };
  pnlLoadContacts = new ui::TVnPanel(this);
  pnlLoadContacts->SetName("pnlLoadContacts");
  pnlLoadContacts->SetParent(tabSelectContacts);
  pnlLoadContacts->SetCaption("Loading contact data....please wait");
  pnlLoadContacts->SetBounds(116, 120, 300, 40);
  pnlLoadContacts->SetVisible(false);
  btnCheckAll = AddPageButton(tabSelectContacts, "btnCheckAll", "Check All", 16, 274, 90);
  btnCheckAll->OnClick = [this](gui::TObject*) { btnCheckAllClick(); };
  btnUncheckAll = AddPageButton(tabSelectContacts, "btnUncheckAll", "Uncheck All", 112, 274, 90);
  btnUncheckAll->OnClick = [this](gui::TObject*) { btnUncheckAllClick(); };
}

void TfrmMain::LoadContactList() {
  if (busy_) return;
  if (lstContacts->Items()->Count() > 0 && !contact_list_stale_ &&
      gui::MessageDlg("Reload contact data?", gui::mtConfirmation, gui::mbYes | gui::mbNo, 0) != gui::mrYes)
    return;
  bool has_rows = false;
  {
    TBusyWork busy(*this, {btnCheckAll, btnUncheckAll, lstContacts});
    // The panel stands in for the list while it fills; the list, hidden
    // meanwhile, is not repainted for every entry.
    pnlLoadContacts->SetVisible(true);
    lstContacts->SetVisible(false);
    struct HidePanel {
      TfrmMain* form;
      ~HidePanel() {
        form->pnlLoadContacts->SetVisible(false);
        form->lstContacts->SetVisible(true);
      }
    } hide{this};
    ClearContactList();
    contact_list_stale_ = false;
    tarn::TTarnTable& table = *dmWizard->tblImportData;
    if (!table.Active()) table.Open();
    table.First();
    has_rows = !table.Eof();
    while (!table.Eof()) {
      const std::intptr_t rec_id = table.FieldByName("RecID")->AsInteger();
      lstContacts->AddItem(table.FieldByName("Fullname")->AsString(), reinterpret_cast<void*>(rec_id));
      table.Next();
      if (StopRequested()) break;
    }
  }
  btnNext->SetEnabled(has_rows);
  // The list was off while it filled, and the focus went to Cancel.
  if (has_rows && lstContacts->CanFocus()) lstContacts->SetFocus();
  CloseIfAsked();
}

void TfrmMain::ClearContactList() {
  for (int i = 0; i < lstContacts->Items()->Count(); ++i) lstContacts->Items()->PutObject(i, nullptr);
  lstContacts->Clear();
}

void TfrmMain::btnCheckAllClick() {
  lstContacts->CheckAll();
  ApplySelectContactsNextRule(false);
}

void TfrmMain::btnUncheckAllClick() {
  lstContacts->UncheckAll();
  ApplySelectContactsNextRule(false);
}

void TfrmMain::lstContactsChange() { ApplySelectContactsNextRule(false); }

void TfrmMain::ApplySelectContactsNextRule(bool in_show_step) {
  if (lstContacts->Items()->Count() == 0) {
    if (in_show_step) btnNext->SetEnabled(false);
    return;
  }
  btnNext->SetEnabled(lstContacts->CheckedCount() > 0);
}

}  // namespace app
