// Message boxes: Application->MessageBox (MB_* flags, ID* results) and
// MessageDlg (a message type and a set of buttons, mr* results).
//
// Each box is described by a TMessageBoxRequest.  When a responder is installed
// (tests), it answers the request and no window appears; otherwise a modal
// dialog with the text, an icon for the type and the buttons is shown: the
// first button is the default (MB_DEFBUTTON2/3 pick another), and Cancel (or No
// when there is no Cancel) answers Escape.  Captions: Application->Title for
// message boxes without one; "Warning", "Error", "Information", "Confirm" for
// MessageDlg.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace gui {

enum : unsigned {
  MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONHAND = 0x10, MB_ICONERROR = 0x10,
  MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30,
  MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40, MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_APPLMODAL = 0x0,
  MB_TASKMODAL = 0x2000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
  mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64,
  mbAll = 128, mbNoToAll = 256, mbYesToAll = 512, mbHelp = 1024,
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
constexpr TMsgDlgButtons mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

struct TMessageBoxRequest {
  std::string Text;
  std::string Caption;
  TMsgDlgType Type = mtCustom;
  // Buttons in display order, each with the result it gives (mr* = ID*).
  std::vector<std::pair<std::string, int>> Buttons;
  int DefaultResult = 1;
  int CancelResult = 0;  // 0: Escape does nothing
};

// The answer is one of the request's button results.
using TMessageBoxResponder = std::function<int(const TMessageBoxRequest&)>;
void SetMessageBoxResponder(TMessageBoxResponder responder);
// Every request made so far (for tests), oldest first.
const std::vector<TMessageBoxRequest>& MessageBoxLog();
void ClearMessageBoxLog();

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);
int MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int help_context);
void ShowMessage(const std::string& msg);
// Shows the request's dialog (or asks the responder) and returns the answer.
int RunMessageBox(const TMessageBoxRequest& request);

}  // namespace gui
