// TBeaconLogger: the logger component.  Its Send operations build a message
// (text, type, time, thread, category and colours) and hand it to the manager's
// connection, which delivers it to the dispatcher under the logger's dispatch id
// and destination (the manager's default destination when none is set).
//
// Every sender first tests the logger's and the manager's switches and returns
// at once, before any formatting, unless both are on.  A message that is not
// delivered switches the logger off, silently; only an invalid destination
// raises (EBeaconInvalidDestination).  Bad format arguments send the error
// "SendFmtMsg Error: Invalid Format Arguments" instead.  OnSendMsg may take a
// message over (Handled stays True: nothing is sent); registration types 90..99
// never reach it.  The manager must outlive its loggers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "logging/format_args.h"
#include "logging/manager.h"
#include "platform/rtl/component.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variant.h"

namespace beacon {

class TBeaconDestination;

using TColor = std::uint32_t;

// What OnSendMsg sees of a message.
struct TBeaconMsgData {
  std::int32_t MsgType = 0;
  std::string Msg;
  const rtl::TStrings* Details = nullptr;  // lives only for the call
  std::uint32_t ProcessId = 0;
  std::string ThreadName;    // at most 25 characters
  std::string ComputerName;  // 15
  std::string AppName;       // 40
  std::string TypeName;      // 40
  std::string Category;      // 40
  TColor CategoryColor = 0;
  TColor CategoryFontColor = 0;
  rtl::TTimeStamp TimeStamp{0, 0};
};

using TBeaconSendMsgEvent =
    std::function<void(rtl::TPersistent* sender, const TBeaconMsgData& data, bool& handled)>;

class TBeaconLogger : public rtl::TComponent {
 public:
  // A logger of the process-wide manager (see beacon_logging.h).
  explicit TBeaconLogger(rtl::TComponent* owner);
  // A logger of the given manager (nullptr: none; the logger then sends nothing).
  TBeaconLogger(rtl::TComponent* owner, TBeaconManager* manager);
  ~TBeaconLogger() override;
  std::string ClassName() const override { return "TBeaconLogger"; }

  TBeaconManager* Manager() const { return manager_; }
  const std::string& Category() const { return category_; }
  void SetCategory(const std::string& value) { category_ = value; }
  TColor CategoryColor() const { return category_color_; }
  void SetCategoryColor(TColor value) { category_color_ = value; }
  TColor CategoryFontColor() const { return category_font_color_; }
  void SetCategoryFontColor(TColor value) { category_font_color_ = value; }
  const std::string& DateTimeFormat() const { return date_time_format_; }
  void SetDateTimeFormat(const std::string& value) { date_time_format_ = value; }
  TBeaconDestination* Destination() const { return destination_; }
  void SetDestination(TBeaconDestination* value);
  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool value) { enabled_.store(value, std::memory_order_relaxed); }
  const TBeaconSendMsgEvent& OnSendMsg() const { return on_send_msg_; }
  void SetOnSendMsg(TBeaconSendMsgEvent handler) { on_send_msg_ = std::move(handler); }
  const std::string& DispatchId() const { return dispatch_id_; }

  // Both switches on.
  bool Active() const {
    return Enabled() && manager_ != nullptr && manager_->Enabled();
  }

  void DoSendMsg(std::int32_t msg_type, const std::string& msg, const std::string& type_name);
  void SendMsg(std::int32_t msg_type, std::string_view msg) {
    if (Active()) SendMsgCore(msg_type, std::string(msg), std::string(), std::string());
  }
  void SendFmtMsg(std::int32_t msg_type, std::string_view fmt, TFormatArgs args) {
    if (Active()) FormatAndSend(msg_type, fmt, args);
  }
  void SendError(std::string_view msg) { SendMsg(kMsgError, msg); }
  void SendFmtError(std::string_view fmt, TFormatArgs args) { SendFmtMsg(kMsgError, fmt, args); }
  void SendString(std::string_view name, std::string_view value) {
    SendString(kMsgInfo, name, value);
  }
  void SendString(std::int32_t msg_type, std::string_view name, std::string_view value) {
    if (Active()) FormatAndSend(msg_type, "%s = '%s'", {name, value});
  }
  void SendInteger(std::string_view name, std::int32_t value) { SendInteger(kMsgInfo, name, value); }
  void SendInteger(std::int32_t msg_type, std::string_view name, std::int32_t value) {
    if (Active()) FormatAndSend(msg_type, "%s = %d", {name, value});
  }
  void SendBoolean(std::string_view name, bool value) { SendBoolean(kMsgInfo, name, value); }
  void SendBoolean(std::int32_t msg_type, std::string_view name, bool value) {
    if (Active()) SendMsgCore(msg_type, BooleanText(name, value), std::string(), std::string());
  }

  // Delivers one message; answers the transport's result (0: not delivered).
  virtual std::uint32_t SendMsgCore(std::int32_t msg_type, const std::string& msg,
                                    const std::string& details, const std::string& type_name);
  virtual void EnterMethod(std::string_view method_name);
  virtual void EnterMethod(const rtl::TPersistent* sender, std::string_view method_name);
  virtual void ExitMethod(std::string_view method_name);
  virtual void ExitMethod(const rtl::TPersistent* sender, std::string_view method_name);
  virtual void ExitMethod(const rtl::TPersistent* sender, std::string_view method_name,
                          const rtl::Variant& result);
  virtual void ExitMethodCollapse(std::string_view method_name);
  virtual void ExitMethodCollapse(const rtl::TPersistent* sender, std::string_view method_name);
  virtual void ExitMethodCollapse(const rtl::TPersistent* sender, std::string_view method_name,
                                  const rtl::Variant& result);

  // Stored properties that the logger reads and never writes:
  // "DestinationDetails" makes a destination (owned by the logger's owner,
  // named "BcDestination" + the first free number) from a destination string;
  // "HexNumPrefix", "QuoteChar" and "HexViewWidth" are dropped.  False for any
  // other name.
  bool ReadDefinedProperty(std::string_view name, const rtl::Variant& value);

  // Name, " =" unless the name is empty or ends in "=" or ":", " True"/" False".
  static std::string BooleanText(std::string_view name, bool value);
  // The method text of a sender: "Class( Name ).Method" or "Class.Method".
  static std::string MethodText(const rtl::TPersistent* sender, std::string_view method_name);

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  void FormatAndSend(std::int32_t msg_type, std::string_view fmt, TFormatArgs args);
  void SendMethod(std::int32_t msg_type, const rtl::TPersistent* sender,
                  std::string_view method_name);

  TBeaconManager* manager_;
  std::string category_;
  TColor category_color_ = 0xFFFFFF;
  TColor category_font_color_ = 0;
  std::string date_time_format_;
  TBeaconDestination* destination_ = nullptr;
  std::unique_ptr<TBeaconDestination> own_destination_;  // read without an owner
  std::atomic<bool> enabled_;
  TBeaconSendMsgEvent on_send_msg_;
  std::string dispatch_id_;
};

// "[TAB]", "[LF]", "[CR]" and "[#n]" for the control bytes below 32.
std::string EscapeControlChars(std::string_view text);

}  // namespace beacon
