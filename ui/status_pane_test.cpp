/*
 * Runs status panes on a headless backend, with simulated key presses and a clock moved by hand.
 * Advancing the clock lets the polling timer fire, and Shown then forces a paint, because a key
 * pane sets its caption only while painting. The tests cover key text, insert mode, the shared
 * timers and automatic width.
 */
#include "ui/status_pane.h"

#include "ui/label.h"

#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/form.h"
#include "platform/gui/window_manager.h"

namespace ui {
namespace {

class KeyPaneTest : public ::testing::Test {
 protected:
  // PressKey flips a toggle, so it is called only for Caps Lock and Insert keys found on.
  void SetUp() override {
    // Start with every toggle off.
    for (unsigned vk : {0x14u, 0x2Du})
      if (gui::GetKeyState(static_cast<int>(vk)) & 1) gui::PressKey(vk);
    form = new gui::TForm(&app);
    form->SetBounds(0, 0, 300, 100);
    form->Show();
  }
  std::string Shown(TVnKeyStatus* pane) {
    pane->Repaint();
    app.ProcessMessages();
    return pane->Caption();
  }
  TVnKeyStatus* Pane(TVnToggleKey key) {
    auto* pane = new TVnKeyStatus(form);
    pane->SetParent(form);
    pane->SetKey(key);
    return pane;
  }
  // Declared before app, which holds its address: members are destroyed in reverse order, so the
  // backend outlives the application.
  gui::THeadlessBackend backend;
  gui::TApplication app{&backend};
  gui::TForm* form = nullptr;
};

TEST_F(KeyPaneTest, CapsLockShowsItsStringOnlyWhileOn) {
  TVnKeyStatus* blank = Pane(tkCapsLock);
  TVnKeyStatus* dimmed = Pane(tkCapsLock);
  dimmed->SetKeyOffAppearance(koaDimmed);
  TVnKeyStrings strings;
  strings.SetCapsLock("WARNING: CAPS LOCK IS ON!");
  // Only this pane gets the new texts; the other keeps its default "CAPS", which shows that
  // strings belong to each pane.
  blank->SetKeyStrings(strings);
  // One polling interval, enough for a single Poll of both panes.
  app.AdvanceClock(500);
  EXPECT_EQ(Shown(blank), "");
  EXPECT_EQ(Shown(dimmed), "CAPS");
  EXPECT_EQ(dimmed->CurrentColor(), gui::clGrayText);
  gui::PressKey(0x14);
  app.AdvanceClock(500);
  EXPECT_EQ(Shown(blank), "WARNING: CAPS LOCK IS ON!");
  EXPECT_EQ(Shown(dimmed), "CAPS");
  EXPECT_NE(dimmed->CurrentColor(), gui::clGrayText);
  gui::PressKey(0x14);
}

TEST_F(KeyPaneTest, InsertPaneFollowsTheInsertKey) {
  TVnKeyStatus* pane = Pane(tkInsert);
  EXPECT_EQ(Shown(pane), "Insert");
  gui::PressKey(0x2D);
  app.AdvanceClock(500);
  EXPECT_EQ(Shown(pane), "Overwrite");
  // The toggle is 1 here and becomes the baseline for overwrite. The press below returns it to 0,
  // which differs from 1, so the pane shows insert.
  pane->SetInsertState(isOverwrite);
  EXPECT_EQ(Shown(pane), "Overwrite");
  gui::PressKey(0x2D);
  app.AdvanceClock(500);
  EXPECT_EQ(Shown(pane), "Insert");
}

TEST_F(KeyPaneTest, PollingPanesShareOneTimer) {
  TVnKeyStatus* a = Pane(tkCapsLock);
  TVnKeyStatus* b = Pane(tkNumLock);
  int polled_a = 0, polled_b = 0;
  a->OnTimerExpired = [&](gui::TObject*) { ++polled_a; };
  b->OnTimerExpired = [&](gui::TObject*) { ++polled_b; };
  app.AdvanceClock(500);
  EXPECT_EQ(polled_a, 1);
  EXPECT_EQ(polled_b, 1);
  b->SetVisible(false);
  app.AdvanceClock(500);
  EXPECT_EQ(polled_a, 2);
  EXPECT_EQ(polled_b, 1);  // a hidden pane is not polled
  a->SetActive(false);
  EXPECT_FALSE(b->Active());
  // Would be two ticks at 500 ms, yet the count stays at 2, because stopping through one pane
  // stops the shared timer.
  app.AdvanceClock(1000);
  EXPECT_EQ(polled_a, 2);
  a->SetActive(true);
  rtl::TComponent::Free(a);
  rtl::TComponent::Free(b);
  EXPECT_EQ(PollingPanes(), nullptr);
}

TEST_F(KeyPaneTest, AutoSizeWithoutCaptionTakesTheDefaultWidth) {
  // A plain polling pane keeps the caption it is given; a key pane would replace it on painting.
  auto* pane = new TVnPollingStatus(form);
  pane->SetParent(form);
  pane->SetAutoSize(true);
  EXPECT_EQ(pane->Width(), 40);
  pane->SetCaption("Ready");
  // Border, margin and padding take 2 + 2 + 6 = 10 pixels, so the text must measure more than 30.
  EXPECT_GT(pane->Width(), 40);
  pane->SetCaption("");
  EXPECT_EQ(pane->Width(), 40);
}

TEST_F(KeyPaneTest, AutoSizeFitsTheKeyTextAndStringsNotify) {
  TVnKeyStatus* pane = Pane(tkCapsLock);
  pane->SetKeyOffAppearance(koaDimmed);
  pane->SetAutoSize(true);
  EXPECT_EQ(Shown(pane), "CAPS");
  const int narrow = pane->Width();
  EXPECT_FALSE(pane->KeyStringsChanged());
  // Edits the pane's own strings in place, so the notice has to come from the setter through
  // OnChange.
  pane->KeyStrings().SetCapsLock("CAPITAL LETTERS ARE LOCKED ON");
  EXPECT_TRUE(pane->KeyStringsChanged());
  EXPECT_EQ(Shown(pane), "CAPITAL LETTERS ARE LOCKED ON");
  EXPECT_GT(pane->Width(), narrow + 100);
}

TEST_F(KeyPaneTest, BlinkIntervalsAreTheSharedTimersOwn) {
  TVnKeyStatus* pane = Pane(tkNumLock);
  // A different kind of control, to show that the blink intervals are not kept per class.
  TVnLabel label(nullptr);
  pane->SetBlinkIntervalOn(300);
  label.SetBlinkIntervalOff(700);
  EXPECT_EQ(label.BlinkIntervalOn(), 300u);
  EXPECT_EQ(pane->BlinkIntervalOff(), 700u);
  // Puts both shared intervals back to 500, so that the values set here do not linger.
  pane->SetBlinkIntervalOn(500);
  label.SetBlinkIntervalOff(500);
}

}  // namespace
}  // namespace ui
