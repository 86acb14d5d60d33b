/*
 * Builds the wizard window, moves it from page to page and decides when it may close. The
 * constructor creates the shared controls and one sheet for each row of a page table, then lets
 * the Build methods fill the working pages. Next and Previous look up the active sheet in that
 * table and run its neighbour's show step, so headings, button states and entry work are renewed
 * on each visit. A close during busy work is refused at first: FormCloseQuery sets two flags, the
 * loop sees one through StopRequested, and CloseIfAsked acts on the other once the work is over.
 */
#include "app/main_form.h"

#include <iterator>

#include "app/about_form.h"
#include "app/connection_settings.h"
#include "app/wizard_pictures.h"
#include "app/wizard_state.h"
#include "app/work_data_module.h"
#include "platform/gui/application.h"
#include "platform/gui/message_box.h"

#include "ui/edit.h"
#include "ui/check_list.h"

namespace app {

namespace {

constexpr const char* kIntroText =
    "Welcome to the <B>Ferrovane</B> wizard for Larkspan.  Using this wizard, you will be able "
    "to import your Outlook contacts into your Larkspan Address Book.<BR><BR>For the wizard to "
    "work correctly, it needs to be located in the same folder as Larkspan.<BR><BR>Click "
    "<B>Next </B>to get started.";
constexpr const char* kFinishText =
    "Importing of Outlook contacts into the Larkspan Address Book has been completed.<BR><BR>"
    "Click the <B>Finish </B>button to close this wizard.";

// The wizard's pages in order: sheet, its name and caption, and its show step.
struct TWizardPage {
  // A pointer to a member, not to a sheet: the table is a compile-time constant, so each form
  // applies it to itself with this->*.
  ui::TPnTabSheet* TfrmMain::*Sheet;
  const char* Name;
  const char* Caption;
  void (TfrmMain::*Show)();
};
// Row order is the order of Next and Previous and also the order in which the sheets are created.
constexpr TWizardPage kPages[] = {
    {&TfrmMain::tabIntro, "tabIntro", "Intro", &TfrmMain::ShowIntroPage},
    {&TfrmMain::tabLogin, "tabLogin", "Login", &TfrmMain::ShowLoginPage},
    {&TfrmMain::tabFerrovane, "tabFerrovane", "Ferrovane", &TfrmMain::ShowOutlookPage},
    {&TfrmMain::tabSelectContacts, "tabSelectContacts", "Select Contacts",
     &TfrmMain::ShowSelectContactsPage},
    {&TfrmMain::tabDataMapping, "tabDataMapping", "Data Mapping", &TfrmMain::ShowMappingPage},
    {&TfrmMain::tabAddressBookImport, "tabAddressBookImport", "Address Book Import",
     &TfrmMain::ShowImportPage},
    {&TfrmMain::tabFinish, "tabFinish", "Finish", &TfrmMain::ShowFinishPage},
};
// Signed, because ShowNeighbourPage compares it with an index that can be -1.
constexpr int kPageCount = static_cast<int>(std::size(kPages));

// The size is a width for a left panel and a height otherwise; the alignment stretches the other
// dimension. Callers that want an edge line set the border afterwards.
ui::TVnPanel* WhitePanel(gui::TForm* form, gui::TAlign align, int size) {
  auto* panel = new ui::TVnPanel(form);
  panel->SetParent(form);
  panel->SetAlign(align);
  if (align == gui::alLeft) panel->SetWidth(size);
  else panel->SetHeight(size);
  panel->SetColor(gui::clWhite);
  panel->SetBorderOuter(ui::fsNone);
  return panel;
}

}  // namespace

// The order of the steps matters: a panel must exist before the buttons placed on it, the notebook
// before its sheets, and the sheets before the Build methods that fill them. The form owns the
// components, so the destructor deletes none of them.
TfrmMain::TfrmMain(rtl::TComponent* owner) : gui::TForm(owner) {
  frmMain = this;
  SetName("frmMain");
  SetCaption("Ferrovane for Larkspan");
  SetBorderStyle(gui::bsSingleForm);
  SetPosition(gui::poScreenCenter);
  SetParentColor(false);
  SetColor(gui::clWhite);
  Font()->SetName("MS Sans Serif");
  Font()->SetSize(8);
  SetClientWidth(682);
  SetClientHeight(407);

  IniSettings = new ui::TVnRegIniFile(this);
  IniSettings->SetName("IniSettings");
  OutlookSettings = new ui::TVnRegIniFile(this);
  OutlookSettings->SetName("OutlookSettings");
  CS = CreateWizardLogger(this);
  Outlook = new ox::TOxOutlook(this);
  Outlook->SetName("Outlook");
  Outlook->SetVersion("1.64");
  Outlook->SetNewSession(false);
  Outlook->SetShowLoginDialog(false);

  pnlHeader = WhitePanel(this, gui::alTop, 65);
  pnlHeader->SetName("pnlHeader");
  pnlHeader->SetBorderOuter(ui::fsGroove);
  // Only the bottom edge is drawn, as a line between header and page; the button bar does the same
  // with its top edge.
  pnlHeader->SetBorderSides(ui::SideOf(ui::sdBottom));
  lblHeading = new ui::TVnLabel(this);
  lblHeading->SetName("lblHeading");
  lblHeading->SetParent(pnlHeader);
  lblHeading->Font()->SetName("Arial");
  lblHeading->Font()->SetHeight(-13);
  lblHeading->Font()->SetStyle(gui::fsBold);
  lblHeading->SetBounds(16, 10, 300, 16);
  lblSubHeading = new ui::TVnLabel(this);
  lblSubHeading->SetName("lblSubHeading");
  lblSubHeading->SetParent(pnlHeader);
  // Keeps the box at 601 by 28, so a longer sub-heading wraps inside the header instead of
  // widening the label.
  lblSubHeading->SetAutoSize(false);
  lblSubHeading->SetWordWrap(true);
  lblSubHeading->SetBounds(24, 30, 601, 28);
  imgInfo = new ui::TPnGlyph(this);
  imgInfo->SetName("imgInfo");
  imgInfo->SetParent(pnlHeader);
  imgInfo->SetTransparent(true);
  imgInfo->SetGlyph(MakeWizardPicture(48).get());
  // 682 is the client width set above: 682 - 48 - 10 = 624 leaves 10 pixels at the right. Change
  // both together.
  imgInfo->SetBounds(682 - 48 - 10, 8, 48, 48);

  pnlButtons = WhitePanel(this, gui::alBottom, 38);
  pnlButtons->SetName("pnlButtons");
  pnlButtons->SetBorderOuter(ui::fsGroove);
  pnlButtons->SetBorderSides(ui::SideOf(ui::sdTop));
  // The row runs from 8 to 599 + 75 = 674, which leaves 8 pixels free at either end of the 682.
  btnAbout = AddButton("btnAbout", "About", 8, 75, wbgAbout);
  btnPrevious = AddButton("btnPrevious", "Previous", 358, 75, wbgPrevious);
  btnNext = AddButton("btnNext", "Next", 437, 75, wbgNext);
  btnCancel = AddButton("btnCancel", "Cancel", 520, 75, wbgCancel);
  btnFinish = AddButton("btnFinish", "Finish", 599, 75, wbgFinish);
  btnAbout->OnClick = [this](gui::TObject*) { btnAboutClick(); };
  btnPrevious->OnClick = [this](gui::TObject*) { btnPreviousClick(); };
  btnNext->OnClick = [this](gui::TObject*) { btnNextClick(); };
  btnCancel->OnClick = [this](gui::TObject*) { btnCancelClick(); };
  btnFinish->OnClick = [this](gui::TObject*) { btnFinishClick(); };

  pnlLeft = WhitePanel(this, gui::alLeft, 145);
  pnlLeft->SetName("pnlLeft");
  imgWizard = new ui::TPnGlyph(this);
  imgWizard->SetName("imgWizard");
  imgWizard->SetParent(pnlLeft);
  imgWizard->SetColor(gui::clWhite);
  imgWizard->SetGlyph(MakeWizardPicture(96).get());
  imgWizard->SetBounds(24, 16, 96, 96);

  nbWizard = new ui::TPnNotebook(this);
  nbWizard->SetName("nbWizard");
  nbWizard->SetParent(this);
  // Takes what the bands leave: 682 - 145 = 537 wide and 407 - 65 - 38 = 304 high. Page texts and
  // memos, 500 wide from 16, end at 516 and fit.
  nbWizard->SetAlign(gui::alClient);
  nbWizard->SetColor(gui::clWhite);
  for (const TWizardPage& page : kPages) this->*page.Sheet = AddPage(page.Name, page.Caption);

  lblIntro = new ui::TMarkupLabel(this);
  lblIntro->SetName("lblIntro");
  lblIntro->SetParent(tabIntro);
  lblIntro->SetColor(gui::clWhite);
  lblIntro->SetBounds(16, 16, 500, 200);
  lblIntro->SetHTMLText(kIntroText);
  lblFinish = new ui::TMarkupLabel(this);
  lblFinish->SetName("lblFinish");
  lblFinish->SetParent(tabFinish);
  lblFinish->SetColor(gui::clWhite);
  lblFinish->SetBounds(16, 16, 500, 200);
  lblFinish->SetHTMLText(kFinishText);

  BuildLoginPage();
  BuildDownloadPage();
  BuildSelectContactsPage();
  BuildMappingPage();
  BuildImportPage();

  OnActivate = [this](gui::TObject*) { FormActivate(); };
  // The flag goes on by reference, which is how FormCloseQuery can refuse the close.
  OnCloseQuery = [this](gui::TObject*, bool& can_close) { FormCloseQuery(can_close); };
  OnClose = [this](gui::TObject*, gui::TCloseAction&) { FormClose(); };
  OnDestroy = [this](gui::TObject*) { FormDestroy(); };
}

TfrmMain::~TfrmMain() {
  // A form created later takes over the global, and destroying the older one must not clear it.
  if (frmMain == this) frmMain = nullptr;
}

ui::TPnTabSheet* TfrmMain::AddPage(const char* name, const char* caption) {
  auto* page = new ui::TPnTabSheet(this);
  page->SetName(name);
  page->SetCaption(caption);
  page->SetNotebook(nbWizard);
  page->SetParentColor(false);
  page->SetColor(gui::clWhite);
  return page;
}

ui::TVnBitBtn* TfrmMain::AddButton(const char* name, const char* caption, int left, int width,
                                   TWizardButtonGlyph glyph) {
  auto* button = new ui::TVnBitBtn(this);
  button->SetGlyph(MakeButtonGlyph(glyph).get());
  // The bitmap holds two pictures side by side, the second for the disabled state.
  button->SetNumGlyphs(2);
  button->SetName(name);
  button->SetParent(pnlButtons);
  button->SetCaption(caption);
  button->SetBounds(left, 7, width, 25);
  return button;
}

// Sets no click handler; the page that asks for the button has to assign one.
ui::TVnButton* TfrmMain::AddPageButton(gui::TWinControl* page, const char* name, const char* caption, int left,
                                       int top, int width) {
  auto* button = new ui::TVnButton(this);
  button->SetName(name);
  button->SetParent(page);
  button->SetCaption(caption);
  button->SetBounds(left, top, width, 25);
  return button;
}

ui::TMarkupLabel* TfrmMain::AddPageText(gui::TWinControl* page, const char* name, const char* text, int height) {
  auto* label = new ui::TMarkupLabel(this);
  label->SetName(name);
  label->SetParent(page);
  label->SetColor(gui::clWhite);
  label->SetBounds(16, 12, 500, height);
  label->SetHTMLText(text);
  return label;
}

// Shares left edge and width with AddPageText, whose label ends at 12 plus its height; the top
// passed here must lie below that.
ui::TVnMemo* TfrmMain::AddPageMemo(gui::TWinControl* page, const char* name, int top, int height) {
  auto* memo = new ui::TVnMemo(this);
  memo->SetName(name);
  memo->SetParent(page);
  memo->SetReadOnly(true);
  memo->SetScrollBars(gui::ssVertical);
  memo->SetBounds(16, top, 500, height);
  return memo;
}

// Repaints at once, because a long loop does not return to the message loop after each line.
void TfrmMain::AddMemoLine(ui::TVnMemo* memo, const std::string& line) {
  memo->Lines()->Add(line);
  memo->Repaint();
}

// Handling the waiting messages is what lets a click on Cancel or the close box arrive during a
// loop. FormCloseQuery may run inside this call, so the flag is read afterwards; read before, the
// stop would come one item late.
bool TfrmMain::StopRequested() {
  gui::Application()->ProcessMessages();
  return stop_requested_;
}

void TfrmMain::CloseIfAsked() {
  if (!close_when_idle_) return;
  // Cleared before closing: if the window stayed open with it set, btnCancelClick would return at
  // once on each click. The busy state must have ended by now, or FormCloseQuery would refuse
  // again.
  close_when_idle_ = false;
  Close();
}

void TfrmMain::ShowPage(ui::TPnTabSheet* page, const char* heading, const char* sub_heading) {
  nbWizard->SetActivePage(page);
  lblHeading->SetCaption(heading);
  lblSubHeading->SetCaption(sub_heading);
}

void TfrmMain::ShowIntroPage() {
  ShowPage(tabIntro, "Introduction", "Welcome to the Ferrovane wizard.");
  btnPrevious->SetEnabled(false);
  btnNext->SetEnabled(true);
  btnFinish->SetEnabled(false);
  // Asked first because focusing a hidden or disabled control is an error in VCL-style forms.
  if (btnNext->CanFocus()) btnNext->SetFocus();
}

void TfrmMain::ShowLoginPage() {
  ShowPage(tabLogin, "Login", "Connect and login to your Larkspan system.");
  btnPrevious->SetEnabled(true);
  // Shut on the first visit, since FormActivate cleared the login; open when the user comes back
  // after logging in.
  btnNext->SetEnabled(Wizard().LoggedIn);
  btnFinish->SetEnabled(false);
  // Entry step: the settings file beside the program, else the login stays off.
  if (SettingsFileExists()) {
    // Read on each entry, so an edited file counts after Previous and Next.
    ReadConnectionSettings(*IniSettings, Wizard().Connection);
    if (edtUsername->CanFocus()) edtUsername->SetFocus();
  } else {
    btnLogin->SetEnabled(false);
    // The folder it was looked for in, which is not always the one the
    // user started the program from.
    gui::MessageDlg(std::string(kNoSettingsFile) + "\n\nFolder searched: " + Wizard().ProgramFolder, gui::mtError,
                    gui::mbOK, 0);
  }
}

void TfrmMain::ShowOutlookPage() {
  ShowPage(tabFerrovane, "Retrieve Outlook Contacts", "Download contacts from Outlook.");
  // No download is required to go on. Previous and Finish keep the states the login step gave
  // them, on and off.
  btnNext->SetEnabled(true);
}

void TfrmMain::ShowSelectContactsPage() {
  ShowPage(tabSelectContacts, "Select Outlook Contacts",
           "Select Outlook contacts to import into Larkspan.");
  // The list is filled before the Next rule is applied to the page.
  LoadContactList();
  ApplySelectContactsNextRule(true);
}

void TfrmMain::ShowMappingPage() {
  ShowPage(tabDataMapping, "Field Mapping",
           "Map Outlook contact fields to Larkspan Address Book fields.");
  LoadFieldMapping();
}

void TfrmMain::ShowImportPage() {
  ShowPage(tabAddressBookImport, "Import Selected Outlook Contacts",
           "Import selected Outlook contacts into the Larkspan Address Book.");
  // The disabled button is what holds the user here; ShowNeighbourPage does not check it.
  btnNext->SetEnabled(false);
  btnFinish->SetEnabled(false);
}

void TfrmMain::ShowFinishPage() {
  ShowPage(tabFinish, "Finished", "Outlook contact importing has been completed.");
  btnPrevious->SetEnabled(false);
  btnNext->SetEnabled(false);
  btnFinish->SetEnabled(true);
}

// Activation comes again whenever the window regains focus, for instance after the About box.
// Without the guard that would drop the login and jump back to the introduction.
void TfrmMain::FormActivate() {
  if (activated_) return;
  // Set before the work below, so an activation caused by a message box during it does nothing.
  activated_ = true;
  Wizard().LoggedIn = false;
  ShowIntroPage();
  if (dmWizard != nullptr) dmWizard->OpenWorkDatabase();
}

// From the login page, index 1, +1 runs the step at 2, the Outlook page. From the first page -1
// gives -1, and from the last, 6, +1 gives 7: both are out of range and nothing happens.
void TfrmMain::ShowNeighbourPage(int step) {
  ui::TPnTabSheet* active = nbWizard->ActivePage();
  for (int i = 0; i < kPageCount; ++i) {
    if (this->*kPages[i].Sheet != active) continue;
    const int next = i + step;
    if (next >= 0 && next < kPageCount) (this->*kPages[next].Show)();
    return;
  }
}

void TfrmMain::btnNextClick() { ShowNeighbourPage(+1); }

void TfrmMain::btnPreviousClick() { ShowNeighbourPage(-1); }

void TfrmMain::btnCancelClick() {
  if (close_when_idle_) return;  // a close is under way already
  if (gui::MessageDlg(kCancelQuestion, gui::mtConfirmation, gui::mbYes | gui::mbNo, 0) != gui::mrYes) return;
  // Holds only while Close runs, and tells FormCloseQuery that the question has been answered.
  cancel_confirmed_ = true;
  try {
    Close();
  } catch (...) {
    // Reset on this path too, or a later close during busy work would stop it without asking.
    cancel_confirmed_ = false;
    throw;
  }
  cancel_confirmed_ = false;
}

void TfrmMain::btnFinishClick() { Close(); }

// The dialog is freed as soon as it closes, also after an exception; left to its owner, one more
// would pile up with each click until the main window goes.
void TfrmMain::btnAboutClick() {
  auto* about = new TfrmAbout(this);
  try {
    about->ShowModal();
  } catch (...) {
    rtl::TComponent::Free(about);
    throw;
  }
  rtl::TComponent::Free(about);
}

void TfrmMain::FormCloseQuery(bool& can_close) {
  if (!busy_) return;
  // A long loop runs: it stops after its current item, then the window
  // closes.  The close box asks first, as Cancel does; No lets it go on.
  can_close = false;
  // A stop is already pending, so a further attempt is refused without a second question.
  if (close_when_idle_) return;
  if (!cancel_confirmed_ &&
      gui::MessageDlg(kCancelQuestion, gui::mtConfirmation, gui::mbYes | gui::mbNo, 0) != gui::mrYes)
    return;
  // The first flag ends the loop at its next StopRequested call; the second outlives the loop and
  // makes CloseIfAsked repeat the close refused here.
  stop_requested_ = true;
  close_when_idle_ = true;
}

// Runs once a close is accepted, while the mapping combo boxes still exist to be read.
void TfrmMain::FormClose() { SaveFieldMapping(); }

// Runs before the form's controls are freed, so the contact list is still there to clear.
void TfrmMain::FormDestroy() { ClearContactList(); }

}  // namespace app
