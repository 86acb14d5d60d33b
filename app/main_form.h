// TfrmMain: the wizard window.  Seven pages in a tab-less notebook, a header
// with the page's heading and sub-heading, a white band on the left and a
// button bar (About, Previous, Next, Cancel, Finish).  Next and Previous run the
// show step of the following or preceding page; each show step activates its
// sheet, writes the headings, sets Previous, Next and Finish as its page wants
// and runs the page's entry step; the page table gives the order.  The first
// activation clears the login, shows the introduction and opens the work
// database (dmWizard).  Cancel asks before closing; Finish and the close box
// close at once, except while a long loop runs: then the close box asks as
// Cancel does.  Closing saves the field mapping when this run loaded it.
//
// The pages' own work lives in one file each: login_page.cpp,
// download_page.cpp, select_contacts_page.cpp, mapping_page.cpp and
// import_page.cpp.  The three long loops (download, list load, import) run as
// busy work (busy_work.h): while one runs, its page's buttons, Previous, Next
// and Finish are off and no second one starts; closing the window then asks
// (once), stops the loop after its current item and closes when it has ended.
// The login's wait on a server runs aside (run_aside.h) as busy work too.
#pragma once

#include <memory>
#include <string>

#include <vector>

#include "app/wizard_log.h"
#include "app/wizard_pictures.h"
#include "outlook/ox_outlook.h"
#include "platform/gui/form.h"
#include "ui/button.h"
#include "ui/glyph.h"
#include "ui/label.h"
#include "ui/markup_label.h"
#include "ui/notebook.h"
#include "ui/panel.h"
#include "ui/reg_ini_file.h"

// The pages' controls are only pointed to here; each page's file includes
// what it uses (the edit and the page control cannot share a file).
namespace ui {
class TVnCheckBox;
class TVnCheckList;
class TVnComboBox;
class TVnEdit;
class TVnKeyStatus;
class TVnMemo;
class TVnPageControl;
class TVnProgressBar;
class TVnTabSheet;
}  // namespace ui

namespace app {

class TfrmMain : public gui::TForm {
 public:
  explicit TfrmMain(rtl::TComponent* owner);
  ~TfrmMain() override;
  std::string ClassName() const override { return "TfrmMain"; }

  static constexpr const char* kNoSettingsFile =
      "Unable to locate LARKSPAN.INI in the current folder!\nThis wizard must be located in the same folder as\n"
      "Larkspan!";
  static constexpr const char* kCancelQuestion =
      "Importing has not been completed, are you sure you want to cancel?";

  // The show steps.
  void ShowIntroPage();
  void ShowLoginPage();
  void ShowOutlookPage();
  void ShowSelectContactsPage();
  void ShowMappingPage();
  void ShowImportPage();
  void ShowFinishPage();

  // Event handlers.
  void FormActivate();
  void btnNextClick();
  void btnPreviousClick();
  void btnCancelClick();
  void btnFinishClick();
  void btnAboutClick();
  void FormClose();
  void FormDestroy();
  void FormCloseQuery(bool& can_close);

  // Login page (login_page.cpp).
  void btnLoginClick();
  bool CheckUserLogin(const std::string& user_name, const std::string& password, std::string& message);

  // Download page (download_page.cpp).
  void btnDownloadFromOutlookClick();
  void DownloadOutlookContacts();
  // Why the stand-in Outlook could not be registered ("" when it was): added
  // to the message of a failed connection.
  void SetOutlookSourceProblem(std::string problem) { outlook_source_problem_ = std::move(problem); }

  // Selection page (select_contacts_page.cpp).
  void LoadContactList();
  void ClearContactList();
  void btnCheckAllClick();
  void btnUncheckAllClick();
  void lstContactsChange();
  // The Next rule of the contact-selection page.
  void ApplySelectContactsNextRule(bool in_show_step);

  // Mapping page and mapping file (mapping_page.cpp).
  void LoadFieldMapping();
  void SaveFieldMapping();
  // The ImportData column a mapping combo box names ("" for the empty item or
  // no selection); an edit-style box whose text equals an item ignoring case
  // selects that item.
  static std::string MappedColumn(ui::TVnComboBox* combo);

  // Import page (import_page.cpp).
  void btnImportDataClick();
  void ImportSelectedContacts();

  ui::TPnNotebook* nbWizard = nullptr;
  ui::TPnTabSheet* tabIntro = nullptr;
  ui::TPnTabSheet* tabLogin = nullptr;
  ui::TPnTabSheet* tabFerrovane = nullptr;
  ui::TPnTabSheet* tabSelectContacts = nullptr;
  ui::TPnTabSheet* tabDataMapping = nullptr;
  ui::TPnTabSheet* tabAddressBookImport = nullptr;
  ui::TPnTabSheet* tabFinish = nullptr;
  ui::TVnPanel* pnlHeader = nullptr;
  ui::TVnPanel* pnlLeft = nullptr;
  ui::TVnPanel* pnlButtons = nullptr;
  ui::TVnLabel* lblHeading = nullptr;
  ui::TVnLabel* lblSubHeading = nullptr;
  ui::TPnGlyph* imgInfo = nullptr;
  ui::TPnGlyph* imgWizard = nullptr;
  ui::TMarkupLabel* lblIntro = nullptr;
  ui::TMarkupLabel* lblFinish = nullptr;
  ui::TVnBitBtn* btnAbout = nullptr;
  ui::TVnBitBtn* btnPrevious = nullptr;
  ui::TVnBitBtn* btnNext = nullptr;
  ui::TVnBitBtn* btnCancel = nullptr;
  ui::TVnBitBtn* btnFinish = nullptr;
  ui::TVnRegIniFile* IniSettings = nullptr;
  ui::TVnRegIniFile* OutlookSettings = nullptr;
  ox::TOxOutlook* Outlook = nullptr;
  beacon::TBeaconLogger* CS = nullptr;  // stored disabled

  // Login page.
  ui::TMarkupLabel* lblLoginIntro = nullptr;
  ui::TVnLabel* lblUsername = nullptr;
  ui::TVnLabel* lblPassword = nullptr;
  ui::TVnEdit* edtUsername = nullptr;
  ui::TVnEdit* edtPassword = nullptr;
  ui::TVnButton* btnLogin = nullptr;
  ui::TVnKeyStatus* stsCapsLock = nullptr;
  ui::TMarkupLabel* lblLoginStatus = nullptr;

  // Download page.
  ui::TMarkupLabel* lblDownloadIntro = nullptr;
  ui::TVnButton* btnDownloadFromOutlook = nullptr;
  ui::TVnMemo* mmoContacts = nullptr;
  ui::TVnProgressBar* barProgress = nullptr;

  // Selection page.
  ui::TMarkupLabel* lblSelectIntro = nullptr;
  ui::TVnCheckList* lstContacts = nullptr;
  ui::TVnPanel* pnlLoadContacts = nullptr;
  ui::TVnButton* btnCheckAll = nullptr;
  ui::TVnButton* btnUncheckAll = nullptr;

  // Mapping page: the page control, its four sheets and the 34 combo boxes.
  ui::TMarkupLabel* lblMappingIntro = nullptr;
  ui::TVnPageControl* pagScreens = nullptr;
  ui::TVnTabSheet* tabDetails = nullptr;
  ui::TVnTabSheet* tabBusinessAddress = nullptr;
  ui::TVnTabSheet* tabPostalAddress = nullptr;
  ui::TVnTabSheet* tabHomeAddress = nullptr;
  ui::TVnPanel* pnlFixedNote = nullptr;
  ui::TVnComboBox *comTitle = nullptr, *comName = nullptr, *comPosition = nullptr, *comCompany = nullptr;
  ui::TVnComboBox *comAddress1 = nullptr, *comAddress2 = nullptr, *comCity = nullptr, *comState = nullptr,
                  *comPostalCode = nullptr, *comCountry = nullptr, *comTelephone = nullptr,
                  *comAltPhone = nullptr, *comFax = nullptr, *comMobile = nullptr, *comEmail = nullptr,
                  *comWebSite = nullptr;
  ui::TVnComboBox *comPostalAddress1 = nullptr, *comPostalAddress2 = nullptr, *comPostalCity = nullptr,
                  *comPostalState = nullptr, *comPostalPostcode = nullptr, *comPostalCountry = nullptr;
  ui::TVnComboBox *comHomeAddress1 = nullptr, *comHomeAddress2 = nullptr, *comHomeCity = nullptr,
                  *comHomeState = nullptr, *comHomePostcode = nullptr, *comHomeCountry = nullptr,
                  *comHomeTelephone = nullptr, *comHomeAltPhone = nullptr, *comHomeFax = nullptr,
                  *comHomeMobile = nullptr, *comHomeEmail = nullptr, *comHomeWeb = nullptr;

  // Import page.
  ui::TMarkupLabel* lblImportIntro = nullptr;
  ui::TVnCheckBox* chkPrivate = nullptr;
  ui::TVnCheckBox* chkUpdateable = nullptr;
  ui::TVnCheckBox* chkAddOnly = nullptr;
  ui::TVnButton* btnImportData = nullptr;
  ui::TVnMemo* mmoImport = nullptr;
  ui::TVnProgressBar* barImport = nullptr;

  bool FirstActivationDone() const { return activated_; }
  // Whether one of the long loops runs.
  bool Busy() const { return busy_; }
  bool FieldMappingLoaded() const { return mapping_loaded_; }

 private:
  ui::TPnTabSheet* AddPage(const char* name, const char* caption);
  ui::TVnBitBtn* AddButton(const char* name, const char* caption, int left, int width, TWizardButtonGlyph glyph);
  void ShowPage(ui::TPnTabSheet* page, const char* heading, const char* sub_heading);
  // Runs the show step of the page step entries after (+1) or before (-1) the
  // active one, when there is such a page.
  void ShowNeighbourPage(int step);
  void BuildLoginPage();
  void BuildDownloadPage();
  void BuildSelectContactsPage();
  void BuildMappingPage();
  void BuildImportPage();
  ui::TVnButton* AddPageButton(gui::TWinControl* page, const char* name, const char* caption, int left, int top,
                               int width);
  ui::TMarkupLabel* AddPageText(gui::TWinControl* page, const char* name, const char* text, int height);
  ui::TVnMemo* AddPageMemo(gui::TWinControl* page, const char* name, int top, int height);
  void AddMemoLine(ui::TVnMemo* memo, const std::string& line);
  // Reports the busy loop's stop, if one was asked for: answers true when
  // the loop is to end now.
  bool StopRequested();
  // Carries out a close that came while the window was busy.
  void CloseIfAsked();

  friend class TBusyWork;
  bool activated_ = false;
  bool busy_ = false;
  bool stop_requested_ = false;
  bool close_when_idle_ = false;
  // Cancel has asked already: the close it makes does not ask again.
  bool cancel_confirmed_ = false;
  bool mapping_loaded_ = false;
  // A download since the list was filled: the list reloads without asking.
  bool contact_list_stale_ = false;
  std::string outlook_source_problem_;
};

}  // namespace app
