// TfrmMain: the wizard window.  Seven pages in a tab-less notebook, a header
// with the page's heading and sub-heading, a white band on the left and a
// button bar (About, Previous, Next, Cancel, Finish).  Next and Previous run the
// show step of the following or preceding page; each show step activates its
// sheet, writes the headings, sets Previous, Next and Finish as its page wants
// and runs the page's entry step; the page table gives the order.  The first
// activation clears the login, shows the introduction and opens the work
// database through the opener the window was handed.  Cancel asks before closing;
// Finish and the close box close at once, and closing saves the field mapping.
//
// The pages' own content (login, download, contact list, mapping, import) is
// added by the subsystems that provide it; the contact-selection page reads
// its entries through the IContactSelection seam.
#pragma once

#include <memory>
#include <string>

#include "app/wizard_log.h"
#include "app/wizard_pictures.h"
#include "app/work_database.h"
#include "platform/gui/form.h"
#include "ui/button.h"
#include "ui/glyph.h"
#include "ui/label.h"
#include "ui/markup_label.h"
#include "ui/notebook.h"
#include "ui/panel.h"
#include "ui/reg_ini_file.h"

namespace app {

// What the contact-selection page knows of its check list.
class IContactSelection {
 public:
  virtual ~IContactSelection() = default;
  virtual int Count() const = 0;
  virtual int CheckedCount() const = 0;
  // Fills the list from the work table (the page's entry step).
  virtual void Load() {}
  virtual void Clear() {}
};

class TfrmMain : public gui::TForm {
 public:
  explicit TfrmMain(rtl::TComponent* owner);
  ~TfrmMain() override;
  std::string ClassName() const override { return "TfrmMain"; }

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
  // The Next rule of the contact-selection page.
  void ApplySelectContactsNextRule(bool in_show_step);
  void SaveFieldMapping();
  void ClearContactList();

  void SetContactSelection(std::unique_ptr<IContactSelection> selection);
  // Run at the first activation; set before the window is shown.
  void SetWorkDatabaseOpener(TWorkDatabaseOpener opener) { open_work_database_ = std::move(opener); }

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
  beacon::TBeaconLogger* CS = nullptr;  // stored disabled

  bool FirstActivationDone() const { return activated_; }

 private:
  ui::TPnTabSheet* AddPage(const char* name, const char* caption);
  ui::TVnBitBtn* AddButton(const char* name, const char* caption, int left, int width, TWizardButtonGlyph glyph);
  void ShowPage(ui::TPnTabSheet* page, const char* heading, const char* sub_heading);
  // Runs the show step of the page step entries after (+1) or before (-1) the
  // active one, when there is such a page.
  void ShowNeighbourPage(int step);

  bool activated_ = false;
  std::unique_ptr<IContactSelection> contacts_;
  TWorkDatabaseOpener open_work_database_;
};

}  // namespace app
