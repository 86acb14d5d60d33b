/*
 * Turns calls on a logger into messages for the manager's connection. The text builders and the
 * enter/exit family prepare a string and a message type, and all of them end in SendMsgCore, which
 * first offers the message to the OnSendMsg handler and then passes a filled TBeaconMessage on
 * with the destination and dispatch id. Its result feeds back into enabled_: a zero switches the
 * logger off, so later calls that test Active() return before doing any work. The destination is
 * either borrowed, and then watched through free notifications, or held in own_destination_, and
 * then not watched.
 */
#include "logging/logger.h"

#include "logging/beacon_logging.h"
#include "logging/destination.h"
#include "logging/unique_name.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/exception.h"

namespace beacon {

std::string EscapeControlChars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Plain char may be signed, so without this cast bytes from 128 up would compare as negative
    // and be escaped as if they were control bytes.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32) out += ch;
    else if (c == 9) out += "[TAB]";
    else if (c == 10) out += "[LF]";
    else if (c == 13) out += "[CR]";
    else out += "[#" + std::to_string(c) + "]";
  }
  return out;
}

TBeaconLogger::TBeaconLogger(rtl::TComponent* owner) : TBeaconLogger(owner, BeaconManager()) {}

// Copies the manager's switch once, at construction. Later changes to it do not touch enabled_;
// Active() picks them up by asking the manager again.
TBeaconLogger::TBeaconLogger(rtl::TComponent* owner, TBeaconManager* manager)
    : rtl::TComponent(owner),
      manager_(manager),
      enabled_(manager != nullptr && manager->Enabled()) {}

TBeaconLogger::~TBeaconLogger() {
  // A borrowed destination must forget this logger, or it would later notify a destroyed object.
  // The logger's own destination was not registered and goes with the unique_ptr.
  if (destination_ != nullptr && destination_ != own_destination_.get())
    destination_->RemoveFreeNotification(this);
}

// Moves the free notification from the old destination to the new one. Setting the same pointer
// again returns early, so the registration is left as it is.
void TBeaconLogger::SetDestination(TBeaconDestination* value) {
  if (destination_ == value) return;
  if (destination_ != nullptr && destination_ != own_destination_.get())
    destination_->RemoveFreeNotification(this);
  destination_ = value;
  if (destination_ != nullptr && destination_ != own_destination_.get())
    destination_->FreeNotification(this);
}

void TBeaconLogger::Notification(rtl::TComponent* component, rtl::TOperation operation) {
  rtl::TComponent::Notification(component, operation);
  // Runs while the borrowed destination is being freed. Clearing the pointer makes the next send
  // use the manager's default destination.
  if (operation == rtl::opRemove && component == destination_) destination_ = nullptr;
}

std::string TBeaconLogger::BooleanText(std::string_view name, bool value) {
  std::string text(name);
  // The empty test must come first, because back() on an empty view is undefined.
  if (!name.empty() && name.back() != '=' && name.back() != ':') text += " =";
  text += value ? " True" : " False";
  return text;
}

std::string TBeaconLogger::MethodText(const rtl::TPersistent* sender,
                                      std::string_view method_name) {
  if (sender == nullptr) return std::string(method_name);
  // Only components have a name, so any other TPersistent falls through to the "Class.Method"
  // form.
  const auto* component = dynamic_cast<const rtl::TComponent*>(sender);
  if (component != nullptr && !component->Name().empty())
    return sender->ClassName() + "( " + component->Name() + " )." + std::string(method_name);
  return sender->ClassName() + "." + std::string(method_name);
}

void TBeaconLogger::DoSendMsg(std::int32_t msg_type, const std::string& msg,
                              const std::string& type_name) {
  SendMsgCore(msg_type, msg, std::string(), type_name);
}

void TBeaconLogger::FormatAndSend(std::int32_t msg_type, std::string_view fmt, TFormatArgs args) {
  std::string text;
  // Only the formatting is inside the try, so an exception raised while sending still reaches the
  // caller. The error text goes through SendError, which does no formatting and so cannot fail
  // here again. The requested message type is lost: the error is sent as kMsgError.
  try {
    text = FormatArgs(fmt, args);
  } catch (const rtl::EConvertError&) {
    SendError("SendFmtMsg Error: Invalid Format Arguments");
    return;
  }
  SendMsgCore(msg_type, text, std::string(), std::string());
}

void TBeaconLogger::SendMethod(std::int32_t msg_type, const rtl::TPersistent* sender,
                               std::string_view method_name) {
  if (!Active()) return;
  SendMsgCore(msg_type, MethodText(sender, method_name), std::string(),
              sender != nullptr ? sender->ClassName() : std::string());
}

void TBeaconLogger::EnterMethod(std::string_view method_name) {
  SendMethod(kMsgEnterMethod, nullptr, method_name);
}
void TBeaconLogger::EnterMethod(const rtl::TPersistent* sender, std::string_view method_name) {
  SendMethod(kMsgEnterMethod, sender, method_name);
}
void TBeaconLogger::ExitMethod(std::string_view method_name) {
  SendMethod(kMsgExitMethod, nullptr, method_name);
}
void TBeaconLogger::ExitMethod(const rtl::TPersistent* sender, std::string_view method_name) {
  SendMethod(kMsgExitMethod, sender, method_name);
}
void TBeaconLogger::ExitMethod(const rtl::TPersistent* sender, std::string_view method_name,
                               const rtl::Variant& result) {
  // Tested here as well as in SendMethod, to skip converting the result when nothing will be sent.
  // "Calc" with 12 becomes "Calc = 12" and goes on through the virtual overload without a result,
  // so an override of that one sees these calls too.
  if (!Active()) return;
  ExitMethod(sender, FormatArgs("%s = %s", {method_name, rtl::VarToStr(result)}));
}
void TBeaconLogger::ExitMethodCollapse(std::string_view method_name) {
  SendMethod(kMsgExitMethodCollapse, nullptr, method_name);
}
void TBeaconLogger::ExitMethodCollapse(const rtl::TPersistent* sender,
                                       std::string_view method_name) {
  SendMethod(kMsgExitMethodCollapse, sender, method_name);
}
void TBeaconLogger::ExitMethodCollapse(const rtl::TPersistent* sender,
                                       std::string_view method_name, const rtl::Variant& result) {
  if (!Active()) return;
  ExitMethodCollapse(sender, FormatArgs("%s = %s", {method_name, rtl::VarToStr(result)}));
}

std::uint32_t TBeaconLogger::SendMsgCore(std::int32_t msg_type, const std::string& msg,
                                         const std::string& details,
                                         const std::string& type_name) {
  if (manager_ == nullptr) return 0;
  TBeaconManager& manager = *manager_;
  // Taken before the handler runs, so the time it spends does not shift the time of a message it
  // lets through.
  const rtl::TTimeStamp stamp = manager.GetTimeStamp();

  if (on_send_msg_ && !(msg_type >= 90 && msg_type <= 99)) {
    rtl::TStringList lines;
    lines.SetText(details);
    TBeaconMsgData data;
    data.MsgType = msg_type;
    // The handler gets the text unescaped; escaping is applied further down, to the outgoing
    // message.
    data.Msg = msg;
    data.Details = &lines;
    data.ProcessId = manager.ProcessId();
    data.ThreadName = CutText(manager.CurrentThreadName(), kThreadNameLimit);
    data.ComputerName = CutText(manager.ComputerName(), kComputerNameLimit);
    data.AppName = CutText(manager.AppName(), kAppNameLimit);
    data.TypeName = CutText(type_name, kTypeNameLimit);
    data.Category = CutText(category_, kCategoryLimit);
    data.CategoryColor = category_color_;
    data.CategoryFontColor = category_font_color_;
    data.TimeStamp = manager.GetTimeStamp();
    bool handled = true;
    on_send_msg_(this, data, handled);
    // This zero does not pass the test at the end, so a message taken over by the handler leaves
    // the logger enabled.
    if (handled) return 0;
  }

  TBeaconMessage message;
  message.MsgType = msg_type;
  // Only the text is escaped. The details keep their line breaks, which separate their lines.
  message.Text = manager.EscapeControlChars() ? EscapeControlChars(msg) : msg;
  message.Details = details;
  message.Time = static_cast<std::uint32_t>(stamp.Time);
  message.Date = static_cast<std::uint32_t>(stamp.Date);
  message.TimeZoneBias = manager.TimeZoneBias();
  message.ProcessId = manager.ProcessId();
  message.ThreadName = CutText(manager.CurrentThreadName(), kThreadNameLimit);
  message.AppName = CutText(manager.AppName(), kAppNameLimit);
  message.ComputerName = CutText(manager.ComputerName(), kComputerNameLimit);
  message.TypeName = CutText(type_name, kTypeNameLimit);
  message.Category = CutText(category_, kCategoryLimit);
  message.CategoryColor = category_color_;
  message.CategoryFontColor = category_font_color_;

  TBeaconDestination& destination =
      destination_ != nullptr ? *destination_ : manager.DefaultDestination();
  // The call may change dispatch_id_: it is empty until the first send and is replaced when the
  // logger has to register again. The category goes in uncut here, while the message holds the
  // shortened one.
  const std::uint32_t result =
      manager.Connection().SendLoggerMsg(destination, category_, dispatch_id_, message);
  // An exception from the send skips this line, so an invalid destination leaves the logger on.
  if (result == 0) SetEnabled(false);
  return result;
}

// Names are matched without regard to case. True means the name is known, even when its value is
// dropped.
bool TBeaconLogger::ReadDefinedProperty(std::string_view name, const rtl::Variant& value) {
  if (rtl::SameText(name, "DestinationDetails")) {
    rtl::TComponent* owner = Owner();
    TBeaconDestination* destination;
    if (owner != nullptr) {
      destination = new TBeaconDestination(owner);
    } else {
      SetDestination(nullptr);  // before the destination it may point at goes
      own_destination_ = std::make_unique<TBeaconDestination>(nullptr);
      destination = own_destination_.get();
    }
    // With no owner there are no sibling names to avoid, so the number stays 1.
    destination->SetName(UniqueComponentName(owner, "BcDestination", false));
    destination->SetDestinationString(rtl::VarToStr(value));
    SetDestination(destination);
    return true;
  }
  return rtl::SameText(name, "HexNumPrefix") || rtl::SameText(name, "QuoteChar") ||
         rtl::SameText(name, "HexViewWidth");
}

}  // namespace beacon
