// The question asked once before a public-service page may have the user's public information: the
// account's portrait and name, the permission, and confirm / cancel buttons. Presented modally; the
// completion gets the choice once, after the screen is dismissed. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/view_controller.h"

class UIImageView;
class UILabel;

class ZCPublicServiceAuthorizationViewController : public UIViewController {
 public:
  // `completion` is required.
  static std::shared_ptr<ZCPublicServiceAuthorizationViewController> initWithServiceName(
      std::string serviceName, std::string serviceProtialUrl, std::function<void(bool allowed)> completion);

  void viewDidLoad() override;
  void onConfirmed();
  void onCanceled();

  std::string serviceName;
  std::string serviceProtialUrl;
  std::function<void(bool)> completion;
  std::weak_ptr<UIImageView> protialView;
  std::weak_ptr<UILabel> tipLabel;

 private:
  void finish(bool allowed);
};
