/*
 * Turns each kind of message request into one TMessageBoxRequest and answers it in RunMessageBox.
 * ShowMessageBox translates MB_* flags, MessageDlg a set of button bits, and ShowMessage uses a
 * single OK. The request is logged first, then goes to the installed responder if there is one,
 * and otherwise to a modal form built from it. The responder and the log are shared by the whole
 * process.
 */
#include "platform/gui/message_box.h"

#include "platform/gui/application.h"
#include "platform/gui/button.h"
#include "platform/gui/draw_text.h"
#include "platform/gui/form.h"
#include "platform/gui/message_icon.h"
#include "platform/gui/text_out.h"
#include "platform/gui/window_manager.h"

namespace gui {

namespace {
// A function-local static is built on first use, so a responder can be set even from another
// static initialiser.
TMessageBoxResponder& Responder() {
  static TMessageBoxResponder responder;
  return responder;
}
std::vector<TMessageBoxRequest>& Log() {
  static std::vector<TMessageBoxRequest> log;
  return log;
}

// The dialog: an icon, the text and a row of buttons.
class TMessageForm : public TForm {
 public:
  TMessageForm(rtl::TComponent* owner, const TMessageBoxRequest& req) : TForm(owner), req_(req) {
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetText(req.Caption);
    HDC dc = GetDC(nullptr);
    SelectObject(dc, Font()->Handle());
    // Text wraps at 360 pixels, and DT_CALCRECT then changes the rectangle to the size really
    // used. The formatting flags must match those in Paint, or the drawn text would not fit the
    // measured space.
    text_rect_ = Rect(0, 0, 360, 0);
    DrawText(dc, req.Text, &text_rect_, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    ReleaseDC(nullptr, dc);
    int icon = req.Type == mtCustom ? 0 : 32 + 12;
    OffsetRect(text_rect_, 12 + icon, 12);
    int bw = 75, bh = 25, gap = 8;
    int n = static_cast<int>(req.Buttons.size());
    int row = n * bw + (n - 1) * gap;
    // The widest of text, button row and a minimum of 200 wins. Two buttons make a row of 158, or
    // 182 with margins, so the form is 200 wide.
    int w = std::max({text_rect_.Right + 12, row + 24, 200});
    // A short text still leaves room for the icon: text ending at 25 beside an icon ending at 44
    // gives 44, and the buttons start at 56.
    int content_h = std::max(text_rect_.Bottom, 12 + (icon ? 32 : 0));
    int h = content_h + 12 + bh + 12;
    StoreBounds(Left(), Top(), w, h);
    int x = (w - row) / 2;
    for (auto& [caption, result] : req.Buttons) {
      auto* b = new TButton(this);
      b->SetParent(this);
      b->SetCaption(caption);
      b->SetModalResult(result);
      b->SetBounds(x, content_h + 12, bw, bh);
      if (result == req.DefaultResult) {
        b->SetDefault(true);
        SetActiveControl(b);
      }
      if (result == req.CancelResult) b->SetCancel(true);
      x += bw + gap;
    }
  }

 protected:
  void Paint() override {
    TCanvas* c = Canvas();
    if (req_.Type != mtCustom) PaintMessageIcon(c, req_.Type, 12, 12);
    c->Font()->Assign(Font());
    c->Brush()->SetStyle(bsClear);
    TRect r = text_rect_;
    DrawText(c->Handle(), req_.Text, &r, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  }

 private:
  TMessageBoxRequest req_;
  TRect text_rect_;
};
}  // namespace

void SetMessageBoxResponder(TMessageBoxResponder responder) { Responder() = std::move(responder); }
const std::vector<TMessageBoxRequest>& MessageBoxLog() { return Log(); }
void ClearMessageBoxLog() { Log().clear(); }

int RunMessageBox(const TMessageBoxRequest& request) {
  // Logged before any answer is chosen, so requests taken by the responder or answered by default
  // are recorded too.
  Log().push_back(request);
  if (Responder()) return Responder()(request);
  TApplication* app = Application();
  // With no application object no form is shown, and the caller gets the default answer.
  if (!app) return request.DefaultResult;
  TMessageForm form(nullptr, request);
  int r = form.ShowModal();
  // A CancelResult of 0 means that no button stands for cancelling, so a dialog closed that way
  // returns the default button's result, one the caller does expect.
  if (r == mrCancel && request.CancelResult == 0) r = request.DefaultResult;
  return r;
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  TMessageBoxRequest req;
  req.Text = text;
  req.Caption = caption;
  if (req.Caption.empty() && Application()) req.Caption = Application()->Title();
  switch (flags & 0xF0) {
    case MB_ICONSTOP: req.Type = mtError; break;
    case MB_ICONQUESTION: req.Type = mtConfirmation; break;
    case MB_ICONWARNING: req.Type = mtWarning; break;
    case MB_ICONINFORMATION: req.Type = mtInformation; break;
    default: req.Type = mtCustom;
  }
  switch (flags & 0xF) {
    case MB_OKCANCEL: req.Buttons = {{"OK", IDOK}, {"Cancel", IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE: req.Buttons = {{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}}; break;
    case MB_YESNOCANCEL: req.Buttons = {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}}; break;
    case MB_YESNO: req.Buttons = {{"&Yes", IDYES}, {"&No", IDNO}}; break;
    case MB_RETRYCANCEL: req.Buttons = {{"&Retry", IDRETRY}, {"Cancel", IDCANCEL}}; break;
    default: req.Buttons = {{"OK", IDOK}}; break;
  }
  // A default button beyond the row falls back to the first: MB_DEFBUTTON3 with MB_YESNO selects
  // Yes.
  size_t def = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
  if (def >= req.Buttons.size()) def = 0;
  req.DefaultResult = req.Buttons[def].second;
  for (auto& b : req.Buttons)
    if (b.second == IDCANCEL) req.CancelResult = IDCANCEL;
  // A lone button is also the cancel answer. For MB_YESNO and MB_ABORTRETRYIGNORE CancelResult
  // stays unset, and RunMessageBox then uses the default.
  if (req.Buttons.size() == 1) req.CancelResult = req.Buttons[0].second;
  return RunMessageBox(req);
}

int MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  // Indexed by the dialog type, so the order must follow the values of TMsgDlgType.
  static const char* kCaptions[] = {"Warning", "Error", "Information", "Confirm", ""};
  TMessageBoxRequest req;
  req.Text = msg;
  req.Type = type;
  req.Caption = type == mtCustom && Application() ? Application()->Title() : kCaptions[type];
  struct B {
    TMsgDlgBtn bit;
    const char* caption;
    int result;
  } const kButtons[] = {{mbYes, "&Yes", mrYes},       {mbNo, "&No", mrNo},
                        {mbOK, "OK", mrOk},           {mbCancel, "Cancel", mrCancel},
                        {mbAbort, "&Abort", mrAbort}, {mbRetry, "&Retry", mrRetry},
                        {mbIgnore, "&Ignore", mrIgnore}, {mbAll, "&All", mrAll},
                        {mbNoToAll, "N&o to All", mrNoToAll}, {mbYesToAll, "Yes to &All", mrYesToAll},
                        {mbHelp, "&Help", 0}};
  // Buttons appear in table order, whatever order the caller combined the bits in. An empty set
  // gets an OK button below, which keeps Buttons[0] valid.
  for (const B& b : kButtons)
    if (buttons & b.bit) req.Buttons.emplace_back(b.caption, b.result);
  if (req.Buttons.empty()) req.Buttons.emplace_back("OK", mrOk);
  // The default is OK or Yes when present, else the first button.
  req.DefaultResult = req.Buttons[0].second;
  // The first match in button order wins, so Yes is preferred when both Yes and OK are present.
  for (auto& b : req.Buttons)
    if (b.second == mrOk || b.second == mrYes) {
      req.DefaultResult = b.second;
      break;
    }
  for (auto& b : req.Buttons)
    if (b.second == mrCancel) req.CancelResult = mrCancel;
  // Cancel is the first choice for closing the dialog, then No, then a lone button. Yes and No
  // without Cancel therefore give mrNo.
  if (!req.CancelResult)
    for (auto& b : req.Buttons)
      if (b.second == mrNo) req.CancelResult = mrNo;
  if (!req.CancelResult && req.Buttons.size() == 1) req.CancelResult = req.Buttons[0].second;
  return RunMessageBox(req);
}

void ShowMessage(const std::string& msg) {
  TMessageBoxRequest req;
  req.Text = msg;
  req.Caption = Application() ? Application()->Title() : "";
  req.Buttons = {{"OK", mrOk}};
  req.DefaultResult = mrOk;
  req.CancelResult = mrOk;
  RunMessageBox(req);
}

}  // namespace gui
