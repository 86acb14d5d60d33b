// TfrmAbout: the About box.  The program's name, "Version " with the short form
// of the program file's FileVersion (major, a dot, the minor number with at
// least two digits), and where to get support, with an e-mail and a web link.
// OK closes it.
#pragma once

#include "platform/gui/form.h"
#include "ui/button.h"
#include "ui/glyph.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "ui/version_info.h"

namespace app {

class TfrmAbout : public gui::TForm {
 public:
  explicit TfrmAbout(rtl::TComponent* owner);
  std::string ClassName() const override { return "TfrmAbout"; }

  void FormActivate();
  void btnOkClick();

  ui::TVnPanel* pnlTop = nullptr;
  ui::TVnPanel* pnlBottom = nullptr;
  ui::TPnGlyph* imgLogo = nullptr;
  ui::TVnLabel* lblProduct = nullptr;
  ui::TVnLabel* lblVersion = nullptr;
  ui::TVnLabel* lblSupport = nullptr;
  ui::TVnLabel* lblEmail = nullptr;
  ui::TVnURLLabel* lnkEmail = nullptr;
  ui::TVnLabel* lblWebsite = nullptr;
  ui::TVnURLLabel* lnkWebsite = nullptr;
  ui::TVnButton* btnOk = nullptr;
  ui::TVnVersionInfo* VersionInfo = nullptr;
};

}  // namespace app
