// The messages the framed list box and combo box answer alike: the mouse
// entering and leaving, a change of Enabled and a colour set from outside.
#include "ui/framed_box_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/form.h"
#include "ui/combo_box.h"
#include "ui/list_box.h"

namespace ui {
namespace {

template <class Box>
class FramedBoxMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<gui::TApplication>(&backend);
    form = app->CreateForm<gui::TForm>();
    form->SetBounds(0, 0, 300, 200);
    box = new Box(form);
    box->SetParent(form);
    box->SetBounds(10, 10, 180, 80);
    form->Show();
  }
  // Ends the application ahead of the other members; form and box are plain pointers and must not
  // be used afterwards.
  void TearDown() override { app.reset(); }
  // Declared before app and so destroyed after it, because the application is given a pointer to
  // this backend.
  gui::THeadlessBackend backend;
  std::unique_ptr<gui::TApplication> app;
  gui::TForm* form = nullptr;
  Box* box = nullptr;
};

using FramedBoxes = ::testing::Types<TVnCustomListBox, TVnComboBox>;
TYPED_TEST_SUITE(FramedBoxMessagesTest, FramedBoxes);

TYPED_TEST(FramedBoxMessagesTest, TheMouseEnteringAndLeavingFiresTheEventsInTurn) {
  // The trailing spaces keep the calls apart, so a doubled or swapped event shows in the string,
  // for example as "enter enter leave ".
  std::string seen;
  this->box->OnMouseEnter = [&](rtl::TPersistent* sender) {
    EXPECT_EQ(sender, this->box);
    seen += "enter ";
  };
  this->box->OnMouseLeave = [&](rtl::TPersistent*) { seen += "leave "; };
  // Perform hands the message straight to the box, so no pointer has to move.
  this->box->Perform(gui::CM_MOUSEENTER, 0, 0);
  this->box->Perform(gui::CM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(seen, "enter leave ");
}

TYPED_TEST(FramedBoxMessagesTest, DisablingShowsTheDisabledColourAndEnablingTheColourSetFromOutside) {
  this->box->SetDisabledColor(gui::clGray);
  this->box->SetColor(gui::clAqua);  // from outside: the new normal colour
  // The box now changes its own colour to the disabled one. That must not count as a colour from
  // outside, or gray would become the normal colour and enabling would bring back gray instead of
  // aqua.
  this->box->SetEnabled(false);
  EXPECT_EQ(this->box->Color(), gui::clGray);
  EXPECT_FALSE(this->box->ColorStored());
  this->box->SetEnabled(true);
  EXPECT_EQ(this->box->Color(), gui::clAqua);
  EXPECT_TRUE(this->box->ColorStored());
}

}  // namespace
}  // namespace ui
