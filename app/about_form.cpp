/*
 * Builds the About box in code: the constructor creates the controls, places them and connects two
 * events. The button and the two panels share out the client area by alignment, and the picture
 * and labels sit inside the panels. The version label starts with a bare caption, and activation
 * of the form fills in the number read through VersionInfo. A click on the button closes the form.
 */
#include "app/about_form.h"

#include "app/version_text.h"
#include "app/wizard_pictures.h"

namespace app {

TfrmAbout::TfrmAbout(rtl::TComponent* owner) : gui::TForm(owner) {
  SetName("frmAbout");
  SetCaption("About");
  SetBorderStyle(gui::bsDialog);
  SetPosition(gui::poScreenCenter);
  SetParentColor(false);
  SetColor(gui::clWhite);
  Font()->SetName("MS Sans Serif");
  Font()->SetSize(8);
  SetClientWidth(370);
  SetClientHeight(249);

  // Only a source of data for FormActivate, so unlike the controls below it gets no parent.
  VersionInfo = new ui::TVnVersionInfo(this);
  VersionInfo->SetName("VersionInfo");

  btnOk = new ui::TVnButton(this);
  btnOk->SetName("btnOk");
  btnOk->SetParent(this);
  btnOk->SetCaption("OK");
  btnOk->SetAlign(gui::alBottom);
  btnOk->SetHeight(25);
  btnOk->SetDefault(true);
  btnOk->SetCancel(true);  // Escape closes the box too
  btnOk->OnClick = [this](gui::TObject*) { btnOkClick(); };

  pnlTop = new ui::TVnPanel(this);
  pnlTop->SetName("pnlTop");
  pnlTop->SetParent(this);
  pnlTop->SetAlign(gui::alTop);
  pnlTop->SetHeight(130);
  pnlTop->SetColor(gui::clWhite);
  pnlTop->SetBorderOuter(ui::fsLowered);
  pnlTop->SetBorderInner(ui::fsRaised);
  imgLogo = new ui::TPnGlyph(this);
  imgLogo->SetParent(pnlTop);
  imgLogo->SetColor(gui::clWhite);
  imgLogo->SetGlyph(MakeWizardPicture(96).get());
  // A top of 17 centres the 96 pixel picture in the 130 pixel panel: (130 - 96) / 2 = 17.
  imgLogo->SetBounds(16, 17, 96, 96);
  lblProduct = new ui::TVnLabel(this);
  lblProduct->SetName("lblProduct");
  lblProduct->SetParent(pnlTop);
  lblProduct->SetTransparent(true);
  lblProduct->Font()->SetName("Arial");
  lblProduct->Font()->SetSize(24);
  lblProduct->Font()->SetStyle(gui::fsBold);
  lblProduct->Font()->SetColor(gui::clBlue);
  lblProduct->SetTextStyle(ui::tsRaised);
  lblProduct->SetAlignment(ui::taCenter);
  // Centring needs this fixed width. The label runs from 120 to 354, which leaves 16 pixels to the
  // edge at 370, the same margin as left of the picture.
  lblProduct->SetAutoSize(false);
  lblProduct->SetBounds(120, 30, 234, 40);
  lblProduct->SetCaption("Ferrovane");
  lblVersion = new ui::TVnLabel(this);
  lblVersion->SetName("lblVersion");
  lblVersion->SetParent(pnlTop);
  lblVersion->SetTransparent(true);
  lblVersion->Font()->SetName("Arial");
  lblVersion->Font()->SetStyle(gui::fsBold);
  lblVersion->SetAlignment(ui::taCenter);
  lblVersion->SetAutoSize(false);
  lblVersion->SetBounds(120, 78, 234, 18);
  lblVersion->SetCaption("Version");

  pnlBottom = new ui::TVnPanel(this);
  pnlBottom->SetName("pnlBottom");
  pnlBottom->SetParent(this);
  // Takes what the button and the top panel leave: 249 - 25 - 130 = 94 pixels of height. The last
  // row of labels ends at 56 + 13 = 69.
  pnlBottom->SetAlign(gui::alClient);
  pnlBottom->SetColor(gui::clWhite);
  pnlBottom->SetBorderOuter(ui::fsNone);
  auto label = [this](const char* name, const char* caption, int left, int top) {
    auto* l = new ui::TVnLabel(this);
    l->SetName(name);
    l->SetParent(pnlBottom);
    l->SetTransparent(true);
    l->SetBounds(left, top, 10, 13);
    l->SetCaption(caption);
    return l;
  };
  lblSupport = label("lblSupport", "For support or further information, please contact us at:", 16, 12);
  lblEmail = label("lblEmail", "Email:", 40, 36);
  lblWebsite = label("lblWebsite", "Website:", 40, 56);
  // Caption and URL are separate because the shown text lacks the scheme. The tops match the
  // captions at the left, which keeps each pair on one row.
  auto link = [this](const char* name, const char* caption, const char* url, int top) {
    auto* l = new ui::TVnURLLabel(this);
    l->SetName(name);
    l->SetParent(pnlBottom);
    l->SetTransparent(true);
    l->SetBounds(100, top, 10, 13);
    l->SetCaption(caption);
    l->SetURL(url);
    return l;
  };
  lnkEmail = link("lnkEmail", "support@larkspan.example", "mailto:support@larkspan.example", 36);
  lnkWebsite = link("lnkWebsite", "www.larkspan.example", "https://www.larkspan.example/", 56);

  OnActivate = [this](gui::TObject*) { FormActivate(); };
}

void TfrmAbout::FormActivate() {
  // Sets the whole caption anew, so repeated activations do not lengthen it.
  lblVersion->SetCaption("Version " + FormatVersion(VersionInfo->VersionString(2)));
}

void TfrmAbout::btnOkClick() { Close(); }

}  // namespace app
