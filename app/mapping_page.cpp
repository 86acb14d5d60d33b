// The field mapping page and the mapping file OutlookSettings.ini.
//
// For each AddressBook column the import fills, a combo box names the
// ImportData column it is taken from; the empty item (or no selection) leaves
// the column alone.  The mapping file keeps the selected item index of 27 of
// the boxes and the three import options.  The file is read once per run,
// when the page is first shown, so later shows keep the choices made in the
// run; it is written when the window closes, and only when it was read (a run
// that never showed the page leaves the file as it was).  An edit-style box
// whose typed text equals an item (ignoring case) stands for that item.
#include <algorithm>
#include <iterator>

#include "app/main_form.h"
#include "app/mapping_table.h"
#include "app/program_files.h"
#include "app/wizard_state.h"
#include "platform/gui/bitmap.h"
#include "platform/rtl/ansi_case.h"

#include "ui/page_control.h"
#include "ui/combo_box.h"
#include "ui/check_box.h"

namespace app {

namespace {

constexpr const char* kMappingIntro =
    "These settings are used to specify the field mappings between the Larkspan Address Book and Microsoft "
    "Outlook.  The settings in the drop-down lists are the Outlook contact fields.  For each Address Book field, "
    "select the Outlook contact field the data should be imported from.";

constexpr const char* kMappingFile = "OutlookSettings.ini";

void PointStoreAtMappingFile(ui::TVnRegIniFile& store) {
  store.SetPath(FindInFolder(Wizard().ProgramFolder, kMappingFile));
  store.SetPathType(ui::ptIniFile);
}

// The drop-down list as wide as the longest field name in it, with room for
// its scroll bar; never narrower than the box.
void FitDropDownToItems(ui::TVnComboBox* combo) {
  constexpr int kListMargin = 24;
  gui::TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(combo->Font());
  int widest = 0;
  for (int i = 0; i < combo->Items()->Count(); ++i)
    widest = std::max(widest, probe.Canvas()->TextWidth(combo->Items()->Get(i)));
  combo->SetDropDownWidth(std::max(combo->Width(), widest + kListMargin));
}

}  // namespace

void TfrmMain::BuildMappingPage() {
  lblMappingIntro = AddPageText(tabDataMapping, "lblMappingIntro", kMappingIntro, 44);
  pagScreens = new ui::TVnPageControl(this);
  pagScreens->SetName("pagScreens");
  pagScreens->SetParent(tabDataMapping);
  // Its bottom edge ends above the button bar (the page area is 304 high).
  pagScreens->SetBounds(16, 60, 500, 236);
  ui::TVnTabSheet** sheets[] = {&tabDetails, &tabBusinessAddress, &tabPostalAddress, &tabHomeAddress};
  const char* names[] = {"tabDetails", "tabBusinessAddress", "tabPostalAddress", "tabHomeAddress"};
  for (int i = 0; i < 4; ++i) {
    auto* sheet = new ui::TVnTabSheet(this);
    sheet->SetName(names[i]);
    sheet->SetPageControl(pagScreens);
    sheet->SetCaption(kMappingTabs[i]);
    *sheets[i] = sheet;
  }
  pnlFixedNote = new ui::TVnPanel(this);
  pnlFixedNote->SetName("pnlFixedNote");
  pnlFixedNote->SetParent(tabDetails);
  pnlFixedNote->SetCaption("The settings on this page are fixed and cannot be changed.");
  pnlFixedNote->SetBounds(8, 140, 470, 30);
  int row_of_tab[4] = {0, 0, 0, 0};
  for (const TMappingEntry& e : kMappingEntries) {
    gui::TWinControl* sheet = *sheets[e.Tab];
    const int row = row_of_tab[e.Tab]++;
    const int left = row < 6 ? 8 : 250;
    const int top = 8 + (row % 6) * 27;
    auto* label = new ui::TVnLabel(this);
    label->SetParent(sheet);
    label->SetCaption(e.Label);
    label->SetBounds(left, top + 3, 80, 16);
    auto* combo = new ui::TVnComboBox(this);
    combo->SetName(e.Combo);
    combo->SetParent(sheet);
    combo->SetStyle(e.Editable ? gui::csDropDown : gui::csDropDownList);
    combo->SetBounds(left + 82, top, 150, 21);
    for (const char* item : MappingItems(e)) combo->Items()->Add(item);
    FitDropDownToItems(combo);
    combo->SetItemIndex(e.Initial);
    combo->SetEnabled(!e.Fixed);
    this->*e.Member = combo;
  }
  pagScreens->SetActivePage(tabDetails);
}

std::string TfrmMain::MappedColumn(ui::TVnComboBox* combo) {
  int index = combo->ItemIndex();
  if (index < 0 && combo->Style() != gui::csDropDownList) {
    const std::string text = combo->Text();
    for (int i = 0; i < combo->Items()->Count() && index < 0; ++i)
      if (rtl::SameText(combo->Items()->Get(i), text)) index = i;
  }
  return index >= 0 && index < combo->Items()->Count() ? combo->Items()->Get(index) : std::string();
}

void TfrmMain::LoadFieldMapping() {
  if (mapping_loaded_) return;
  PointStoreAtMappingFile(*OutlookSettings);
  for (const TMappingEntry& e : kMappingEntries) {
    if (e.Key == nullptr) continue;
    ui::TVnComboBox* combo = this->*e.Member;
    const int index = OutlookSettings->ReadInteger("OutlookSettings", e.Key, e.KeyDefault);
    combo->SetItemIndex(index >= 0 && index < combo->Items()->Count() ? index : -1);
  }
  chkPrivate->SetChecked(OutlookSettings->ReadBool("ImportOptions", "Private", false));
  chkUpdateable->SetChecked(OutlookSettings->ReadBool("ImportOptions", "Updateable", false));
  chkAddOnly->SetChecked(OutlookSettings->ReadBool("ImportOptions", "AddOnly", false));
  mapping_loaded_ = true;
}

void TfrmMain::SaveFieldMapping() {
  if (!mapping_loaded_) return;
  PointStoreAtMappingFile(*OutlookSettings);
  for (const TMappingEntry& e : kMappingEntries) {
    if (e.Key == nullptr) continue;
    ui::TVnComboBox* combo = this->*e.Member;
    int index = combo->ItemIndex();
    if (index < 0) {
      // Typed text that names an item counts as that item.
      const std::string column = MappedColumn(combo);
      for (int i = 0; i < combo->Items()->Count() && !column.empty(); ++i)
        if (combo->Items()->Get(i) == column) index = i;
    }
    OutlookSettings->WriteInteger("OutlookSettings", e.Key, index);
  }
  OutlookSettings->WriteBool("ImportOptions", "Private", chkPrivate->Checked());
  OutlookSettings->WriteBool("ImportOptions", "Updateable", chkUpdateable->Checked());
  OutlookSettings->WriteBool("ImportOptions", "AddOnly", chkAddOnly->Checked());
}

}  // namespace app
