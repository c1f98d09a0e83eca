/*
 * Fills an SMS composer from a JSON description, shows it, and closes it once an outcome is
 * reported. The first method makes this object the composer's delegate, and the second is the call
 * that comes back through that link. Nothing is stored between the two.
 */
#include "friends/zu_base_connect_manager.h"

#include <nlohmann/json.hpp>

#include "app/zu_hint_tool.h"
#include "platform/foundation/log.h"

void ZUBaseConnectManager::showMessageUIAtController(const std::shared_ptr<UIViewController>& controller,
                                                     const nlohmann::ordered_json& messageInfo) {
  if (!MFMessageComposeViewController::canSendText()) {
    TAVI_LOG(Info, "contacts", "设备不支持短信");
    return;
  }
  if (!controller) return;
  auto composer = tavi::makeUI<MFMessageComposeViewController>();
  // A missing or wrongly typed field is skipped, so {"body": 5} still opens a composer, with its
  // body untouched.
  if (auto body = messageInfo.find("body"); body != messageInfo.end() && body->is_string()) {
    composer->body = body->get<std::string>();
  }
  if (auto to = messageInfo.find("recipients"); to != messageInfo.end() && to->is_array()) {
    for (const auto& number : *to) {
      if (number.is_string()) composer->recipients.push_back(number.get<std::string>());
    }
  }
  // Needs the manager to be owned by a shared_ptr already; otherwise shared_from_this throws
  // std::bad_weak_ptr.
  composer->setMessageComposeDelegate(shared_from_this());
  controller->presentViewController(composer, true);
}

void ZUBaseConnectManager::messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController& controller,
                                                                           MessageComposeResult result) {
  switch (result) {
    case MessageComposeResult::Sent:
      ZUHintTool::tool().showTextHUD("发送成功", 1.5f);
      break;
    case MessageComposeResult::Failed:
      ZUHintTool::tool().showTextHUD("发送失败", 1.5f);
      break;
    case MessageComposeResult::Cancelled:
      TAVI_LOG(Info, "contacts", "取消发送");
      break;
    default:
      TAVI_LOG(Info, "contacts", "没有结果");
      break;
  }
  // Reached for every outcome, since each case breaks and none returns.
  controller.dismissViewControllerAnimated(true);
}
