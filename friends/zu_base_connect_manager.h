// ZUBaseConnectManager: presents the system's SMS composer over a screen and handles its outcome:
// sent → "发送成功", failed → "发送失败" (1.5 s each), cancelled only logged; the composer is then
// dismissed. The presenter keeps the manager while the composer is up (the composer holds its
// delegate weakly). Main thread only.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "platform/services/message_composer.h"

class UIViewController;

class ZUBaseConnectManager : public MFMessageComposeViewControllerDelegate,
                             public std::enable_shared_from_this<ZUBaseConnectManager> {
 public:
  // `messageInfo`: {"body": text, "recipients": [numbers]}. When the phone cannot send text, only
  // logs "设备不支持短信".
  void showMessageUIAtController(const std::shared_ptr<UIViewController>& controller,
                                 const nlohmann::ordered_json& messageInfo);

  void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController& controller,
                                                       MessageComposeResult result) override;
};
