// Details of the window a user meets on the way: Escape closes the About box,
// the focus lands on the filled contact list, every mapping list is wide
// enough for its field names, the mapping page's page control ends above the
// button bar, and the Caps Lock warning has no input-box frame.
#include <gtest/gtest.h>

#include "app/about_form.h"
#include "app/mapping_table.h"
#include "app/wizard_test_support.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/messages.h"
#include "platform/gui/window_manager.h"
#include "ui/check_list.h"
#include "ui/combo_box.h"
#include "ui/page_control.h"
#include "ui/status_pane.h"

namespace app {
namespace {

class WizardDetails : public test_support::WizardFixture {
 protected:
  void SetUp() override {
    WizardFixture::SetUp();
    OpenWizard();
  }
  // control's rectangle in the window's client coordinates.
  gui::TRect InForm(gui::TControl* control) {
    const gui::TPoint o = form->ScreenToClient(control->ClientToScreen({0, 0}));
    return gui::Rect(o.X, o.Y, o.X + control->Width(), o.Y + control->Height());
  }
  bool AboutShown() {
    for (gui::TWinControl* top : gui::TWindowManager::Instance().TopLevels())
      if (dynamic_cast<TfrmAbout*>(top) != nullptr && top->Visible()) return true;
    return false;
  }
};

TEST_F(WizardDetails, EscapeClosesTheAboutBox) {
  bool shown = false;
  backend.Script([&] {
    shown = AboutShown();
    app().Key(gui::VK_ESCAPE, true);
    app().Key(gui::VK_ESCAPE, false);
  });
  Click(form->btnAbout);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(AboutShown());
  EXPECT_EQ(form->nbWizard->ActivePage(), form->tabIntro);
}

TEST_F(WizardDetails, TheFilledContactListHasTheFocus) {
  GoTo(form->tabFerrovane);
  form->btnDownloadFromOutlookClick();
  form->btnNextClick();
  ASSERT_GT(form->lstContacts->Items()->Count(), 0);
  EXPECT_TRUE(form->lstContacts->Focused());
}

TEST_F(WizardDetails, EveryMappingListShowsItsLongestFieldName) {
  gui::TBitmap probe(1, 1);
  for (const TMappingEntry& e : kMappingEntries) {
    ui::TVnComboBox* combo = form->*e.Member;
    probe.Canvas()->Font()->Assign(combo->Font());
    for (int i = 0; i < combo->Items()->Count(); ++i) {
      const std::string item = combo->Items()->Get(i);
      // The item's text, the list's frame and its scroll bar.
      EXPECT_GE(combo->DroppedWidth(), probe.Canvas()->TextWidth(item) + 2 + 16) << e.Combo << ": " << item;
    }
    EXPECT_GE(combo->DroppedWidth(), combo->Width()) << e.Combo;
  }
}

TEST_F(WizardDetails, TheMappingPagesEndAboveTheButtonBar) {
  GoTo(form->tabDataMapping);
  EXPECT_LE(InForm(form->pagScreens).Bottom, InForm(form->pnlButtons).Top);
  EXPECT_LE(InForm(form->pagScreens).Right, InForm(form->nbWizard).Right);
}

TEST_F(WizardDetails, TheCapsLockWarningHasNoFrame) {
  GoTo(form->tabLogin);
  gui::TBitmap shown = gui::RenderWindow(form);
  const gui::TRect r = InForm(form->stsCapsLock);
  const gui::COLORREF page = gui::ColorToRGB(gui::clWhite);
  int framed = 0;
  for (int x = r.Left; x < r.Right; ++x)
    framed += (shown.Pixels().Get(x, r.Top) != page) + (shown.Pixels().Get(x, r.Bottom - 1) != page);
  for (int y = r.Top; y < r.Bottom; ++y)
    framed += (shown.Pixels().Get(r.Left, y) != page) + (shown.Pixels().Get(r.Right - 1, y) != page);
  EXPECT_EQ(framed, 0);
}

}  // namespace
}  // namespace app
