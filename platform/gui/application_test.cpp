// The message loop, timers on the test clock, modal forms, message boxes and
// the default exception box.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/button.h"
#include "platform/gui/hint_window.h"
#include "platform/gui/message_box.h"
#include "platform/gui/screen.h"
#include "platform/gui/timer.h"
#include "platform/gui/window_manager.h"

namespace gui {
namespace {

// The fixture gives a test its own headless back end and an application on top of it. The back end
// is declared first because the application keeps a raw pointer to it: members are destroyed in
// reverse order, so the back end outlives the application.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Key state sits in the window manager singleton, which outlives a single application, so a
    // key left down by one test would otherwise still count as held in the next.
    TWindowManager::Instance().ResetKeys();
    app = std::make_unique<TApplication>(&backend);
    // The title matters to the box tests: it is the caption of the exception box and of a
    // MessageBox call with an empty caption.
    app->SetTitle("Ferrovane");
  }
  void TearDown() override {
    // The responder and the log are not members of the fixture, so they have to be reset by hand
    // or they would carry over into the next test.
    app.reset();
    SetMessageBoxResponder(nullptr);
    ClearMessageBoxLog();
  }
  THeadlessBackend backend;
  std::unique_ptr<TApplication> app;
};

// An interval counts from the moment the timer is set up, not from clock zero, because the clock
// runs on from case to case. The fourth case starts at 4499 and ends at 7498, passing both 4500
// and 6000, yet its 1500 ms timer fires once, at 5999. One long step fires a timer repeatedly:
// 1600 ms at an interval of 500 gives 500, 1000 and 1500, so three.
TEST_F(AppTest, TimerFiresOnceWhenTheClockReachesItsInterval) {
  struct Case {
    unsigned interval;
    std::vector<int> steps;
    int fired;
  } cases[] = {{1500, {1499}, 0}, {1500, {1500}, 1}, {1500, {1000, 500}, 1},
               {1500, {2999}, 1},  {1500, {3000}, 2}, {500, {1600}, 3}};
  for (const Case& c : cases) {
    TTimer timer(nullptr);
    timer.SetInterval(c.interval);
    int fired = 0;
    timer.OnTimer = [&](TObject*) { ++fired; };
    for (int s : c.steps) app->AdvanceClock(s);
    EXPECT_EQ(fired, c.fired) << c.interval;
  }
}

TEST_F(AppTest, DisabledTimersAndKilledWindowTimersStayQuiet) {
  TTimer timer(nullptr);
  timer.SetInterval(100);
  timer.SetEnabled(false);
  int fired = 0;
  timer.OnTimer = [&](TObject*) { ++fired; };
  app->AdvanceClock(1000);
  EXPECT_EQ(fired, 0);
  timer.SetEnabled(true);
  // Enabling starts a new interval at clock 1000, so 250 ms cover the due times 1100 and 1200. The
  // second that passed while the timer was disabled is not made up for.
  app->AdvanceClock(250);
  EXPECT_EQ(fired, 2);

  // A window timer arrives as a WM_TIMER message whose WParam is the id given to SetTimer, so the
  // control counts its ticks in Dispatch instead of in a callback.
  struct TTicker : TWinControl {
    using TWinControl::TWinControl;
    int ticks = 0;
    void Dispatch(TMessage& m) override {
      if (m.Msg == WM_TIMER && m.WParam == 7) ++ticks;
      TWinControl::Dispatch(m);
    }
  };
  auto* form = app->CreateForm<TForm>();
  auto* ticker = new TTicker(form);
  ticker->SetParent(form);
  form->Show();
  SetTimer(ticker, 7, 400);
  app->AdvanceClock(1000);
  // Due at 400 and 800 after SetTimer; the third tick would come at 1200.
  EXPECT_EQ(ticker->ticks, 2);
  KillTimer(ticker, 7);
  app->AdvanceClock(1000);
  EXPECT_EQ(ticker->ticks, 2);
  // GetTickCount reads the test clock, which starts at 0 with the new application: 1000 + 250 +
  // 1000 + 1000.
  EXPECT_EQ(GetTickCount(), 3250u);
}

// Handling message 0 posts 10 behind 4 and then pumps the queue itself, so 1 is handled inside 0,
// 2 inside 1 and so on. Nesting must neither reorder the queue nor lose or repeat a message, hence
// 0 to 4 followed by 10 to 14.
TEST_F(AppTest, ProcessMessagesInsideAHandlerIsSafe) {
  struct TCounter : TWinControl {
    using TWinControl::TWinControl;
    std::vector<int> seen;
    int depth = 0, max_depth = 0;
    void Dispatch(TMessage& m) override {
      if (m.Msg == WM_USER) {
        ++depth;
        max_depth = std::max(max_depth, depth);
        seen.push_back(static_cast<int>(m.WParam));
        // The limit ends the chain: 10 to 14 post nothing more. Without it each message would post
        // another and the pump would never run dry.
        if (m.WParam < 5) PostMessage(this, WM_USER, m.WParam + 10, 0);
        Application()->ProcessMessages();  // re-entrant
        --depth;
        return;
      }
      TWinControl::Dispatch(m);
    }
  };
  auto* form = app->CreateForm<TForm>();
  auto* c = new TCounter(form);
  c->SetParent(form);
  for (int i = 0; i < 5; ++i) PostMessage(c, WM_USER, static_cast<WPARAM>(i), 0);
  app->ProcessMessages();
  EXPECT_EQ(c->seen, (std::vector<int>{0, 1, 2, 3, 4, 10, 11, 12, 13, 14}));
  EXPECT_EQ(app->QueuedMessages(), 0u);
  // Proves that the nested calls really handled messages; the order in seen would be the same if
  // they had returned at once and left the work to the outer loop.
  EXPECT_GT(c->max_depth, 1);
  EXPECT_EQ(c->depth, 0);
}

// Queue entries hold a bare window pointer, so those of a destroyed window have to leave the queue
// before the next pump. Two are posted to show that more than the first match is removed.
TEST_F(AppTest, PostedMessagesToAFreedWindowAreDropped) {
  auto* form = app->CreateForm<TForm>();
  int got = 0;
  // Counts through a pointer into the test's own variable, because the control is gone by the time
  // the count is checked.
  struct TSink : TWinControl {
    int* got;
    TSink(rtl::TComponent* o, int* g) : TWinControl(o), got(g) {}
    void Dispatch(TMessage& m) override {
      if (m.Msg == WM_USER) ++*got;
      TWinControl::Dispatch(m);
    }
  };
  // Without an owner the control is the test's to free; the form is just its parent.
  auto* sink = new TSink(nullptr, &got);
  sink->SetParent(form);
  form->Show();
  PostMessage(sink, WM_USER, 0, 0);
  PostMessage(sink, WM_USER, 0, 0);
  rtl::TComponent::Free(sink);
  app->ProcessMessages();
  EXPECT_EQ(got, 0);
}

TEST_F(AppTest, ShowModalEndsWithTheButtonsModalResult) {
  auto* main = app->CreateForm<TForm>();
  int activations = 0;
  main->OnActivate = [&](TObject*) { ++activations; };
  main->Show();
  EXPECT_EQ(activations, 1);
  struct Case {
    const char* how;
    int result;
  } cases[] = {{"enter", mrOk}, {"escape", mrCancel}, {"click-ok", mrOk}, {"close", mrCancel}};
  for (const Case& c : cases) {
    // The dialog lives on the stack without an owner, so it is destroyed at the end of each round
    // together with the buttons it owns.
    TForm dialog(nullptr);
    dialog.SetBounds(0, 0, 200, 100);
    auto* ok = new TButton(&dialog);
    ok->SetParent(&dialog);
    ok->SetBounds(10, 60, 75, 25);
    ok->SetDefault(true);
    ok->SetModalResult(mrOk);
    auto* cancel = new TButton(&dialog);
    cancel->SetParent(&dialog);
    cancel->SetBounds(100, 60, 75, 25);
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    // A std::string makes the comparisons below compare text; two char pointers would compare
    // addresses.
    std::string how = c.how;
    // Starts at the value the check rejects, so the test also fails if the scripted step never
    // runs.
    bool main_enabled_during = true;
    // ShowModal does not return until the dialog ends, so the input is queued beforehand. The
    // modal loop runs the step from inside when it waits for input, which is also the moment to
    // see that the main form is disabled.
    backend.Script([&] {
      main_enabled_during = main->Enabled();
      if (how == "enter") PressKey(VK_RETURN);
      if (how == "escape") PressKey(VK_ESCAPE);
      if (how == "click-ok") ClickAt(ok, 5, 5);
      // Closing without a button has to yield mrCancel, the same result as the Cancel button.
      if (how == "close") dialog.Close();
    });
    EXPECT_EQ(dialog.ShowModal(), c.result) << c.how;
    EXPECT_FALSE(main_enabled_during);
    EXPECT_TRUE(main->Enabled());
    EXPECT_FALSE(dialog.Visible());
    EXPECT_EQ(Screen()->FocusedForm(), main);
  }
  // Activation comes back to the main form after each dialog.
  EXPECT_EQ(activations, 1 + 4);
}

// No step is scripted, so the back end's WaitForInput returns false: nothing could ever end the
// dialog. ShowModal then throws, and must still hide the form on the way out.
TEST_F(AppTest, ModalLoopWithoutPossibleInputFailsInsteadOfHanging) {
  TForm dialog(nullptr);
  EXPECT_THROW(dialog.ShowModal(), EInvalidOperation);
  EXPECT_FALSE(dialog.Visible());
}

// Both entry points end in the same kind of request: MessageDlg gets its type directly and a
// caption to match, while MessageBox derives the type from the icon flag, MB_ICONQUESTION becoming
// mtConfirmation. An empty caption falls back to the application's title.
TEST_F(AppTest, MessageBoxesAskTheResponder) {
  struct Case {
    std::function<int()> show;
    TMsgDlgType type;
    std::string caption;
    std::vector<std::string> buttons;
    int answer;
  } cases[] = {
      {[] { return MessageDlg("Delete?", mtConfirmation, mbYes | mbNo, 0); }, mtConfirmation, "Confirm",
       {"&Yes", "&No"}, mrNo},
      {[] { return MessageDlg("Done", mtInformation, mbOK, 0); }, mtInformation, "Information", {"OK"}, mrOk},
      {[] { return MessageDlg("Failed", mtError, mbOK, 0); }, mtError, "Error", {"OK"}, mrOk},
      {[] { return Application()->MessageBox("Sure?", "Ask", MB_YESNO | MB_ICONQUESTION); }, mtConfirmation,
       "Ask", {"&Yes", "&No"}, IDYES},
      {[] { return Application()->MessageBox("Note", "", MB_OK | MB_ICONINFORMATION); }, mtInformation,
       "Ferrovane", {"OK"}, IDOK},
  };
  for (const Case& c : cases) {
    ClearMessageBoxLog();
    // With a responder set, its return value is the answer and no input needs to be scripted.
    SetMessageBoxResponder([&](const TMessageBoxRequest&) { return c.answer; });
    EXPECT_EQ(c.show(), c.answer);
    // An assertion that stops the test, since the next line indexes the log.
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    const TMessageBoxRequest& r = MessageBoxLog()[0];
    EXPECT_EQ(r.Type, c.type);
    EXPECT_EQ(r.Caption, c.caption);
    std::vector<std::string> names;
    for (auto& b : r.Buttons) names.push_back(b.first);
    EXPECT_EQ(names, c.buttons);
  }
}

// With no responder the dialog is a real form, driven here by keys. Enter takes the default
// button, Yes. Escape gives mrNo although the box has no Cancel button.
TEST_F(AppTest, MessageDialogWithoutResponderIsAModalForm) {
  auto* main = app->CreateForm<TForm>();
  main->Show();
  backend.Script([] { PressKey(VK_RETURN); });
  EXPECT_EQ(MessageDlg("Import all?", mtConfirmation, mbYes | mbNo, 0), mrYes);
  backend.Script([] { PressKey(VK_ESCAPE); });
  EXPECT_EQ(MessageDlg("Import all?", mtConfirmation, mbYes | mbNo, 0), mrNo);
  // Tab moves the focus from Yes to No, and Enter then presses the focused button instead of the
  // initial default. Each step is run by a separate wait of the modal loop.
  backend.Script([] { PressKey(VK_TAB); });
  backend.Script([] { PressKey(VK_RETURN); });  // Enter on the focused "No"
  EXPECT_EQ(MessageDlg("Import all?", mtConfirmation, mbYes | mbNo, 0), mrNo);
}

// The box adds a full stop when the text lacks one and does not double an existing one. Abort
// shows nothing, and exceptions from outside rtl are shown in the same way.
TEST_F(AppTest, DefaultExceptionBoxShowsTheMessageAndDropsAbort) {
  // Answers each box at once; otherwise it would open as a modal form with no input to close it.
  SetMessageBoxResponder([](const TMessageBoxRequest& r) { return r.DefaultResult; });
  struct Case {
    std::function<void()> thrower;
    int boxes;
    std::string text;
  } cases[] = {
      {[] { throw rtl::Exception("Cannot open table"); }, 1, "Cannot open table."},
      {[] { throw rtl::Exception("Already ends with a stop."); }, 1, "Already ends with a stop."},
      {[] { rtl::Abort(); }, 0, ""},
      {[] { throw std::runtime_error("plain"); }, 1, "plain."},
  };
  auto* form = app->CreateForm<TForm>();
  auto* button = new TButton(form);
  button->SetParent(form);
  form->Show();
  for (const Case& c : cases) {
    ClearMessageBoxLog();
    button->OnClick = [&](TObject*) { c.thrower(); };
    ClickAt(button, 3, 3);
    // Puts time between the clicks, so that the next one on the same spot is not taken for the
    // second half of a double-click.
    app->AdvanceClock(1000);
    ASSERT_EQ(static_cast<int>(MessageBoxLog().size()), c.boxes);
    if (c.boxes) {
      EXPECT_EQ(MessageBoxLog()[0].Text, c.text);
      EXPECT_EQ(MessageBoxLog()[0].Caption, "Ferrovane");
      EXPECT_EQ(MessageBoxLog()[0].Type, mtError);
    }
  }
  // OnException takes the place of the box.
  std::string seen;
  app->OnException = [&](TObject*, const std::exception& e) { seen = e.what(); };
  ClearMessageBoxLog();
  button->OnClick = [](TObject*) { throw rtl::Exception("handled"); };
  ClickAt(button, 3, 3);
  // The handler gets the exception's own text, without the full stop the box would add.
  EXPECT_EQ(seen, "handled");
  EXPECT_TRUE(MessageBoxLog().empty());
}

// Run shows the main form itself, as the test never calls Show on it. The first scripted step
// shows and closes the second form, which is freed without ending the loop; the next closes the
// main form, and that terminates the application.
TEST_F(AppTest, ClosingTheMainFormEndsRun) {
  auto* main = app->CreateForm<TForm>();
  auto* second = app->CreateForm<TForm>();
  EXPECT_EQ(app->MainForm(), main);
  std::vector<std::string> events;
  main->OnShow = [&](TObject*) { events.push_back("show"); };
  main->OnClose = [&](TObject*, TCloseAction& a) {
    events.push_back("close");
    // The action arrives preset to caHide; a handler changes it to ask for something else, as the
    // second form does with caFree.
    EXPECT_EQ(a, caHide);
  };
  second->OnClose = [&](TObject*, TCloseAction& a) { a = caFree; };
  second->OnDestroy = [&](TObject*) { events.push_back("second destroyed"); };
  backend.Script([&] {
    second->Show();
    second->Close();
  });
  backend.Script([&] { main->Close(); });
  app->Run();
  EXPECT_TRUE(app->Terminated());
  EXPECT_EQ(events, (std::vector<std::string>{"show", "second destroyed", "close"}));
}

TEST_F(AppTest, ScreenCursorReachesTheBackEnd) {
  Screen()->SetCursor(crHourGlass);
  EXPECT_EQ(backend.CursorShape(), crHourGlass);
  Screen()->SetCursor(crDefault);
  EXPECT_EQ(backend.CursorShape(), crDefault);
}

// The text before the "|" is the short hint. CM_HINTSHOW carries a pointer to a THintInfo in
// LParam, and what the handler writes there is what is shown, so "Short|Long help" becomes "Short
// (more)".
TEST_F(AppTest, HintShowLetsTheControlChangeTheText) {
  auto* form = app->CreateForm<TForm>();
  struct THinted : TCustomControl {
    using TCustomControl::TCustomControl;
    void Dispatch(TMessage& m) override {
      if (m.Msg == CM_HINTSHOW) {
        reinterpret_cast<THintInfo*>(m.LParam)->HintStr += " (more)";
        return;
      }
      TCustomControl::Dispatch(m);
    }
  };
  auto* c = new THinted(form);
  c->SetParent(form);
  c->SetBounds(0, 0, 50, 50);
  c->SetHint("Short|Long help");
  c->SetShowHint(true);
  form->Show();
  MouseMoveTo(c, 10, 10);
  // Shows the hint directly, so the pause need not pass on the clock.
  app->ActivateHint();
  EXPECT_EQ(app->CurrentHint(), "Short (more)");
  EXPECT_EQ(app->HintControl(), c);
  PressKey('X');
  EXPECT_EQ(app->CurrentHint(), "");
}

// Checks both sides of the default pause of 500 ms, nothing at 499 and the hint one millisecond
// later, and then the default hide pause of 2500 ms.
TEST_F(AppTest, HintAppearsAfterThePauseAndHidesAgain) {
  auto* form = app->CreateForm<TForm>();
  form->SetBounds(100, 100, 200, 100);
  auto* c = new TCustomControl(form);
  c->SetParent(form);
  c->SetBounds(10, 10, 50, 50);
  c->SetHint("Log in with your Larkspan user name");
  c->SetShowHint(true);
  form->Show();
  MouseMoveTo(c, 5, 5);
  app->AdvanceClock(499);
  EXPECT_EQ(app->CurrentHint(), "");
  app->AdvanceClock(1);
  EXPECT_EQ(app->CurrentHint(), "Log in with your Larkspan user name");
  ASSERT_NE(app->HintWindow(), nullptr);
  EXPECT_TRUE(app->HintWindow()->Visible());
  TPoint cursor = c->ClientToScreen({5, 5});
  // The window must not open above the pointer's height on the screen.
  EXPECT_GE(app->HintWindow()->Top(), cursor.Y);
  TBitmap img = RenderWindow(app->HintWindow());
  EXPECT_EQ(img.Pixels().Get(3, 3), ColorToRGB(clInfoBk));
  app->AdvanceClock(2500);
  EXPECT_FALSE(app->HintWindow()->Visible());
  EXPECT_EQ(app->CurrentHint(), "");
  // A click before the pause is over cancels it.
  MouseMoveTo(form, 150, 80);
  // The pointer was on the form just before, so this counts as entering the control again and
  // starts a new pause.
  MouseMoveTo(c, 6, 6);
  app->AdvanceClock(200);
  // Comes 200 ms into the pause. The second that follows would be long enough for a whole new
  // pause, so the click must not restart it either.
  ClickAt(c, 6, 6);
  app->AdvanceClock(1000);
  EXPECT_EQ(app->CurrentHint(), "");
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

TEST_F(AppTest, AModalFormHandsTheFocusBackToTheControlThatHadIt) {
  auto* main = app->CreateForm<TForm>();
  main->SetBounds(0, 0, 300, 200);
  auto* first = new TButton(main);
  first->SetParent(main);
  first->SetBounds(10, 10, 75, 25);
  auto* second = new TButton(main);
  second->SetParent(main);
  second->SetBounds(100, 10, 75, 25);
  main->Show();
  // Focuses the second button on purpose: falling back to the form's first control would then be
  // noticed.
  second->SetFocus();
  ASSERT_EQ(GetFocus(), second);

  TForm dialog(nullptr);
  dialog.SetBounds(0, 0, 200, 100);
  backend.Script([&] { dialog.SetModalResult(mrOk); });
  dialog.ShowModal();
  EXPECT_EQ(main->ActiveControl(), second);
  EXPECT_EQ(GetFocus(), second);
}


TEST_F(AppTest, MessageIconsShowACrossAWarningTriangleAnIAndAQuestionMark) {
  auto* main = app->CreateForm<TForm>();
  main->Show();
  // The icon's 32 x 32 pixels at (12, 12) of each dialog.
  std::map<TMsgDlgType, std::vector<COLORREF>> icons;
  for (TMsgDlgType type : {mtError, mtWarning, mtInformation, mtConfirmation}) {
    // The dialog exists only while MessageDlg is running, so its picture is taken from a step
    // inside the modal loop, where it is the focused form. Escape then ends it.
    backend.Script([&, type] {
      TBitmap img = RenderWindow(Screen()->FocusedForm());
      for (int y = 12; y < 44; ++y)
        for (int x = 12; x < 44; ++x) icons[type].push_back(img.Pixels().Get(x, y));
      PressKey(VK_ESCAPE);
    });
    MessageDlg("Text", type, mbOK, 0);
  }
  // The pixels were stored row by row, 32 to a row, so (16, 26) is element 26 * 32 + 16 = 848.
  auto at = [&](TMsgDlgType t, int x, int y) { return icons[t][static_cast<size_t>(y * 32 + x)]; };
  // Error: a white cross through the centre of a red disc.
  EXPECT_EQ(at(mtError, 16, 16), ColorToRGB(clWhite));
  EXPECT_EQ(at(mtError, 16, 4), ColorToRGB(clRed));
  // Warning: a triangle (its top corners are the dialog's face), yellow with a
  // black point of the "!".
  EXPECT_EQ(at(mtWarning, 1, 1), ColorToRGB(clBtnFace));
  EXPECT_EQ(at(mtWarning, 16, 26), ColorToRGB(clBlack));
  EXPECT_EQ(at(mtWarning, 8, 26), ColorToRGB(clYellow));
  // Information and question: blue marks on a white disc, different marks.
  for (TMsgDlgType t : {mtInformation, mtConfirmation}) {
    EXPECT_EQ(at(t, 16, 2), ColorToRGB(clWhite)) << t;
    // A lower bound, so the exact drawing of the mark may change without breaking the test.
    EXPECT_GT(std::count(icons[t].begin(), icons[t].end(), ColorToRGB(clBlue)), 20) << t;
  }
  EXPECT_NE(icons[mtInformation], icons[mtConfirmation]);
}


// A cursor set on the screen wins over those of the controls. Otherwise the control under the
// pointer decides, and crDefault passes the question to its parent: inner shows the panel's 26000,
// while the bare form at (250, 150) ends at crDefault.
TEST_F(AppTest, ThePointerTakesTheCursorOfTheControlUnderIt) {
  Screen()->SetCursors(26000, "RZCOMMON_HANDCURSOR");
  auto* form = app->CreateForm<TForm>();
  form->SetBounds(0, 0, 300, 200);
  auto* panel = new TCustomControl(form);
  panel->SetParent(form);
  panel->SetBounds(0, 0, 150, 200);
  panel->SetCursor(26000);
  auto* inner = new TCustomControl(form);  // keeps crDefault: its parent decides
  inner->SetParent(panel);
  inner->SetBounds(10, 10, 50, 50);
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetBounds(200, 10, 75, 25);
  button->SetCursor(crHandPoint);
  form->Show();
  // The order matters: the last case leaves the pointer on the button with an hourglass on the
  // screen, which is where the checks after the loop begin.
  struct Case {
    TControl* over;
    int x, y;
    TCursor screen;
    TCursor shown;
  } cases[] = {{panel, 100, 100, crDefault, 26000},     {inner, 5, 5, crDefault, 26000},
               {button, 5, 5, crDefault, crHandPoint},  {form, 250, 150, crDefault, crDefault},
               {button, 5, 5, crHourGlass, crHourGlass}};
  for (const Case& c : cases) {
    Screen()->SetCursor(c.screen);
    MouseMoveTo(c.over, c.x, c.y);
    EXPECT_EQ(backend.CursorShape(), c.shown) << c.over->ClassName() << " " << c.screen;
  }
  Screen()->SetCursor(crDefault);
  EXPECT_EQ(backend.CursorShape(), crHandPoint);  // back to the button's own
  // The pointer rests on the button, so its new cursor has to show without another mouse move.
  button->SetCursor(crIBeam);
  EXPECT_EQ(backend.CursorShape(), crIBeam);
}

}  // namespace
}  // namespace gui
