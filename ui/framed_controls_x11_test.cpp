// The framed controls on a private Xvfb server look exactly like their
// headless render.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/backend_x11.h"
#include "platform/gui/form.h"
#include "ui/check_list.h"
#include "ui/combo_box.h"
#include "ui/edit.h"
#include "ui/frame_controller.h"
#include "ui/page_control.h"
#include "ui/tabbed_list_box.h"

// Last: the X headers define macros that clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/gui/xvfb_server_test.h"

namespace ui {
namespace {

// A form with a frame controller framing an edit, a memo, a check list, a
// list with tab-stop columns and three combo boxes (one owner-drawn), and a
// page control with round tabs.
gui::TForm* BuildFramedForm(gui::TApplication* app) {
  // Runs once for each backend, so it uses fixed values throughout; anything that varied between
  // the two calls would show up as differing pixels.
  auto* form = app->CreateForm<gui::TForm>();
  form->SetBounds(30, 30, 360, 400);
  auto* controller = new TVnFrameController(form);
  controller->SetFrameVisible(true);
  auto* edit = new TVnEdit(form);
  edit->SetParent(form);
  edit->SetBounds(10, 10, 200, 21);
  edit->SetText("ann.lee");
  edit->SetFrameController(controller);
  auto* password = new TVnEdit(form);
  password->SetParent(form);
  password->SetBounds(10, 40, 200, 21);
  password->SetPasswordChar('*');
  password->SetText("secret");
  password->SetReadOnly(true);
  password->SetFrameController(controller);
  auto* memo = new TVnMemo(form);
  memo->SetParent(form);
  memo->SetBounds(10, 70, 200, 60);
  memo->Lines()->Add("Downloading contacts...");
  memo->Lines()->Add("42 contacts read.");
  memo->SetFrameController(controller);
  auto* list = new TVnCheckList(form);
  list->SetParent(form);
  list->SetBounds(10, 140, 200, 100);
  for (const char* s : {"Alice Archer", "Bob Brown", "//Work", "Carol Chen"}) list->Items()->Add(s);
  // Items are counted from 0 with "//Work" included, so this marks Alice Archer and the next call
  // marks Carol Chen. Both calls refer to items by index and therefore follow the Add calls.
  list->SetItemChecked(0, true);
  list->SetItemState(3, cbGrayed);
  list->SetFrameController(controller);
  const gui::TComboBoxStyle styles[] = {gui::csDropDownList, gui::csDropDown};
  for (int i = 0; i < 2; ++i) {
    auto* combo = new TVnComboBox(form);
    combo->SetParent(form);
    // The two boxes stand at y 10 and y 40. The index set below is i + 1, which selects
    // BusinessAddress in the first and HomeAddress in the second.
    combo->SetBounds(220, 10 + 30 * i, 130, 21);
    combo->SetStyle(styles[i]);
    for (const char* s : {"", "BusinessAddress", "HomeAddress"}) combo->Items()->Add(s);
    combo->SetItemIndex(i + 1);
    combo->SetFrameController(controller);
  }
  auto* columns = new TVnCustomTabbedListBox(form);
  columns->SetParent(form);
  columns->SetBounds(220, 70, 130, 70);
  // Each string holds two columns parted by a tab character.
  for (const char* s : {"Archer\tAlice", "Brown\tBob", "Chen\tCarol"}) columns->Items()->Add(s);
  columns->SetTabStopsMode(tsmAutomatic);
  columns->SetItemIndex(1);
  columns->SetFrameController(controller);
  auto* drawn = new TVnComboBox(form);
  drawn->SetParent(form);
  drawn->SetBounds(220, 150, 130, 21);
  drawn->SetStyle(gui::csOwnerDrawFixed);
  drawn->SetItemHeight(18);
  for (const char* s : {"", "BusinessAddress", "HomeAddress"}) drawn->Items()->Add(s);
  drawn->SetItemIndex(2);
  drawn->SetFrameController(controller);
  auto* pages = new TVnPageControl(form);
  pages->SetParent(form);
  pages->SetBounds(10, 250, 340, 130);
  pages->SetTabStyle(tsRoundCorners);
  pages->SetShowShadow(false);
  for (const char* caption : {"Details", "&Business", "Home"}) {
    auto* sheet = new TVnTabSheet(form);
    sheet->SetText(caption);
    sheet->SetPageControl(pages);
  }
  // Sheets count from 0 in the order they were attached, so page 1 is "&Business", the middle tab
  // with a neighbour on either side.
  pages->SetActivePage(pages->Pages(1));
  return form;
}

TEST(FramedControlsUnderX, FormEqualsTheHeadlessRender) {
  // Declared first so that it is destroyed last, after the backend and the application that are
  // connected to it.
  gui::TXvfbTestServer server;
  // A machine without Xvfb skips the test rather than failing it.
  if (!server.Start("800x600x24")) GTEST_SKIP() << "Xvfb is not available";
  gui::TBitmap expected;
  {
    // The headless application lives in its own block and is gone before the X11 one is created;
    // the bitmap is what is carried out of it.
    gui::THeadlessBackend headless;
    gui::TApplication application(&headless);
    gui::TForm* form = BuildFramedForm(&application);
    form->Show();
    // Pending messages are handled before the picture is taken, so that work queued by Show is
    // included.
    application.ProcessMessages();
    expected = gui::RenderWindow(form);
  }
  gui::TX11Backend x11(server.Name());
  gui::TApplication application(&x11);
  gui::TForm* form = BuildFramedForm(&application);
  form->Show();
  // Two equally unframed forms would pass this comparison, so a pixel of the frame is probed after
  // it: x 10 is the edit's left edge, and y 20 lies within its rows 10 to 30.
  EXPECT_EQ(gui::DifferingPixelsUnderX(x11, application, form, expected), 0);
  // The frame is there: the edit's outer ring is the controller's grey.
  EXPECT_EQ(expected.Pixels().Get(10, 20), gui::RGB(128, 128, 128));
}

}  // namespace
}  // namespace ui
